#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AcquisitionEngine.h"
#include "DataFolder.h"
#include "EngineSupport.h"
#include "FileSystem.h"
#include "JournalFormat.h"
#include "Logbook.h"
#include "ReadingJournal.h"
#include "PortableTest.h"
#include "SimulatedCounterTimer.h"

namespace ct {
namespace {

using test::GraphOutputFiles;
using test::GraphOutputLines;
using test::LogCapture;
using test::LoggedEchoes;
using test::LoggedTicks;
using test::Plotted;
using test::ReadWholeFile;
using test::ScriptedInstrument;

constexpr uint16_t kOn = kTriggerMarker;
constexpr uint16_t kOff = kTriggerRemovedMarker;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ClearOutputFolder(); }
  void TearDown() override { Detach(); }

  void Detach() {
    engine.reset();
    if (link) link->ReleaseDevices();
    link.reset();
    view = test::RecordingView();
  }

  // Simulated counter-timers: "N,key=value..."; every exchange goes to logPath.
  void AttachSimulated(const std::string& options) {
    Detach();
    std::remove(logPath.c_str());
    SimulatorOptions parsed;
    std::string error;
    ASSERT_TRUE(ParseSimulatorOptions(options + ",log=" + logPath, parsed, error)) << error;
    Attach(MakeSimulatedBackend(parsed));
  }

  void AttachScripted(int count) {
    Detach();
    scripted.clear();
    for (int i = 0; i < count; ++i) scripted.push_back(std::make_shared<ScriptedInstrument>());
    Attach(std::make_unique<test::ScriptedBackend>(scripted));
  }

  void Attach(std::unique_ptr<HidBackend> backend) {
    link = std::make_unique<DeviceLink>(std::move(backend));
    link->FindDevices();
    engine = std::make_unique<AcquisitionEngine>(*link, view, capacity);
  }

  // Both records: a millisecond width in tenths, the number of channels and the trigger mode.
  void Configure(uint16_t widthTenths, uint16_t channelCount, char triggerMode = '0') {
    for (auto& record : link->settings) {
      record = test::MakeRecord('S', 900, 1740, channelCount, widthTenths, 'm', triggerMode);
    }
  }

  // The engine again, writing its readings' journal to `journal`.
  void UseJournal(ReadingJournal* journal) {
    engine = std::make_unique<AcquisitionEngine>(*link, view, capacity, journal);
  }

  // `letter` in the first settings file with the first record's settings
  // (S in the second), obeyed by one settings watch.
  void ObeyFileLetter(char letter) {
    for (int d = 0; d < kMaxDevices; ++d) {
      const DeviceSettings& r = link->settings[d];
      char line[64];
      std::snprintf(line, sizeof line, "%c %04u %04u %05u %04u %c %c 0 0\r\n", d == 0 ? letter : 'S',
                    unsigned{r.highVoltage}, unsigned{r.discriminatorLevel}, unsigned{r.channelCount},
                    unsigned{r.channelWidth}, r.unitLetter, r.triggerMode);
      test::WriteWholeFile(SettingsFilePath(d), line);
    }
    engine->OnSettingsPoll();
  }

  // The reading timer: at most `ticks` events, and only while it runs.
  void RunTicks(int ticks) {
    for (int i = 0; i < ticks && view.timerRunning; ++i) engine->OnReadingTick();
  }

  uint32_t capacity = 1000;
  std::string logPath = DataFolder() + "/exchanges.log";
  std::vector<std::shared_ptr<ScriptedInstrument>> scripted;
  std::unique_ptr<DeviceLink> link;
  test::RecordingView view;
  std::unique_ptr<AcquisitionEngine> engine;
};

// Completed channels of triggered readings, in the order they are written:
// the reading closed by each trigger-removed marker, then those still open.
std::vector<uint32_t> FoldTriggered(const std::vector<uint32_t>& values, uint32_t ticksPerChannel) {
  std::vector<uint32_t> written, channels;
  bool active = false;
  uint32_t sum = 0, ticks = 0;
  for (uint32_t v : values) {
    if (v == kOn) {
      active = true;
      v = 0;
    } else if (v == kOff) {
      active = false;
      written.insert(written.end(), channels.begin(), channels.end());
      channels.clear();
      sum = ticks = 0;
      continue;
    }
    if (!active) continue;
    sum += v;
    if (++ticks >= ticksPerChannel) {
      channels.push_back(sum);
      sum = ticks = 0;
    }
  }
  written.insert(written.end(), channels.begin(), channels.end());
  return written;
}

