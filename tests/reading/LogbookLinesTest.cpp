// The logbook lines of the readings the reading core writes: one for each
// file a reading went to, with where it stands in an appended file and the
// record it ran with; a logbook that cannot be written holds no reading up
// and loses no line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QuietReadingView.h"
#include "DataFolder.h"
#include "DataFolderFiles.h"
#include "DeadTimes.h"
#include "FileSystem.h"
#include "JournalFormat.h"
#include "JournalRecovery.h"
#include "Logbook.h"
#include "OutputFile.h"
#include "ReadingJournal.h"
#include "Recorder.h"
#include "ScriptedInstrument.h"
#include "TestSupport.h"

namespace ct {
namespace {

using test::ReadWholeFile;
using test::ScriptedInstrument;

// ct_probe record's reading, appending to one file per instrument as ct_text does.
class AppendingRecorder : public Recorder {
 public:
  using Recorder::Recorder;

 protected:
  std::string OutputPath(int slot, const std::string&) const override { return TextOutputPath(slot); }
};

// Journals in the Output folder: none when a logbook's lines are all in.
std::vector<std::string> Journals() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(OutputFolder()))) {
    const std::string name = entry.path().filename().u8string();
    if (JournalSlotFromName(name) >= 0) names.push_back(name);
  }
  return names;
}

class LogbookLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ClearOutputFolder();
    // 900 V, level 1740, 3 channels of 0.4 ms (2 ticks), untriggered.
    test::WriteWholeFile(SettingsFilePath(0), "S 0900 1740 00003 0004 m 0 0 0\r\n");
    test::WriteWholeFile(SettingsFilePath(1), "S 0900 1740 00003 0004 m 0 0 0\r\n");
  }
  void TearDown() override { Detach(); }

  void Attach(int count) {
    Detach();
    scripted.clear();
    for (int i = 0; i < count; ++i) scripted.push_back(std::make_shared<ScriptedInstrument>());
    link = std::make_unique<DeviceLink>(std::make_unique<test::ScriptedBackend>(scripted));
    link->FindDevices();
    journal = std::make_unique<ReadingJournal>("ct_probe", OutputFolder());
    recorder = std::make_unique<AppendingRecorder>(*link, view, RecordPlan{}, 1000, journal.get());
    recorder->KeepLogbook("ct_probe");
  }
  void Detach() {
    recorder.reset();
    journal.reset();
    if (link) link->ReleaseDevices();
    link.reset();
  }
  // One reading: the replies of each instrument's G, then the end.
  void Read(const std::vector<std::vector<uint16_t>>& replies) {
    for (size_t d = 0; d < scripted.size(); ++d) scripted[d]->replies = {replies[d]};
    ASSERT_TRUE(recorder->Start());
    recorder->Poll();
    recorder->Finish();
    journal->Drain();  // the journal's removal is the writer thread's
  }

  std::vector<std::shared_ptr<ScriptedInstrument>> scripted;
  std::unique_ptr<DeviceLink> link;
  std::unique_ptr<ReadingJournal> journal;
  test::QuietReadingView view;
  std::unique_ptr<AppendingRecorder> recorder;
};

