// Sum mode in the reading core, driven through ct_probe's Recorder on a
// scripted instrument: which periods the sum takes, its file, its logbook
// line, the files of kept sweeps, and a sum whose write fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QuietReadingView.h"
#include "CommandReports.h"
#include "DataFolder.h"
#include "DataFolderFiles.h"
#include "FileSystem.h"
#include "JournalRecovery.h"
#include "Logbook.h"
#include "OutputFile.h"
#include "ReadingJournal.h"
#include "Recorder.h"
#include "ScriptedInstrument.h"
#include "SumJournalFormat.h"
#include "SweepSum.h"
#include "TestSupport.h"

namespace ct {
namespace {

using test::ReadWholeFile;
using test::ScriptedInstrument;

constexpr uint16_t kOn = kTriggerMarker, kOff = kTriggerRemovedMarker;

// Channels of one tick (0.2 ms): each value is a channel, the trigger
// marker the period's channel 0 with no count. Three whole sweeps
// {0,1,2,3}, {0,4,5}, {0,7,7,7,7}; values between periods count nowhere;
// {0,8} is still open at the stop.
const std::vector<std::vector<uint16_t>> kReplies = {
    {9, kOn, 1, 2, 3, kOff, 9}, {kOn, 4, 5, kOff, kOn, 7, 7}, {7, 7, kOff, 6, kOn, 8}};

std::vector<uint64_t> Lines(const std::string& text) {
  std::vector<uint64_t> values;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t eol = text.find("\r\n", pos);
    if (eol == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF";
      break;
    }
    values.push_back(std::stoull(text.substr(pos, eol - pos)));
    pos = eol + 2;
  }
  return values;
}

std::vector<std::string> FilesStartingWith(const std::string& stem) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(OutputFolder()))) {
    if (entry.path().filename().u8string().rfind(stem, 0) == 0) paths.push_back(entry.path().u8string());
  }
  return paths;
}

class SumModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ClearOutputFolder();
    std::filesystem::remove(std::filesystem::u8path(LogbookPath()));
  }
  void TearDown() override {
    recorder.reset();
    if (link) link->ReleaseDevices();
  }

  // Width 2 tenths of a ms: one tick a channel; triggered.
  void Start(const SumMode& mode, int channels = 0, ReadingJournal* journal = nullptr,
             const std::vector<std::vector<uint16_t>>& replies = kReplies) {
    char text[64];
    std::snprintf(text, sizeof text, "S 0900 1740 %05d 0002 m 1 0 0\r\n", channels);
    test::WriteWholeFile(SettingsFilePath(0), text);
    test::WriteWholeFile(SettingsFilePath(1), text);
    instrument = std::make_shared<ScriptedInstrument>();
    instrument->replies.assign(replies.begin(), replies.end());
    link = std::make_unique<DeviceLink>(std::make_unique<test::ScriptedBackend>(
        std::vector<std::shared_ptr<ScriptedInstrument>>{instrument}));
    link->FindDevices();
    recorder = std::make_unique<Recorder>(*link, view, RecordPlan{}, 1000, journal);
    recorder->KeepLogbook("ct_probe");
    recorder->SetSumMode(mode);
    ASSERT_TRUE(recorder->Start());
    for (size_t k = 0; k < replies.size(); ++k) ASSERT_TRUE(recorder->Poll()) << "poll " << k;
  }

  std::shared_ptr<ScriptedInstrument> instrument;
  std::unique_ptr<DeviceLink> link;
  test::QuietReadingView view;
  std::unique_ptr<Recorder> recorder;
};

