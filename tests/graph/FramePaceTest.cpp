// The pace of the sum's redraws: at most one a frame interval whatever the
// rate of sweeps, and the owner's wait ends when the next one is due.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "FramePace.h"

namespace ct {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(FramePaceTest, OneRedrawAnIntervalAndTheWaitUntilTheNext) {
  FramePace pace(milliseconds(50));
  const FramePace::Clock::time_point t0{std::chrono::hours(1)};
  struct Step {
    microseconds at;
    bool due;
    milliseconds wait;  // after the step
  };
  const std::vector<Step> steps = {
      {microseconds(0), true, milliseconds(50)},          // the first change is drawn at once
      {microseconds(1), false, milliseconds(50)},         // 49.999 ms left: rounded up
      {microseconds(30'000), false, milliseconds(20)},
      {microseconds(49'999), false, milliseconds(1)},
      {microseconds(50'000), true, milliseconds(50)},     // exactly one interval later
      {microseconds(250'000), true, milliseconds(50)},    // a quiet spell: at once again
  };
  for (const Step& step : steps) {
    EXPECT_EQ(pace.Due(t0 + step.at), step.due) << "at " << step.at.count() << " us";
    EXPECT_EQ(pace.Wait(t0 + step.at), step.wait) << "at " << step.at.count() << " us";
  }
  EXPECT_EQ(pace.Wait(t0 + microseconds(300'000)), milliseconds(0));
}

// A sweep every 0.4 ms for a second (the shortest periods at 0.2 ms
// channels) gives 20 redraws, not 2500.
TEST(FramePaceTest, ASweepEveryFewTicksGivesOneRedrawAFrame) {
  FramePace pace(milliseconds(50));
  const FramePace::Clock::time_point t0{};
  int redraws = 0;
  for (int k = 0; k < 2500; ++k) redraws += pace.Due(t0 + microseconds(400 * k));
  EXPECT_EQ(redraws, 20);
}

// A redraw of 72 ms (a sum of 10^6 channels) leaves the thread as long
// before the next; a quick one leaves the interval from its end.
TEST(FramePaceTest, ALongRedrawIsFollowedByAsLongAPause) {
  FramePace pace(milliseconds(50));
  const FramePace::Clock::time_point t0{};
  ASSERT_TRUE(pace.Due(t0));
  pace.Drew(t0, t0 + milliseconds(72));
  EXPECT_FALSE(pace.Due(t0 + milliseconds(140)));
  EXPECT_EQ(pace.Wait(t0 + milliseconds(140)), milliseconds(4));
  ASSERT_TRUE(pace.Due(t0 + milliseconds(144)));
  pace.Drew(t0 + milliseconds(144), t0 + milliseconds(146));
  EXPECT_FALSE(pace.Due(t0 + milliseconds(195)));
  EXPECT_TRUE(pace.Due(t0 + milliseconds(196)));
}

}  // namespace
}  // namespace ct