// Three readings appended to the same files: each has its line, its first
// line the one after the reading before it, its lines and ticks as folded
// (8 ticks of 2 are 4 channels; 5 ticks are 2 channels and 1 tick), the
// record it ran with and how it ended.
TEST_F(LogbookLinesTest, EachReadingAppendedHasItsLineWhereItStands) {
  Attach(2);
  Read({{1, 2, 3, 4, 5, 6, 7, 8}, {1, 1, 1, 1, 1}});  // the first passes 3 channels: both end
  Read({{1, 1}, {2, 2}});                             // 1 channel each, then the signal's end
  Read({{9, 9, 9, 9, 9, 9, 9, 9}, {}});
  const LogbookContents book = ReadLogbook(LogbookPath());
  EXPECT_TRUE(book.warnings.empty());
  struct Expected {
    const char* file;
    uint64_t first, lines, ticks;
    int instrument;
    const char* end;
  };
  const Expected expected[] = {
      {"Output_1.txt", 1, 4, 8, 1, kEndChannels},  {"Output_2.txt", 1, 2, 5, 2, kEndChannels},
      {"Output_1.txt", 5, 1, 2, 1, kEndSignal},    {"Output_2.txt", 3, 1, 2, 2, kEndSignal},
      {"Output_1.txt", 6, 4, 8, 1, kEndChannels},  {"Output_2.txt", 4, 0, 0, 2, kEndChannels},
  };
  ASSERT_EQ(book.entries.size(), std::size(expected));
  for (size_t k = 0; k < book.entries.size(); ++k) {
    SCOPED_TRACE(k);
    const LogbookEntry& e = book.entries[k];
    EXPECT_EQ(e.file, expected[k].file);
    EXPECT_EQ(e.firstLine, expected[k].first);
    EXPECT_EQ(e.lines, expected[k].lines);
    EXPECT_EQ(e.ticks, expected[k].ticks);
    EXPECT_EQ(e.instrument, expected[k].instrument);
    EXPECT_EQ(e.end, expected[k].end);
    EXPECT_EQ(e.program, "ct_probe");
    EXPECT_EQ(e.product, "VORN: QTX Counter Timer");
    EXPECT_EQ(e.width, 4u);
    EXPECT_EQ(e.unit, "m");
    EXPECT_EQ(e.ticksPerChannel, 2u);
    EXPECT_EQ(e.channelCount, 3u);
    EXPECT_EQ(e.highVoltage, 900u);
    EXPECT_EQ(e.discriminator, 1740u);
    EXPECT_EQ(e.triggerMode, "0");
    EXPECT_EQ(e.start.size(), 25u) << e.start;
    EXPECT_GE(e.stop, e.start);
  }
  // Where each line says, the file holds exactly its reading's lines.
  EXPECT_EQ(ReadWholeFile(TextOutputPath(0)), "3\r\n7\r\n11\r\n15\r\n2\r\n18\r\n18\r\n18\r\n18\r\n");
  EXPECT_TRUE(Journals().empty());
}

// Each line carries its instrument's dead time as "Dead times.txt" held it
// when the reading started: empty for one that has none, and a value kept
// later belongs to the readings after it.
TEST_F(LogbookLinesTest, EachLineHoldsTheDeadTimeKeptAtItsStart) {
  RemoveFile(DeadTimesPath());
  ASSERT_TRUE(SaveDeadTime(DeadTimesPath(), 0, 0.00025));
  Attach(2);
  Read({{1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}});
  ASSERT_TRUE(SaveDeadTime(DeadTimesPath(), 1, 0.0001));
  Read({{1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}});
  RemoveFile(DeadTimesPath());
  const LogbookContents book = ReadLogbook(LogbookPath());
  ASSERT_EQ(book.entries.size(), 4u);
  const char* expected[] = {"0.00025", "", "0.00025", "0.0001"};
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(book.entries[k].deadTime, expected[k]) << k;
}

// A logbook that cannot be written: the output file is written all the
// same, the failure told once, the reading's journal kept (sealed) in case
// the program ends first; the next line that can be written brings the
// missing one with it, and the kept journal goes.
TEST_F(LogbookLinesTest, AnUnwritableLogbookLosesNoLineAndHoldsNoReadingUp) {
  std::filesystem::create_directory(std::filesystem::u8path(LogbookPath()));  // no file can be opened there
  Attach(1);
  {
    test::LogCapture log;
    Read({{1, 2, 3, 4, 5, 6, 7, 8}});
    ASSERT_EQ(log.errors().size(), 1u) << ::testing::PrintToString(log.texts());
    EXPECT_NE(log.errors()[0].find(LogbookPath()), std::string::npos) << log.errors()[0];
  }
  EXPECT_EQ(ReadWholeFile(TextOutputPath(0)), "3\r\n7\r\n11\r\n15\r\n");
  EXPECT_EQ(Journals().size(), 1u);
  EXPECT_EQ(recorder->logbook()->pending(), 1u);

  std::filesystem::remove(std::filesystem::u8path(LogbookPath()));
  Read({{1, 1}});
  const LogbookContents book = ReadLogbook(LogbookPath());
  ASSERT_EQ(book.entries.size(), 2u);
  EXPECT_EQ(book.entries[0].firstLine, 1u);
  EXPECT_EQ(book.entries[0].lines, 4u);
  EXPECT_EQ(book.entries[1].firstLine, 5u);
  EXPECT_TRUE(Journals().empty());
  // The next start's recovery finds nothing to add.
  Detach();
  EXPECT_TRUE(RecoverJournals(OutputFolder()).empty());
  EXPECT_EQ(ReadLogbook(LogbookPath()).entries.size(), 2u);
}

