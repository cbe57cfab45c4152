#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandReports.h"
#include "DataFolder.h"
#include "DataFolderFiles.h"
#include "ScriptedInstrument.h"
#include "TestSupport.h"
#include "FileSystem.h"
#include "OutputFile.h"
#include "Recorder.h"
#include "SimulatedCounterTimer.h"

namespace ct {
namespace {

using test::GraphOutputFiles;
using test::GraphOutputLines;
using test::LoggedTicks;
using test::ReadWholeFile;
using test::ScriptedInstrument;

// Only the status texts reach a recorder's view.
class StatusView : public ReadingView {
 public:
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void ShowChannelWidthError() override {}
  void StartReadingTimer(int) override {}
  void StopReadingTimer() override {}
  std::vector<std::string> statuses;
};

// Both settings files: 0900 V, the number of channels, width in tenths of a
// millisecond, the trigger mode.
void WriteSettingsFiles(int channels, int widthTenths, char trigger = '0') {
  char text[64];
  std::snprintf(text, sizeof text, "S 0900 1740 %05d %04d m %c 0 0\r\n", channels, widthTenths, trigger);
  test::WriteWholeFile(SettingsFilePath(0), text);
  test::WriteWholeFile(SettingsFilePath(1), text);
}

// The letters of the simulator's log for `slot`, in order.
std::string LoggedLetters(const std::string& logPath, int slot) {
  std::string letters;
  std::istringstream lines(ReadWholeFile(logPath));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int s = -1;
    std::string letter;
    fields >> s >> letter;
    if (s == slot && letter.size() == 1) letters += letter;
  }
  return letters;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ClearOutputFolder(); }
  void TearDown() override { Detach(); }

  void Detach() {
    recorder.reset();
    if (link) link->ReleaseDevices();
    link.reset();
  }

  void AttachSimulated(const std::string& options, const RecordPlan& plan) {
    Detach();
    std::filesystem::remove(logPath);
    SimulatorOptions parsed;
    std::string error;
    ASSERT_TRUE(ParseSimulatorOptions(options + ",log=" + logPath, parsed, error)) << error;
    Attach(MakeSimulatedBackend(parsed), plan);
  }

  void AttachScripted(int count, const RecordPlan& plan) {
    Detach();
    scripted.clear();
    for (int i = 0; i < count; ++i) scripted.push_back(std::make_shared<ScriptedInstrument>());
    Attach(std::make_unique<test::ScriptedBackend>(scripted), plan);
  }

  void Attach(std::unique_ptr<HidBackend> backend, const RecordPlan& plan) {
    link = std::make_unique<DeviceLink>(std::move(backend));
    link->FindDevices();
    recorder = std::make_unique<Recorder>(*link, view, plan, 100000);
  }

  // Polls until the reading ends by itself, at most `polls` times; the
  // number of polls that ran.
  int PollToEnd(int polls) {
    int n = 0;
    while (n < polls && recorder->Poll()) ++n;
    return n + 1;
  }

  std::string logPath = DataFolder() + "/record.log";
  std::vector<std::shared_ptr<ScriptedInstrument>> scripted;
  std::unique_ptr<DeviceLink> link;
  StatusView view;
  std::unique_ptr<Recorder> recorder;
};