TEST_F(EngineTest, PlainReadingsWriteEveryCompletedChannel) {
  const struct {
    const char* name;
    int batch;
    uint16_t widthTenths;
    uint16_t channelCount;
    int userStopAfter;  // timer ticks before Stop; 0: the reading ends by itself
    size_t lines;
  } cases[] = {
      {"continuous, stopped by the user", 50, 6, 0, 4, 66},
      {"10 channels, replies of 50", 50, 2, 10, 0, 50},
      {"10 channels, replies of 5", 5, 2, 10, 0, 15},
      {"0.1 ms closes a channel on every value", 5, 1, 10, 0, 15},
      {"0.6 ms channels span replies", 5, 6, 10, 0, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ClearOutputFolder();
    AttachSimulated("1,rate=20000,batch=" + std::to_string(c.batch));
    Configure(c.widthTenths, c.channelCount);
    engine->OnStartClick();
    ASSERT_TRUE(view.timerRunning);
    EXPECT_EQ(view.timerPeriod, 10);
    if (c.userStopAfter > 0) {
      RunTicks(c.userStopAfter);
      ASSERT_TRUE(view.timerRunning);
      engine->OnStopClick();
    } else {
      RunTicks(1000);
    }
    EXPECT_FALSE(view.timerRunning);
    EXPECT_EQ(engine->programRun(), RunState::Stopped);
    EXPECT_EQ(view.LastStatus(), "");

    ASSERT_EQ(GraphOutputFiles(0).size(), 1u);
    EXPECT_TRUE(GraphOutputFiles(1).empty());
    const std::vector<uint32_t> lines = GraphOutputLines(0);
    EXPECT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines, test::FoldPlain(LoggedTicks(logPath, 0), c.widthTenths / 2));
    // The boxes showed the last completed channel; the stop emptied the count.
    ASSERT_GE(view.counts.size(), 2u);
    EXPECT_EQ(view.counts.back(), "");
    EXPECT_EQ(view.counts[view.counts.size() - 2], std::to_string(lines.back()));
    EXPECT_EQ(view.numbers.back(), std::to_string(c.lines - 1));
    EXPECT_EQ(view.plotted.size(), c.lines);
  }
}

TEST_F(EngineTest, MarkerValuesAreCountsInAPlainReading) {
  AttachScripted(1);
  Configure(4, 0);  // two ticks per channel
  scripted[0]->replies = {{kOn, kOff, kOn, 3, 9}};
  engine->OnStartClick();
  RunTicks(1);
  engine->OnStopClick();
  EXPECT_EQ(GraphOutputLines(0), (std::vector<uint32_t>{0xFFFF + 0xFFFE, 0xFFFF + 3}));
}

TEST_F(EngineTest, UnknownUnitShowsErrorAndKeepsTheTicks) {
  AttachScripted(1);
  Configure(4, 0);
  link->settings[0].unitLetter = 'x';
  link->channelTicks[0] = 2;
  scripted[0]->replies = {{1, 2, 3, 4, 5}};
  engine->OnStartClick();
  EXPECT_EQ(view.widthErrors, 1);
  RunTicks(1);
  engine->OnStopClick();
  EXPECT_EQ(GraphOutputLines(0), (std::vector<uint32_t>{3, 7}));
}