// The sweeps added by hand, channel by channel; a number of channels cuts
// each sweep there and no longer ends the reading.
TEST_F(SumModeTest, AddsEachClosedPeriodUpToTheNumberOfChannels) {
  struct Case {
    int channels;
    std::vector<uint64_t> counts;
    std::vector<uint32_t> reached;
  };
  const Case cases[] = {
      {0, {0, 1 + 4 + 7, 2 + 5 + 7, 3 + 7, 7}, {3, 3, 3, 2, 1}},
      {3, {0, 12, 14}, {3, 3, 3}},
      {2, {0, 12}, {3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    test::ClearOutputFolder();
    SumMode mode;
    mode.on = true;
    Start(mode, c.channels);
    EXPECT_EQ(recorder->end(), RecordEnd::Running);
    // Nor does the progress line promise an end after them.
    EXPECT_EQ(recorder->Progress(0).of, 0u);
    EXPECT_FALSE(recorder->Progress(0).left.has_value());
    const SweepSum& sum = recorder->sum(0);
    EXPECT_EQ(sum.sweeps(), 3u);
    EXPECT_EQ(sum.counts(), c.counts);
    EXPECT_EQ(sum.reached(), c.reached);
    EXPECT_EQ(sum.minReached(), c.reached.back());
    recorder->Finish();
    // The stop's file holds the sum; the open period {0,8} is in no file.
    const std::vector<std::string> sums = FilesStartingWith("Sum_1 ");
    ASSERT_EQ(sums.size(), 1u);
    EXPECT_EQ(Lines(ReadWholeFile(sums[0])), c.counts);
    EXPECT_TRUE(FilesStartingWith("Output_").empty());
    ASSERT_EQ(recorder->files().size(), 1u);
    EXPECT_TRUE(recorder->files()[0].sum);
    EXPECT_EQ(recorder->files()[0].sweeps, 3u);
    EXPECT_EQ(recorder->files()[0].channels, c.counts.size());
  }
}

// A period already open at the R began before the reading: like one still
// open at the stop, it is a partial sweep and no sweep of the sum.
TEST_F(SumModeTest, APeriodOpenAtTheStartIsNoSweep) {
  SumMode mode;
  mode.on = true;
  Start(mode, 0, nullptr, {{5, 6, kOff, kOn, 1, 2}, {kOff, 9}});
  const SweepSum& sum = recorder->sum(0);
  EXPECT_EQ(sum.sweeps(), 1u);
  EXPECT_EQ(sum.counts(), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(sum.minReached(), 1u);
}

// The sum's logbook line: its file from line 1, lines = its channels, the
// sweeps and the fewest that reached a channel, ticks = every added
// channel's (3 + 3 + 3 + 2 + 1 channels of one tick).
TEST_F(SumModeTest, TheSumsLogbookLineCountsItsSweeps) {
  SumMode mode;
  mode.on = true;
  Start(mode);
  recorder->Finish();
  const LogbookContents book = ReadLogbook(LogbookPath());
  ASSERT_EQ(book.entries.size(), 1u) << ::testing::PrintToString(book.warnings);
  const LogbookEntry& e = book.entries[0];
  EXPECT_EQ(e.file.rfind("Sum_1 ", 0), 0u) << e.file;
  EXPECT_EQ(e.firstLine, 1u);
  EXPECT_EQ(e.lines, 5u);
  EXPECT_EQ(e.sweeps, "3");
  EXPECT_EQ(e.minSweeps, "1");
  EXPECT_EQ(e.ticks, 12u);
  EXPECT_EQ(e.end, kEndSignal);
  EXPECT_EQ(e.triggerMode, "1");
}

// With each sweep's file kept, the output files are those of a triggered
// reading without the sum: the three periods and the open one, in one file
// of this second, and the sum beside them.
TEST_F(SumModeTest, KeptSweepsHaveTheFilesOfAPlainTriggeredReading) {
  Start(SumMode{});
  recorder->Finish();
  std::vector<uint32_t> plain = test::GraphOutputLines(0);
  ASSERT_EQ(plain, (std::vector<uint32_t>{0, 1, 2, 3, 0, 4, 5, 0, 7, 7, 7, 7, 0, 8}));
  EXPECT_TRUE(FilesStartingWith("Sum_").empty());

  test::ClearOutputFolder();
  SumMode keep;
  keep.on = true;
  keep.keepSweepFiles = true;
  Start(keep);
  recorder->Finish();
  EXPECT_EQ(test::GraphOutputLines(0), plain);
  const std::vector<std::string> sums = FilesStartingWith("Sum_1 ");
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(Lines(ReadWholeFile(sums[0])), (std::vector<uint64_t>{0, 12, 14, 10, 7}));
}

// An untriggered reading has no sum, whatever the mode asks.
TEST_F(SumModeTest, AnUntriggeredReadingIsOrdinary) {
  test::WriteWholeFile(SettingsFilePath(0), "S 0900 1740 00000 0002 m 0 0 0\r\n");
  instrument = std::make_shared<ScriptedInstrument>();
  instrument->replies = {{1, 2, 3}};
  link = std::make_unique<DeviceLink>(std::make_unique<test::ScriptedBackend>(
      std::vector<std::shared_ptr<ScriptedInstrument>>{instrument}));
  link->FindDevices();
  recorder = std::make_unique<Recorder>(*link, view, RecordPlan{}, 1000);
  SumMode mode;
  mode.on = true;
  recorder->SetSumMode(mode);
  ASSERT_TRUE(recorder->Start());
  ASSERT_TRUE(recorder->Poll());
  EXPECT_FALSE(recorder->Summing(0));
  recorder->Finish();
  EXPECT_EQ(test::GraphOutputLines(0), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_TRUE(FilesStartingWith("Sum_").empty());
}

#ifndef _WIN32
// A sum file cut off by a file-size limit is taken back and not reported
// written; its journal keeps the sum, and the next program start recovers
// it once: one file holding the whole sum, no second copy.
TEST_F(SumModeTest, ASumWriteThatFailsIsTakenBackAndRecoveredOnce) {
  SumMode mode;
  mode.on = true;
  {
    ReadingJournal journal("ct_probe", OutputFolder());
    Start(mode, 0, &journal);
    {
      test::FileSizeLimit limit(8);  // inside the sum's third line
      ASSERT_TRUE(limit.set());
      test::LogCapture log;
      recorder->Finish();
      EXPECT_FALSE(log.errors().empty());
    }
    ASSERT_EQ(recorder->files().size(), 1u);
    EXPECT_FALSE(recorder->files()[0].written);
    EXPECT_EQ(recorder->Unwritten(), std::vector<std::string>{recorder->files()[0].path});
    EXPECT_TRUE(FilesStartingWith("Sum_").empty());
    // The program ends here without having written it.
    test::LogCapture log;
    recorder.reset();
  }
  const std::vector<RecoveredReading> recovered = RecoverJournals(OutputFolder());
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_TRUE(recovered[0].sum);
  EXPECT_EQ(recovered[0].sweeps, 3u);
  const std::vector<std::string> sums = FilesStartingWith("Sum_1 ");
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_NE(sums[0].find(" recovered.txt"), std::string::npos) << sums[0];
  EXPECT_EQ(Lines(ReadWholeFile(sums[0])), (std::vector<uint64_t>{0, 12, 14, 10, 7}));
  EXPECT_TRUE(FilesStartingWith(".sumjournal-").empty());
  EXPECT_TRUE(RecoverJournals(OutputFolder()).empty());
  const LogbookContents book = ReadLogbook(LogbookPath());
  ASSERT_EQ(book.entries.size(), 1u);
  EXPECT_EQ(book.entries[0].end, kEndRecovered);
  EXPECT_EQ(book.entries[0].sweeps, "3");
}

// The same failure while the program goes on: the next start writes the
// old sum first, once, and its journal goes.
TEST_F(SumModeTest, AFailedSumIsWrittenOnceAtTheNextStart) {
  SumMode mode;
  mode.on = true;
  ReadingJournal journal("ct_probe", OutputFolder());
  Start(mode, 0, &journal);
  {
    test::FileSizeLimit limit(8);
    ASSERT_TRUE(limit.set());
    test::LogCapture log;
    recorder->Finish();
  }
  instrument->replies = {{kOn, 5, kOff}};
  ASSERT_TRUE(recorder->Start());
  ASSERT_TRUE(recorder->Poll());
  recorder->Finish();
  const std::vector<RecordedFile>& files = recorder->files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_FALSE(files[0].written);
  EXPECT_TRUE(files[1].written);
  EXPECT_EQ(files[1].sweeps, 3u);
  EXPECT_TRUE(files[2].written);
  EXPECT_EQ(files[2].sweeps, 1u);
  EXPECT_EQ(Lines(ReadWholeFile(files[1].path)), (std::vector<uint64_t>{0, 12, 14, 10, 7}));
  EXPECT_EQ(Lines(ReadWholeFile(files[2].path)), (std::vector<uint64_t>{0, 5}));
  EXPECT_TRUE(recorder->Unwritten().empty());
  journal.Drain();
  EXPECT_TRUE(FilesStartingWith(".sumjournal-").empty());
  EXPECT_TRUE(RecoverJournals(OutputFolder()).empty());
}
#endif

}  // namespace
}  // namespace ct