// Two simulated instruments, replies of 5 ticks: the reading ends after the
// number of channels (the file's, or the plan's in its place) or after the
// seconds of instrument time, whichever comes first; each file holds the
// independent fold of what its instrument logged; H, R, the G's, S and an H
// with high voltage 0 reached both.
TEST_F(RecorderTest, EndsAfterTheChannelsOrTheSecondsWithTheFold) {
  const struct {
    const char* name;
    int fileChannels;
    std::optional<uint16_t> planChannels;
    double seconds;
    RecordEnd end;
    int polls;  // the polls until the end, counted by hand
  } cases[] = {
      // 2 ticks a channel, 5 a reply: 12 channels after 5 polls pass 10.
      {"the file's channels", 10, std::nullopt, 0, RecordEnd::Channels, 5},
      {"--channels in place of the file's", 10, uint16_t{3}, 0, RecordEnd::Channels, 2},
      {"--channels 0 runs until the time", 10, uint16_t{0}, 0.01, RecordEnd::Time, 10},
      // 0.0101 s = 50.5 ticks: the poll that reaches 51 ends it.
      {"seconds of instrument time", 0, std::nullopt, 0.0101, RecordEnd::Time, 11},
      {"the channels before the time", 10, std::nullopt, 1, RecordEnd::Channels, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ClearOutputFolder();
    WriteSettingsFiles(c.fileChannels, 4);
    const std::string settingsBefore = ReadWholeFile(SettingsFilePath(0));
    RecordPlan plan;
    plan.channels = c.planChannels;
    plan.seconds = c.seconds;
    AttachSimulated("2,rate=20000,batch=5", plan);
    ASSERT_TRUE(recorder->Start());
    EXPECT_EQ(PollToEnd(1000), c.polls);
    EXPECT_EQ(recorder->end(), c.end);
    recorder->Finish();
    Detach();

    EXPECT_EQ(ReadWholeFile(SettingsFilePath(0)), settingsBefore);
    for (int slot = 0; slot < 2; ++slot) {
      SCOPED_TRACE(slot);
      EXPECT_EQ(LoggedLetters(logPath, slot), "HR" + std::string(c.polls, 'G') + "SH");
      const std::vector<uint32_t> logged = LoggedTicks(logPath, slot);
      EXPECT_EQ(logged.size(), 5u * c.polls);
      const std::vector<uint32_t> lines = GraphOutputLines(slot);
      EXPECT_EQ(lines, test::FoldPlain(logged, 2));
      ASSERT_EQ(GraphOutputFiles(slot).size(), 1u);
    }
  }
}

// The records sent: the file's with the plan's channels, and the last H with
// high voltage 0.
TEST_F(RecorderTest, SendsThePlansChannelsAndEndsWithHighVoltageZero) {
  WriteSettingsFiles(10, 4);
  RecordPlan plan;
  plan.channels = 3;
  AttachScripted(2, plan);
  scripted[0]->replies = {{1, 2, 3, 4, 5, 6, 7, 8}};
  scripted[1]->replies = {{1, 1}};
  ASSERT_TRUE(recorder->Start());
  EXPECT_FALSE(recorder->Poll());
  EXPECT_EQ(recorder->end(), RecordEnd::Channels);  // 4 channels of the first passed 3
  recorder->Finish();
  for (int d = 0; d < 2; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(scripted[d]->sent, "HRGSH");
    const auto& written = scripted[d]->written;
    for (size_t i = 0; i + 1 < written.size(); ++i) {
      if (scripted[d]->sent[i] == 'G') continue;
      EXPECT_EQ(ParseSettingsBlock(written[i]).channelCount, 3);
      EXPECT_EQ(ParseSettingsBlock(written[i]).highVoltage, 900);
    }
    EXPECT_EQ(ParseSettingsBlock(written.back()).highVoltage, 0);
  }
  const std::vector<RecordedFile>& files = recorder->files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].channels, 4u);
  EXPECT_EQ(files[1].channels, 1u);
  EXPECT_TRUE(files[0].written && files[1].written);
  EXPECT_EQ(GraphOutputLines(0), (std::vector<uint32_t>{3, 7, 11, 15}));
  EXPECT_EQ(GraphOutputLines(1), (std::vector<uint32_t>{2}));
  EXPECT_TRUE(recorder->Unwritten().empty());
  EXPECT_EQ(recorder->endSlot(), 0);
}