TEST_F(EngineTest, TriggeredReadingWritesAndResetsAtTriggerRemoved) {
  for (bool suspend : {false, true}) {
    SCOPED_TRACE(suspend ? "plotting suspended" : "plotting");
    test::ClearOutputFolder();
    AttachScripted(1);
    Configure(10, 0, '1');  // five ticks per channel
    view.suspendPlotting = suspend;
    scripted[0]->replies = {
        {7, 8, kOn, 1, 2, 3},                 // values before the marker are dropped
        {4, 5, 6, 7, 8, 9, kOff, 11, 12},     // carry-over; after the end, dropped again
        {kOn, 1, 1, 1, 1, 1},                 // a new reading; the last channel stays open
    };
    engine->OnStartClick();
    RunTicks(3);
    EXPECT_TRUE(engine->triggerActive());
    EXPECT_EQ(engine->channels(0).currentChannel, 1u);
    engine->OnStopClick();
    EXPECT_FALSE(engine->triggerActive());

    // 10 = the marker as an empty tick + 1 + 2 + 3 + 4.
    EXPECT_EQ(GraphOutputLines(0), (std::vector<uint32_t>{10, 35, 4}));
    // The boxes show each reply's last completed channel, and that channel
    // also before the trigger-removed marker empties the count.
    EXPECT_EQ(view.counts, (std::vector<std::string>{"35", "", "4", ""}));
    EXPECT_EQ(view.numbers, (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(std::count(view.statuses.begin(), view.statuses.end(), "Triggered"), 2);
    EXPECT_EQ(std::count(view.statuses.begin(), view.statuses.end(), "Trigger Removed"), 1);
    EXPECT_EQ(view.graphRuns, suspend ? 1 : 2);
    if (suspend) {
      EXPECT_TRUE(view.plotted.empty());
    } else {
      EXPECT_EQ(view.plotted, (std::vector<Plotted>{{0, 0, 10}, {0, 1, 35}, {0, 0, 4}}));
    }
  }
}

// Sum mode: each closed period goes into the sum and to the view's ShowSum;
// no file and no graph run per period, the boxes as without the sum; the
// stop writes the sum, and its report names it with its sweeps. The open
// period {0+1+1+1+1} is a partial sweep and is in no file.
TEST_F(EngineTest, SumModeShowsTheSumAndTheStopWritesIt) {
  AttachScripted(1);
  Configure(10, 0, '1');  // five ticks per channel
  SumMode mode;
  mode.on = true;
  engine->SetSumMode(mode);
  scripted[0]->replies = {
      {7, 8, kOn, 1, 2, 3},
      {4, 5, 6, 7, 8, 9, kOff, 11, 12},
      {kOn, 2, 2, 2, 2, 2, 2, 2, 2, 2, kOff},
      {kOn, 1, 1, 1, 1, 1},
  };
  engine->OnStartClick();
  RunTicks(4);
  engine->OnStopClick();
  // By hand: {0+1+2+3+4, 5+6+7+8+9} and {0+2+2+2+2, 2+2+2+2+2}.
  ASSERT_EQ(view.sums.size(), 2u);
  EXPECT_EQ(view.sums[0].sweeps, 1u);
  EXPECT_EQ(view.sums[1].sweeps, 2u);
  EXPECT_EQ(view.sums[1].counts, (std::vector<uint64_t>{18, 45}));
  EXPECT_TRUE(view.plotted.empty());
  EXPECT_EQ(view.graphRuns, 1);
  EXPECT_EQ(view.counts, (std::vector<std::string>{"35", "", "10", "", "4", ""}));
  EXPECT_TRUE(GraphOutputFiles(0).empty());
  ASSERT_FALSE(view.reports.empty());
  const std::string& report = view.reports.back();
  EXPECT_EQ(report.rfind("Wrote Sum_1 ", 0), 0u) << report;
  EXPECT_NE(report.find(".txt: 2 channels, 2 sweeps"), std::string::npos) << report;
  EXPECT_EQ(engine->sum(0).counts(), (std::vector<uint64_t>{18, 45}));
}

// Every way a reading ends writes its sum once, with the logbook's word for
// it: Stop, the shutdown of a quit or a signal, a sleep, and a stop that the
// instrument does not answer (the display lost, the program ending anyway).
TEST_F(EngineTest, EveryStopPathWritesTheSumOnce) {
  struct Case {
    const char* name;
    const char* end;
    bool echoesStop;
  };
  const Case cases[] = {
      {"Stop", kEndStop, true},
      {"shutdown", kEndShutdown, true},
      {"sleep", kEndSleep, true},
      {"unanswered stop", kEndUnansweredStop, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ClearOutputFolder();
    std::filesystem::remove(std::filesystem::u8path(LogbookPath()));
    AttachScripted(1);
    Configure(2, 0, '1');  // one tick a channel
    engine->KeepLogbook("ct_graph");
    SumMode mode;
    mode.on = true;
    engine->SetSumMode(mode);
    scripted[0]->replies = {{kOn, 3, kOff, kOn, 4, 5, kOff, kOn, 9}};
    engine->OnStartClick();
    RunTicks(1);
    scripted[0]->echoes = c.echoesStop;
    if (std::string(c.name) == "Stop") {
      engine->OnStopClick();
    } else {
      engine->StopForShutdown(c.echoesStop ? c.end : kEndShutdown);
    }
    engine->StopForShutdown();  // a later stop writes nothing more
    const LogbookContents book = ReadLogbook(LogbookPath());
    ASSERT_EQ(book.entries.size(), 1u);
    EXPECT_EQ(book.entries[0].end, c.end);
    EXPECT_EQ(book.entries[0].sweeps, "2");
    EXPECT_EQ(ReadWholeFile(OutputFolder() + test::kSep + book.entries[0].file), "0\r\n7\r\n5\r\n");
  }
}

TEST_F(EngineTest, TriggerMarkerOfEitherInstrumentActsForBoth) {
  AttachScripted(2);
  Configure(2, 0, '1');
  link->settings[1].triggerMode = '0';  // the selected device's mode decides for both
  scripted[0]->replies = {{1, 2, 3}, {4, kOff, 9}};
  scripted[1]->replies = {{kOn, 5}, {6, 7}};
  engine->OnStartClick();
  RunTicks(2);
  // Device 1's marker opened the reading for device 0 from the next reply on;
  // device 0's trigger-removed marker wrote its channel and closed it for both.
  EXPECT_FALSE(engine->triggerActive());
  EXPECT_EQ(GraphOutputLines(0), (std::vector<uint32_t>{4}));
  EXPECT_EQ(engine->channels(0).currentChannel, 0u);
  engine->OnStopClick();
  EXPECT_EQ(GraphOutputLines(0), (std::vector<uint32_t>{4}));
  EXPECT_EQ(GraphOutputLines(1), (std::vector<uint32_t>{0, 5}));
}

TEST_F(EngineTest, SimulatedTriggeredReadingsMatchAnIndependentFold) {
  AttachSimulated("1,rate=20000,batch=25,trigger=30:20");
  Configure(10, 0, '1');
  engine->OnStartClick();
  RunTicks(13);
  engine->OnStopClick();
  const std::vector<uint32_t> logged = LoggedTicks(logPath, 0);
  ASSERT_EQ(logged.size(), 13u * 25u);
  const long removed = std::count(logged.begin(), logged.end(), kOff);
  ASSERT_GE(removed, 5);
  EXPECT_EQ(std::count(view.statuses.begin(), view.statuses.end(), "Trigger Removed"), removed);
  EXPECT_EQ(GraphOutputLines(0), FoldTriggered(logged, 5));
}

TEST_F(EngineTest, TwoInstrumentsEndingInOneTickStopOnce) {
  AttachSimulated("2,rate=20000,batch=5");
  Configure(2, 10);
  engine->OnStartClick();
  RunTicks(1000);
  EXPECT_EQ(engine->programRun(), RunState::Stopped);
  for (int d = 0; d < 2; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(LoggedEchoes(logPath, d, 'S'), 1);
    EXPECT_EQ(GraphOutputFiles(d).size(), 1u);
    const std::vector<uint32_t> lines = GraphOutputLines(d);
    EXPECT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines, test::FoldPlain(LoggedTicks(logPath, d), 1));
  }
}

TEST_F(EngineTest, SilentFirstInstrumentDoesNotStopTheSecondAndShutdownKeepsItsCounts) {
  // Slot 0 exchanges: R, G, then unplugged from its third exchange on.
  AttachSimulated("2,rate=20000,batch=5,unplug=0@2");
  Configure(2, 0);
  engine->OnStartClick();
  RunTicks(1);
  view.statuses.clear();
  RunTicks(1);
  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Device not connected", ""}));
  EXPECT_EQ(engine->channels(0).currentChannel, 5u);
  EXPECT_EQ(engine->channels(1).currentChannel, 10u);

  // The selected device cannot acknowledge S: the ordinary stop writes nothing.
  engine->OnStopClick();
  EXPECT_TRUE(view.timerRunning);
  EXPECT_TRUE(GraphOutputFiles(0).empty());
  engine->OnReadingTick();  // runState Stopped: the tick does nothing
  EXPECT_EQ(engine->channels(1).currentChannel, 10u);

  engine->StopForShutdown();
  EXPECT_EQ(GraphOutputLines(0), test::FoldPlain(LoggedTicks(logPath, 0), 1));
  EXPECT_EQ(GraphOutputLines(1), test::FoldPlain(LoggedTicks(logPath, 1), 1));
  EXPECT_EQ(GraphOutputLines(1).size(), 10u);
}

// The same silent instrument with a controlling program: its S goes
// unanswered, and the R that follows writes both readings before it clears
// them, each in a file of its own.
TEST_F(EngineTest, RAfterAnUnansweredStopWritesEveryReadingFirst) {
  AttachSimulated("2,rate=20000,batch=5,unplug=0@2");
  Configure(2, 0);
  ObeyFileLetter('R');
  RunTicks(2);
  ObeyFileLetter('S');
  EXPECT_TRUE(GraphOutputFiles(0).empty());
  EXPECT_TRUE(GraphOutputFiles(1).empty());
  ObeyFileLetter('R');
  EXPECT_EQ(GraphOutputLines(0), test::FoldPlain(LoggedTicks(logPath, 0), 1));
  EXPECT_EQ(GraphOutputLines(1), test::FoldPlain(LoggedTicks(logPath, 1), 1));
  EXPECT_EQ(GraphOutputLines(1).size(), 10u);
  EXPECT_EQ(engine->channels(1).currentChannel, 0u);
}

TEST_F(EngineTest, SecondSelectedWithOneAttachedDoesNotStart) {
  AttachSimulated("1,rate=20000,batch=5");
  Configure(2, 0);
  engine->selectedDevice = 1;
  engine->OnStartClick();
  EXPECT_EQ(LoggedEchoes(logPath, 0, 'R'), 1);
  EXPECT_FALSE(view.timerRunning);
  EXPECT_EQ(view.graphRuns, 0);
  EXPECT_EQ(engine->programRun(), RunState::Running);
  engine->OnStartClick();  // armed: Start does nothing until Stop
  EXPECT_EQ(LoggedEchoes(logPath, 0, 'R'), 1);
  engine->OnStopClick();
  EXPECT_EQ(engine->programRun(), RunState::Stopped);
  EXPECT_TRUE(GraphOutputFiles(0).empty());
}

TEST_F(EngineTest, SecondStopDoesNothing) {
  AttachSimulated("1,rate=20000,batch=5");
  Configure(2, 0);
  engine->OnStartClick();
  RunTicks(2);
  engine->OnStopClick();
  engine->OnStopClick();
  EXPECT_EQ(LoggedEchoes(logPath, 0, 'S'), 1);
  EXPECT_EQ(GraphOutputLines(0).size(), 10u);
}

TEST_F(EngineTest, LaterStopsOfAWrittenReadingWriteNothing) {
  const struct {
    const char* name;
    bool fromFile;  // started and stopped by the settings file's letters
  } cases[] = {{"Start button, then shutdown", false}, {"settings-file R, then S", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ClearOutputFolder();
    AttachSimulated("1,rate=20000,batch=5");
    Configure(2, 10);
    if (c.fromFile) {
      ObeyFileLetter('R');
    } else {
      engine->OnStartClick();
    }
    RunTicks(1000);
    EXPECT_FALSE(view.timerRunning);
    const std::vector<uint32_t> first = GraphOutputLines(0);
    ASSERT_EQ(first.size(), 15u);
    if (c.fromFile) {
      ObeyFileLetter('S');
    } else {
      engine->StopForShutdown();
    }
    EXPECT_EQ(GraphOutputFiles(0).size(), 1u);
    EXPECT_EQ(GraphOutputLines(0), first);
    EXPECT_EQ(LoggedEchoes(logPath, 0, 'S'), 2);
  }
}

TEST_F(EngineTest, NoReadingNoFile) {
  // Start-up and quit, and a start refused by the graph limit, write nothing.
  AttachSimulated("2,rate=20000,batch=5");
  Configure(2, 0);
  engine->StopForShutdown();
  view.onBeginGraphRun = [this] { engine->StopAtGraphLimit(); };
  engine->OnStartClick();
  engine->StopForShutdown();
  EXPECT_EQ(LoggedEchoes(logPath, 0, 'S'), 3);
  EXPECT_TRUE(GraphOutputFiles(0).empty());
  EXPECT_TRUE(GraphOutputFiles(1).empty());
}

TEST_F(EngineTest, MissingOutputFolderKeepsTheCountsForTheNextStop) {
  AttachSimulated("1,rate=20000,batch=5");
  Configure(2, 0);
  std::filesystem::remove_all(OutputFolder());
  engine->OnStartClick();
  RunTicks(2);
  {
    LogCapture log;
    engine->OnStopClick();
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find(OutputFolder() + test::kSep + "Output_1 "), std::string::npos) << log.errors()[0];
  }
  EXPECT_FALSE(view.timerRunning);
  std::filesystem::create_directory(OutputFolder());
  engine->StopReading();
  EXPECT_EQ(GraphOutputLines(0), test::FoldPlain(LoggedTicks(logPath, 0), 1));
  EXPECT_EQ(GraphOutputLines(0).size(), 10u);
}

TEST_F(EngineTest, UnsavedReadingIsWrittenBeforeTheNextStartResetsIt) {
  AttachSimulated("1,rate=20000,batch=5");
  Configure(2, 0);
  std::filesystem::remove_all(OutputFolder());
  engine->OnStartClick();
  RunTicks(2);
  {
    LogCapture log;
    engine->OnStopClick();
  }
  const std::vector<uint32_t> first = test::FoldPlain(LoggedTicks(logPath, 0), 1);
  ASSERT_EQ(first.size(), 10u);
  std::filesystem::create_directory(OutputFolder());
  engine->OnStartClick();
  ASSERT_EQ(GraphOutputFiles(0).size(), 1u);
  EXPECT_EQ(GraphOutputLines(0), first);
  RunTicks(2);
  engine->OnStopClick();
  engine->StopForShutdown();
  // Both readings once each (within one second they share a file).
  EXPECT_EQ(GraphOutputLines(0), test::FoldPlain(LoggedTicks(logPath, 0), 1));
}

// The second field names what ended the reading and what each file got;
// the expectations come from the files themselves.
TEST_F(EngineTest, StopReportNamesTheEndingInstrumentAndEachFile) {
  const auto fileName = [](int slot) {
    const std::string path = GraphOutputFiles(slot).at(0);
    return path.substr(path.find_last_of("/\\") + 1);
  };
  const auto wrote = [&](int slot) {
    return fileName(slot) + ": " + std::to_string(GraphOutputLines(slot).size()) + " channels";
  };
  AttachSimulated("2,rate=20000,batch=5");
  Configure(2, 100);
  link->settings[0].channelCount = 10;
  engine->OnStartClick();
  ASSERT_EQ(view.reports, std::vector<std::string>{""});  // a start empties the field
  RunTicks(1000);
  ASSERT_EQ(engine->programRun(), RunState::Stopped);
  ASSERT_EQ(view.reports.size(), 2u);
  EXPECT_LT(GraphOutputLines(1).size(), 100u);  // the first one's end stopped both
  EXPECT_EQ(view.reports.back(), "Counter-timer 1 reached its 10 channels and stopped the reading. Wrote " +
                                     wrote(0) + "; " + wrote(1));

  test::ClearOutputFolder();
  link->settings[0].channelCount = 0;
  engine->OnStartClick();
  RunTicks(3);
  engine->OnStopClick();
  EXPECT_EQ(view.reports.back(), "Wrote " + wrote(0) + "; " + wrote(1));
}

TEST(StopReport, Texts) {
  using End = StopReport::End;
  const StopReport::Output one{0, "/data/Output/Output_1 x.txt", 1, true};
  const StopReport::Output two{1, "C:\\data\\Output\\Output_2 x.txt", 151, true};
  const StopReport::Output failed{1, "/data/Output/Output_2 x.txt", 20, false};
  const struct {
    StopReport report;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{End::None, {}, 0, {one}}, "Wrote Output_1 x.txt: 1 channel"},
      {{End::ChannelCount, {1}, 100, {one, two}},
       "Counter-timer 2 reached its 100 channels and stopped the reading. "
       "Wrote Output_1 x.txt: 1 channel; Output_2 x.txt: 151 channels"},
      {{End::ChannelCount, {0, 1}, 1, {one}},
       "Counter-timers 1 and 2 reached their numbers of channels and stopped the reading. "
       "Wrote Output_1 x.txt: 1 channel"},
      {{End::StoreFull, {0}, 0, {one, failed}},
       "Counter-timer 1 has no room for more channels and stopped the reading. "
       "Wrote Output_1 x.txt: 1 channel. Could not write Output_2 x.txt: 20 channels"},
      {{End::None, {}, 0, {{0, "/data/Output/Output_1 x.txt", 7, true, true}, two}},
       "Wrote Output_1 x.txt: 7 channels, after the lines of a reading of the same second; Output_2 x.txt: 151 "
       "channels"},
  };
  for (const auto& c : cases) EXPECT_EQ(StopReportText(c.report), c.text);
}

TEST_F(EngineTest, FullChannelArrayEndsTheReading) {
  capacity = 20;
  AttachSimulated("1,rate=20000,batch=50");
  Configure(2, 0);
  LogCapture log;
  engine->OnStartClick();
  RunTicks(1);
  EXPECT_FALSE(view.timerRunning);
  EXPECT_EQ(engine->programRun(), RunState::Stopped);
  EXPECT_EQ(log.warnings().size(), 1u);
  std::vector<uint32_t> stored = LoggedTicks(logPath, 0);
  stored.resize(20);
  EXPECT_EQ(GraphOutputLines(0), stored);
}

TEST_F(EngineTest, GraphLimitAtStartStopsTheReading) {
  AttachScripted(1);
  Configure(2, 0);
  view.onBeginGraphRun = [this] { engine->StopAtGraphLimit(); };
  engine->OnStartClick();
  EXPECT_EQ(engine->programRun(), RunState::Stopped);
  EXPECT_FALSE(view.timerRunning);
  EXPECT_EQ(scripted[0]->sent, "RS");
  EXPECT_TRUE(GraphOutputFiles(0).empty());  // the reading never ran
}

TEST_F(EngineTest, ReadingStartedInsideTheLimitMessageMeetsTheLimitToo) {
  AttachScripted(1);
  Configure(2, 0, '1');
  // The limit at a trigger-removed marker; while its message box runs the
  // event loop, the settings watch starts a reading, whose graph run meets
  // the limit again and must stop it as well.
  bool nested = false;
  view.onBeginGraphRun = [this, &nested] {
    if (view.graphRuns < 2) return;
    engine->StopAtGraphLimit();
    if (!nested) {
      nested = true;
      engine->StartReading();
    }
  };
  scripted[0]->replies = {{kOn, 1, kOff}};
  engine->OnStartClick();
  RunTicks(1);
  EXPECT_EQ(scripted[0]->sent, "RGSRS");
  EXPECT_FALSE(view.timerRunning);
}

TEST_F(EngineTest, GraphLimitAndEndCheckInOneTickStopOnce) {
  AttachScripted(2);
  Configure(2, 2, '1');
  view.onBeginGraphRun = [this] {
    if (view.graphRuns >= 2) engine->StopAtGraphLimit();
  };
  scripted[0]->replies = {{kOn, 1, 2, 3}};  // four channels: its end check holds
  scripted[1]->replies = {{5, kOff}};       // the new curve meets the limit
  engine->OnStartClick();
  RunTicks(1);
  EXPECT_EQ(engine->programRun(), RunState::Stopped);
  EXPECT_FALSE(view.timerRunning);
  EXPECT_EQ(scripted[0]->sent, "RGS");
  EXPECT_EQ(scripted[1]->sent, "RGS");
  EXPECT_EQ(GraphOutputLines(0), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(GraphOutputLines(1), (std::vector<uint32_t>{5}));
}

TEST_F(EngineTest, NothingOfTheTickGoesOnAfterTheLimitMessageWhateverHappensInsideIt) {
  AttachScripted(2);
  Configure(2, 0, '1');
  // The limit at the first instrument's trigger-removed marker; inside the
  // message box the settings watch obeys an R that the selected instrument
  // does not acknowledge.
  view.onBeginGraphRun = [this] {
    if (view.graphRuns < 2) return;
    engine->StopAtGraphLimit();
    scripted[0]->echoes = false;
    engine->StartReading();
  };
  scripted[0]->replies = {{kOn, 1, kOff, kOn, 7, 8}};
  scripted[1]->replies = {{5, 6}};
  engine->OnStartClick();
  RunTicks(1);
  EXPECT_EQ(scripted[0]->sent, "RGSR");
  EXPECT_EQ(scripted[1]->sent, "RSR");  // no G after the box
  EXPECT_EQ(engine->channels(0).currentChannel, 0u);
  EXPECT_EQ(engine->channels(0).channelTotals()[0], 0u);
  EXPECT_EQ(engine->channels(1).currentChannel, 0u);
  EXPECT_FALSE(view.timerRunning);
}

// The journal of each instrument holds what a stop at that moment would
// write; a trigger-removed marker writes the file and starts a fresh
// journal; a stop writes the files, then the journals go.
TEST_F(EngineTest, JournalHoldsWhatAStopWouldWrite) {
  AttachScripted(2);
  Configure(2, 0, '1');
  ReadingJournal journal("ct_graph", OutputFolder());
  UseJournal(&journal);
  const auto body = [&](int slot) {
    const std::string text = ReadWholeFile(journal.JournalPath(slot));
    const JournalContents c = ParseJournal(text);
    return text.substr(c.bodyOffset, c.bodyLength);
  };
  scripted[0]->replies = {{kOn, 1, 2, kOff, kOn, 5}, {6}};
  scripted[1]->replies = {{9}, {10}};
  engine->OnStartClick();
  RunTicks(1);
  journal.Drain();
  EXPECT_EQ(GraphOutputLines(0), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(body(0), "0\r\n5\r\n");
  EXPECT_EQ(body(1), "9\r\n");  // the first instrument's marker opened it for both
  RunTicks(1);
  journal.Drain();
  EXPECT_EQ(body(0), "0\r\n5\r\n6\r\n");
  EXPECT_EQ(body(1), "9\r\n10\r\n");
  engine->OnStopClick();
  journal.Drain();
  EXPECT_EQ(GraphOutputLines(0), (std::vector<uint32_t>{0, 1, 2, 0, 5, 6}));
  EXPECT_EQ(GraphOutputLines(1), (std::vector<uint32_t>{9, 10}));
  EXPECT_FALSE(std::filesystem::exists(journal.JournalPath(0)));
  EXPECT_FALSE(std::filesystem::exists(journal.JournalPath(1)));
}

// A trigger-removed marker whose output file cannot be written leaves the
// closed reading's journal for the recovery at the next start.
TEST_F(EngineTest, TriggerRemovedKeepsTheJournalWhenTheFileFails) {
  AttachScripted(1);
  Configure(2, 0, '1');
  const std::string journals = DataFolder() + "/journals";
  std::filesystem::remove_all(journals);
  std::filesystem::create_directory(journals);
  std::filesystem::remove_all(OutputFolder());  // no output file can be made
  LogCapture log;
  std::string keptPath;
  {
    ReadingJournal journal("ct_graph", journals);
    keptPath = journal.JournalPath(0);
    UseJournal(&journal);
    scripted[0]->replies = {{kOn, 1, 2, 3}, {kOff, kOn, 5, 6}};
    engine->OnStartClick();
    RunTicks(2);
    journal.Drain();
    UseJournal(nullptr);
  }
  const std::string kept = ReadWholeFile(keptPath);
  const JournalContents keptContents = ParseJournal(kept);
  EXPECT_EQ(kept.substr(keptContents.bodyOffset, keptContents.bodyLength), "0\r\n1\r\n2\r\n3\r\n");
  // Sealed with the file it was meant for, which the recovery finds without the lines.
  EXPECT_TRUE(keptContents.sealed.present);
  EXPECT_EQ(FolderOf(keptContents.sealed.path), OutputFolder());
  // Told once, as kept rather than lost: the file's reason, then where the counts are.
  ASSERT_EQ(log.errors().size(), 2u);
  EXPECT_EQ(log.errors()[1], "Counter-timer 1: 4 channels of the last reading could not be written to '" +
                                 OutputFolder() + "'; its journal keeps them, and the next program start recovers them.");
  test::ClearOutputFolder();
}

}  // namespace
}  // namespace ct

namespace ct {
namespace {

// Stands in for ct_graph's plateau scan.
struct HoldingLease : InstrumentLease {
  bool held = true;
  int ends = 0;
  bool Held() const override { return held; }
  void EndHold() override {
    ++ends;
    held = false;
  }
};

// Both settings files, the first with command letter `letter`.
void WriteFirstSettingsFile(char letter) {
  test::WriteWholeFile(SettingsFilePath(0), std::string(1, letter) + " 0900 1740 00000 0010 m 0 0 0\r\n");
  test::WriteWholeFile(SettingsFilePath(1), "S 0900 1740 00000 0010 m 0 0 0\r\n");
}

TEST_F(EngineTest, WhileALeaseHoldsTheInstrumentsStartSaysWhyStopAndFileSEndItAndRAndHWait) {
  AttachScripted(1);
  Configure(10, 0);
  HoldingLease lease;
  engine->SetLease(&lease);
  engine->OnStartClick();
  EXPECT_EQ(view.LastStatus(), kScanRunningText);
  EXPECT_EQ(engine->programRun(), RunState::Stopped);
  for (char letter : {'R', 'H'}) {
    WriteFirstSettingsFile(letter);
    engine->OnSettingsPoll();
  }
  engine->OnReadingTick();
  engine->SendSettings();  // a confirmed control: saved, sent when the hold ends
  EXPECT_EQ(scripted[0]->sent, "");
  EXPECT_EQ(engine->watchedLetter(), kStopCommand);

  engine->OnStopClick();
  EXPECT_EQ(lease.ends, 1);
  EXPECT_EQ(scripted[0]->sent, "");
  // Let go: the letter that waited is obeyed.
  engine->OnSettingsPoll();
  EXPECT_EQ(scripted[0]->sent, "H");

  // S in the file ends a hold, once it differs from the letter last taken.
  lease.held = true;
  WriteFirstSettingsFile('X');
  engine->OnSettingsPoll();
  EXPECT_EQ(lease.ends, 1);
  WriteFirstSettingsFile('S');
  engine->OnSettingsPoll();
  EXPECT_EQ(lease.ends, 2);
  EXPECT_EQ(scripted[0]->sent, "H");
}

}  // namespace
}  // namespace ct