// The same, but the program ends before the logbook can be written again:
// the next start's recovery writes the line from the kept journal, once,
// and brings no count back a second time.
TEST_F(LogbookLinesTest, AKeptJournalGivesItsLineToTheNextStartOnce) {
  std::filesystem::create_directory(std::filesystem::u8path(LogbookPath()));
  Attach(1);
  {
    test::LogCapture log;
    Read({{1, 2, 3, 4, 5, 6, 7, 8}});
  }
  Detach();  // ended with the line still pending
  std::filesystem::remove(std::filesystem::u8path(LogbookPath()));
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    EXPECT_TRUE(RecoverJournals(OutputFolder()).empty());
    const LogbookContents book = ReadLogbook(LogbookPath());
    ASSERT_EQ(book.entries.size(), 1u);
    EXPECT_EQ(book.entries[0].file, "Output_1.txt");
    EXPECT_EQ(book.entries[0].lines, 4u);
    EXPECT_EQ(book.entries[0].end, kEndChannels);
    EXPECT_EQ(book.entries[0].product, "VORN: QTX Counter Timer");
    EXPECT_EQ(book.entries[0].highVoltage, 900u);
    EXPECT_TRUE(Journals().empty());
  }
  EXPECT_EQ(ReadWholeFile(TextOutputPath(0)), "3\r\n7\r\n11\r\n15\r\n");
}

// Killed after the logbook line and before the journal's removal: the
// recovery finds the line (same file, first line and start) and adds none.
TEST(LogbookRecoveryTest, KilledAfterItsLineTheRecoveryAddsNoSecond) {
  test::ClearOutputFolder();
  const std::string start = "2026-12-19T14:50:27+01:00";
  const uint32_t store[] = {5, 6};
  const std::string earlier = "1\r\n2\r\n3\r\n";
  test::WriteWholeFile(TextOutputPath(0), earlier);
  {
    ReadingJournal journal("ct_text", OutputFolder());
    journal.Begin(0, test::MakeRecord('R', 500, 1740, 0, 1, 's', '0', 0, 0), 5000, "VORN: QTX Counter Timer", start);
    ASSERT_TRUE(journal.Seal(0, store, 2, TextOutputPath(0), earlier.size(), "2026-12-19T14:52:27+01:00", kEndStop));
    ASSERT_TRUE(AppendChannels(TextOutputPath(0), store, 2));
    LogbookEntry e;
    e.file = "Output_1.txt";
    e.firstLine = 4;
    e.lines = 2;
    e.start = start;
    ASSERT_TRUE(LogbookWriter(LogbookPath()).Append(e));
  }  // killed: the journal stays
  EXPECT_EQ(Journals().size(), 1u);
  EXPECT_TRUE(RecoverJournals(OutputFolder()).empty());
  EXPECT_TRUE(Journals().empty());
  EXPECT_EQ(ReadLogbook(LogbookPath()).entries.size(), 1u);
  EXPECT_EQ(ReadWholeFile(TextOutputPath(0)), earlier + "5\r\n6\r\n");
}

}  // namespace
}  // namespace ct