// The second counter-timer's end stops the first as well, and is named.
TEST_F(RecorderTest, NamesTheInstrumentWhoseEndStoppedTheReading) {
  WriteSettingsFiles(10, 4);
  RecordPlan plan;
  plan.channels = 3;
  AttachScripted(2, plan);
  scripted[0]->replies = {{1, 1}, {1, 1}};
  scripted[1]->replies = {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 1}};
  ASSERT_TRUE(recorder->Start());
  EXPECT_FALSE(recorder->Poll());
  EXPECT_EQ(recorder->end(), RecordEnd::Channels);
  EXPECT_EQ(recorder->endSlot(), 1);
  recorder->Finish();
  EXPECT_EQ(GraphOutputLines(0), (std::vector<uint32_t>{2}));
}

// Triggered: a file at each trigger-removed marker, the open reading at the
// end; the marker is no tick of instrument time, the trigger marker is one.
TEST_F(RecorderTest, TriggeredReadingWritesAFileAtEachTriggerRemovedMarker) {
  WriteSettingsFiles(0, 10, '1');  // five ticks per channel
  constexpr uint16_t kOn = kTriggerMarker, kOff = kTriggerRemovedMarker;
  RecordPlan plan;
  plan.seconds = 15.0 / kTicksPerSecond;
  AttachScripted(1, plan);
  scripted[0]->replies = {{7, 8, kOn, 1, 2, 3}, {4, 5, 6, 7, 8, 9, kOff}, {kOn, 1, 1}};
  ASSERT_TRUE(recorder->Start());
  EXPECT_TRUE(recorder->Poll());
  EXPECT_TRUE(recorder->Poll());
  EXPECT_DOUBLE_EQ(recorder->Progress(0).elapsed, 12.0 / kTicksPerSecond);
  EXPECT_FALSE(recorder->Poll());
  EXPECT_EQ(recorder->end(), RecordEnd::Time);
  recorder->Finish();
  const std::vector<RecordedFile>& files = recorder->files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].channels, 2u);  // 0+1+2+3+4, 5+6+7+8+9; the 6th channel unfinished
  EXPECT_EQ(files[1].channels, 0u);
  // Both in the same second go to the same file, the marker's first.
  EXPECT_EQ(GraphOutputLines(0), (std::vector<uint32_t>{10, 35}));
}

// Counted by hand: replies of 10 ticks, 500 of value 1 then 100 of value 4.
// After 6000 ticks (1.2 s) the last second holds 4000 ticks of 1 and 1000 of
// 4: 8000 counts per second. 5 ticks a channel: 1200 channels of 2000; the
// end comes after channel 2001, (2001 - 1200) * 5 = 4005 ticks = 0.801 s
// away, before the 3 s limit (1.8 s away).
TEST_F(RecorderTest, ProgressCountsTheRateOfTheLastSecondAndTheTimeLeft) {
  WriteSettingsFiles(2000, 10);
  RecordPlan plan;
  plan.seconds = 3;
  AttachScripted(1, plan);
  for (int i = 0; i < 600; ++i) scripted[0]->replies.push_back(std::vector<uint16_t>(10, i < 500 ? 1 : 4));
  ASSERT_TRUE(recorder->Start());
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(recorder->Poll());
  const RecordProgress p = recorder->Progress(0);
  EXPECT_EQ(p.channels, 1200u);
  EXPECT_EQ(p.of, 2000u);
  EXPECT_DOUBLE_EQ(p.elapsed, 1.2);
  EXPECT_DOUBLE_EQ(p.rate, 8000);
  ASSERT_TRUE(p.left.has_value());
  EXPECT_NEAR(*p.left, 0.801, 1e-9);
  recorder->Finish();
}

// The elapsed time is rounded down and the time left up, as a clock counts.
TEST(RecordProgressText, ShowsEachInstrument) {
  RecordProgress first{1200, 2000, 1.2, 8000, 0.801};
  RecordProgress second{5, 0, 3725.4, 11.6, std::nullopt};
  EXPECT_EQ(RecordProgressText({first}), "1: 1200/2000 channels 0:00:01 8000/s 0:00:01 left");
  EXPECT_EQ(RecordProgressText({first, second}),
            "1: 1200/2000 channels 0:00:01 8000/s 0:00:01 left | 2: 5 channels 1:02:05 12/s");
  EXPECT_EQ(RecordProgressText({RecordProgress{0, 0, 2.6, 0, 0.2}}), "1: 0 channels 0:00:02 0/s 0:00:01 left");
}

