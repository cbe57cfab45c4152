#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PowerPolicy.h"

namespace ct {
namespace {

// Every call of the system's side and of the program, in order.
struct Recorder : SystemPower {
  std::vector<std::string> calls;
  void HoldLocks() override { calls.push_back("hold"); }
  void ReleaseLocks() override { calls.push_back("release"); }
};

struct PolicyTest : ::testing::Test {
  Recorder power;
  std::unique_ptr<PowerPolicy> policy;

  void Make(SystemPower* system) {
    policy = std::make_unique<PowerPolicy>(
        system, PowerPolicy::Program{[this] {
                                       power.calls.push_back("stop");
                                       policy->ReadingRunning(false);  // as the stop's timer does
                                       power.calls.push_back("files");
                                     },
                                     [this] { power.calls.push_back("shutdown"); },
                                     [this](const std::string& text) { power.calls.push_back(text); }});
  }
  void SetUp() override { Make(&power); }
};

TEST_F(PolicyTest, LocksAreHeldExactlyWhileAReadingRuns) {
  policy->ReadingRunning(true);
  policy->ReadingRunning(true);  // a new timer period: no second lock
  policy->ReadingRunning(false);
  policy->ReadingRunning(false);
  EXPECT_EQ(power.calls, (std::vector<std::string>{"hold", "release"}));
}

// The files are written before the locks go, and the reason is told only
// after the wake-up.
TEST_F(PolicyTest, SleepStopsTheReadingWithItsFilesThenLetsGo) {
  policy->ReadingRunning(true);
  policy->PrepareForSleep(true);
  EXPECT_EQ(power.calls, (std::vector<std::string>{"hold", "stop", "files", "release"}));
  policy->PrepareForSleep(false);
  EXPECT_EQ(power.calls.back(), kStoppedBySleepText);
  policy->PrepareForSleep(false);  // told once
  EXPECT_EQ(power.calls.size(), 5u);
}

TEST_F(PolicyTest, SleepWithoutAReadingDoesNothing) {
  policy->PrepareForSleep(true);
  policy->PrepareForSleep(false);
  EXPECT_TRUE(power.calls.empty());
}

// The locks stay through the shutdown's stop, until the instruments are safe.
TEST_F(PolicyTest, ShutdownKeepsTheLocksUntilItIsDone) {
  policy->ReadingRunning(true);
  policy->PrepareForShutdown(true);
  policy->PrepareForShutdown(true);
  policy->ReadingRunning(false);
  EXPECT_EQ(power.calls, (std::vector<std::string>{"hold", "shutdown"}));
  policy->ShutDownDone();
  EXPECT_EQ(power.calls, (std::vector<std::string>{"hold", "shutdown", "release"}));
  policy->ReadingRunning(true);  // nothing starts again
  EXPECT_EQ(power.calls.size(), 3u);
}

TEST_F(PolicyTest, WithoutTheSystemsSideReadingsStillStopForSleep) {
  Make(nullptr);
  policy->ReadingRunning(true);
  policy->PrepareForSleep(true);
  policy->PrepareForSleep(false);
  EXPECT_EQ(power.calls, (std::vector<std::string>{"stop", "files", kStoppedBySleepText}));
}

}  // namespace
}  // namespace ct