// A file that cannot be written is named by Unwritten; the counts stay.
TEST_F(RecorderTest, AFileThatCannotBeWrittenIsNamed) {
  WriteSettingsFiles(0, 2);
  AttachScripted(1, RecordPlan{});
  scripted[0]->replies = {{1, 2, 3}};
  ASSERT_TRUE(recorder->Start());
  EXPECT_TRUE(recorder->Poll());
  std::filesystem::remove_all(OutputFolder());
  test::LogCapture log;
  recorder->Finish();
  std::filesystem::create_directory(OutputFolder());
  ASSERT_EQ(recorder->Unwritten().size(), 1u);
  const std::string prefix = OutputFolder() + PathSeparator() + "Output_1 ";
  EXPECT_EQ(recorder->Unwritten()[0].rfind(prefix, 0), 0u) << recorder->Unwritten()[0];
  EXPECT_FALSE(log.errors().empty());
}

// A trigger-removed marker's file that fails counts even when the stop's file is written.
TEST_F(RecorderTest, AFailedMarkerFileIsNamedAfterAWrittenStop) {
  WriteSettingsFiles(0, 2, '1');
  constexpr uint16_t kOn = kTriggerMarker, kOff = kTriggerRemovedMarker;
  AttachScripted(1, RecordPlan{});
  scripted[0]->replies = {{kOn, 1, 2, kOff}, {kOn, 3, 4}};
  ASSERT_TRUE(recorder->Start());
  std::filesystem::remove_all(OutputFolder());
  {
    test::LogCapture log;
    EXPECT_TRUE(recorder->Poll());
  }
  std::filesystem::create_directory(OutputFolder());
  EXPECT_TRUE(recorder->Poll());
  recorder->Finish();
  const std::vector<RecordedFile>& files = recorder->files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_FALSE(files[0].written);
  EXPECT_TRUE(files[1].written);
  EXPECT_EQ(recorder->Unwritten(), std::vector<std::string>{files[0].path});
  EXPECT_EQ(GraphOutputLines(0), (std::vector<uint32_t>{0, 3, 4}));  // one tick a channel
}

// The names have a resolution of one second: a stop in the same second as an
// earlier reading's appends to its file, and the file says so (ct_probe
// record warns). The earlier file stands under every stamp of the next
// seconds, so whichever second the stop falls in, it finds one.
TEST_F(RecorderTest, AStopWithinTheSecondOfAnEarlierFileAppendsAndSaysSo) {
  WriteSettingsFiles(0, 2);
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier);
    test::ClearOutputFolder();
    const std::time_t now = std::time(nullptr);
    if (earlier) {
      for (std::time_t t = now - 1; t <= now + 30; ++t) test::WriteWholeFile(GraphOutputPath(0, FileTimeStamp(t)), "9\r\n");
    }
    AttachScripted(1, RecordPlan{});
    scripted[0]->replies = {{1, 2}};
    ASSERT_TRUE(recorder->Start());
    EXPECT_TRUE(recorder->Poll());
    recorder->Finish();
    const std::vector<RecordedFile>& files = recorder->files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].written);
    EXPECT_EQ(files[0].appended, earlier);
    EXPECT_EQ(ReadWholeFile(files[0].path), earlier ? "9\r\n1\r\n2\r\n" : "1\r\n2\r\n");
  }
}

// No echo of R from the first counter-timer: the start fails.
TEST_F(RecorderTest, StartFailsWhenTheFirstCounterTimerDoesNotAnswer) {
  WriteSettingsFiles(0, 2);
  AttachSimulated("1,batch=5,unplug=0@0", RecordPlan{});
  EXPECT_FALSE(recorder->Start());
  EXPECT_EQ(view.statuses.back(), kNotConnectedText);
  recorder->Finish();
}

}  // namespace
}  // namespace ct
