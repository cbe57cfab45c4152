// The sums' journals: the snapshot format trusts only whole snapshots, the
// writer keeps one whole on the disk, and the recovery brings each sum back
// once, whatever moment of its stop a crash stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "JournalFormat.h"
#include "JournalRecovery.h"
#include "Logbook.h"
#include "SumJournal.h"
#include "SumJournalFormat.h"
#include "SweepSum.h"
#include "TestSupport.h"

namespace ct {
namespace {

using test::LogCapture;
using test::ReadWholeFile;
using test::ScratchFolder;

DeviceSettings SomeSettings() { return test::MakeRecord('R', 500, 1740, 0, 2, 'm', '1'); }

SweepSum SomeSum() {
  SweepSum sum;
  const uint32_t a[] = {0, 1, 2, 3}, b[] = {0, 4, 5}, c[] = {0, 7, 7, 7, 7};
  sum.Add(a, 4);
  sum.Add(b, 3);
  sum.Add(c, 5);
  return sum;  // {0, 12, 14, 10, 7}, reached {3, 3, 3, 2, 1}
}

const char kSumText[] = "0\r\n12\r\n14\r\n10\r\n7\r\n";

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != kLogbookFileName) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> JournalNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& n : Names(folder)) {
    if (n.rfind(".sumjournal-", 0) == 0) names.push_back(n);
  }
  return names;
}

TEST(SumSnapshotTest, OnlyAWholeSnapshotReadsBack) {
  SumSnapshot s;
  s.program = "ct_graph";
  s.pid = 4242;
  s.slot = 1;
  s.settings = "highVoltage=500 channelTicks=1";
  s.product = "a product";
  s.start = "2026-12-19T14:50:27+01:00";
  s.sequence = 7;
  s.sweeps = 3;
  s.counts = {0, 12, 14, 10, 7};
  s.reached = {3, 3, 3, 2, 1};
  for (const bool sealed : {false, true}) {
    SCOPED_TRACE(sealed);
    if (sealed) {
      s.written = "/data/Output/Sum_2 Sat Dec 19 14_50_27 2026.txt";
      s.stop = "2026-12-19T14:51:00+01:00";
      s.end = "trigger removed";  // an end of two words
    }
    const std::string bytes = FormatSumSnapshot(s);
    SumSnapshot back;
    ASSERT_TRUE(ParseSumSnapshot(bytes, back));
    EXPECT_EQ(back.program, s.program);
    EXPECT_EQ(back.pid, s.pid);
    EXPECT_EQ(back.slot, s.slot);
    EXPECT_EQ(back.settings, s.settings);
    EXPECT_EQ(back.product, s.product);
    EXPECT_EQ(back.start, s.start);
    EXPECT_EQ(back.sequence, s.sequence);
    EXPECT_EQ(back.sweeps, s.sweeps);
    EXPECT_EQ(back.counts, s.counts);
    EXPECT_EQ(back.reached, s.reached);
    EXPECT_EQ(back.written, s.written);
    EXPECT_EQ(back.stop, s.stop);
    EXPECT_EQ(back.end, s.end);
    // Every cut a crash can leave, and every byte changed, is no snapshot.
    for (size_t n = 0; n < bytes.size(); ++n) {
      SumSnapshot cut;
      EXPECT_FALSE(ParseSumSnapshot(bytes.substr(0, n), cut)) << "cut at " << n;
      std::string changed = bytes;
      changed[n] = static_cast<char>(changed[n] ^ 0x01);
      EXPECT_FALSE(ParseSumSnapshot(changed, cut)) << "byte " << n;
    }
  }
}

TEST(SumSnapshotTest, JournalNamesReadBack) {
  struct Case {
    const char* name;
    bool ok;
    int slot;
    int half;
  };
  const Case cases[] = {
      {".sumjournal-1-4242-1-a", true, 0, 0},
      {".sumjournal-2-4242-17-b", true, 1, 1},
      {".sumjournal-3-4242-1-a", false, 0, 0},
      {".sumjournal-1-4242-a", false, 0, 0},
      {".sumjournal-1-42x2-1-a", false, 0, 0},
      {".sumjournal-1-4242-1-c", false, 0, 0},
      {".journal-1-4242", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int slot = -1, half = -1;
    std::string pair;
    ASSERT_EQ(ParseSumJournalName(c.name, slot, pair, half), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(slot, c.slot);
    EXPECT_EQ(half, c.half);
    EXPECT_EQ(SumJournalFileName(slot, 4242, std::stoul(std::string(c.name).substr(19)), half), c.name);
  }
  // The reading journals' recovery takes no sum journal for one of its own.
  EXPECT_LT(JournalSlotFromName(".sumjournal-1-4242-1-a"), 0);
}

// A live program's sum journal is left alone; once it has ended without a
// stop, the next start recovers the sum once, with its logbook line.
TEST(SumJournalTest, AnEndedProgramsSumIsRecoveredOnceAndALiveOneIsLeftAlone) {
  ScratchFolder folder;
  LogCapture log;
  {
    SumJournal live("ct_graph", folder.path());
    live.Begin(0, SomeSettings(), 1, "a product", "2026-12-19T14:50:27+01:00");
    live.Update(0, SomeSum());
    live.Drain();
    EXPECT_EQ(JournalNames(folder.path()).size(), 2u);
    EXPECT_TRUE(RecoverJournals(folder.path()).empty());
    EXPECT_EQ(JournalNames(folder.path()).size(), 2u);
  }
  const std::vector<RecoveredReading> recovered = RecoverJournals(folder.path());
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_TRUE(recovered[0].sum);
  EXPECT_EQ(recovered[0].sweeps, 3u);
  EXPECT_EQ(recovered[0].channels, 5u);
  EXPECT_EQ(recovered[0].program, "ct_graph");
  const std::string name = std::filesystem::path(recovered[0].output).filename().string();
  EXPECT_EQ(name.rfind("Sum_1 ", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 14), " recovered.txt");
  EXPECT_EQ(ReadWholeFile(recovered[0].output), kSumText);
  EXPECT_EQ(RecoveryMessage(recovered[0]),
            "Recovered the sum of 3 sweeps (5 channels) of an unfinished reading into '" + recovered[0].output + "'");
  EXPECT_TRUE(JournalNames(folder.path()).empty());
  EXPECT_TRUE(RecoverJournals(folder.path()).empty());
  const LogbookContents book = ReadLogbook(LogbookPathIn(folder.path()));
  ASSERT_EQ(book.entries.size(), 1u);
  EXPECT_EQ(book.entries[0].end, kEndRecovered);
  EXPECT_EQ(book.entries[0].sweeps, "3");
  EXPECT_EQ(book.entries[0].minSweeps, "1");
  EXPECT_EQ(book.entries[0].lines, 5u);
  EXPECT_EQ(book.entries[0].product, "a product");
  EXPECT_EQ(book.entries[0].highVoltage, 500u);
  EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

// A crash at each moment of a stop: after the seal (no file yet), inside
// the file's write (a beginning of it), after the file (no logbook line),
// and after the line. Each time the sum is found in one file only, whole,
// with one logbook line.
TEST(SumJournalTest, AStopCutShortAnywhereLeavesTheSumInOneFileOnce) {
  enum class Cut { AfterSeal, InsideTheFile, AfterTheFile, AfterTheLine };
  for (const Cut cut : {Cut::AfterSeal, Cut::InsideTheFile, Cut::AfterTheFile, Cut::AfterTheLine}) {
    SCOPED_TRACE(static_cast<int>(cut));
    ScratchFolder folder;
    LogCapture log;
    const std::string file = folder.File("Sum_1 Sat Dec 19 14_51_00 2026.txt");
    LogbookEntry line;
    line.file = FileNameOf(file);
    line.firstLine = 1;
    line.lines = 5;
    line.start = "2026-12-19T14:50:27+01:00";
    line.sweeps = "3";
    line.end = kEndStop;
    {
      SumJournal journal("ct_probe", folder.path());
      journal.Begin(0, SomeSettings(), 1, "", line.start);
      journal.Update(0, SomeSum());
      journal.Drain();
      ASSERT_TRUE(journal.Seal(0, SomeSum(), file, "2026-12-19T14:51:00+01:00", kEndStop));
      if (cut == Cut::InsideTheFile) test::WriteWholeFile(file, std::string(kSumText).substr(0, 7));
      if (cut >= Cut::AfterTheFile) test::WriteWholeFile(file, kSumText);
      if (cut == Cut::AfterTheLine) {
        ASSERT_TRUE(LogbookWriter(LogbookPathIn(folder.path())).Append(line));
      }
    }
    const std::vector<RecoveredReading> recovered = RecoverJournals(folder.path());
    const bool inItsFile = cut >= Cut::AfterTheFile;
    EXPECT_EQ(recovered.size(), inItsFile ? 0u : 1u);
    const std::vector<std::string> names = Names(folder.path());
    ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
    EXPECT_EQ(ReadWholeFile(folder.File(names[0])), kSumText);
    EXPECT_EQ(names[0] == FileNameOf(file), inItsFile) << names[0];
    const LogbookContents book = ReadLogbook(LogbookPathIn(folder.path()));
    ASSERT_EQ(book.entries.size(), 1u);
    EXPECT_EQ(book.entries[0].file, names[0]);
    EXPECT_EQ(book.entries[0].end, inItsFile ? kEndStop : kEndRecovered);
    EXPECT_TRUE(RecoverJournals(folder.path()).empty());
  }
}

// Killed inside a snapshot's write: the half it was writing is torn, and
// the other half's snapshot, a second older, comes back.
TEST(SumJournalTest, ATornHalfGivesWayToTheOther) {
  ScratchFolder folder;
  LogCapture log;
  SweepSum older = SomeSum();
  SweepSum newer = older;
  const uint32_t more[] = {0, 100};
  newer.Add(more, 2);
  {
    SumJournal journal("ct_probe", folder.path());
    journal.Begin(1, SomeSettings(), 1, "", "");
    journal.Update(1, older);
    journal.Drain();
    journal.Update(1, newer);
    journal.Drain();
  }
  // Sequence 2, the newer, went to half a; cut it inside its lines.
  const std::vector<std::string> halves = JournalNames(folder.path());
  ASSERT_EQ(halves.size(), 2u);
  const std::string a = folder.File(halves[0]);
  const std::string bytes = ReadWholeFile(a);
  ASSERT_NE(bytes.find("sweeps 4"), std::string::npos);
  std::filesystem::resize_file(a, bytes.size() / 2);
  const std::vector<RecoveredReading> recovered = RecoverJournals(folder.path());
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].sweeps, 3u);
  EXPECT_EQ(ReadWholeFile(recovered[0].output), kSumText);
  EXPECT_TRUE(JournalNames(folder.path()).empty());
}

#ifndef _WIN32
// A disk that stops taking the snapshots (a file size limit here): every
// later write fails, and the half with the last whole snapshot must not be
// the one they try, or a kill then finds no whole snapshot at all.
TEST(SumJournalTest, FailedWritesLeaveTheLastWholeSnapshot) {
  ScratchFolder folder;
  LogCapture log;
  SweepSum bigger = SomeSum();
  const std::vector<uint32_t> many(2000, 4000000000u);
  bigger.Add(many.data(), many.size());
  {
    SumJournal journal("ct_probe", folder.path());
    journal.Begin(0, SomeSettings(), 1, "", "2026-12-19T14:50:27+01:00");
    journal.Update(0, SomeSum());
    journal.Drain();
    std::uintmax_t whole = 0;
    for (const std::string& n : JournalNames(folder.path())) {
      whole = std::max(whole, std::filesystem::file_size(folder.File(n)));
    }
    test::FileSizeLimit limit(whole + 100);
    ASSERT_TRUE(limit.set());
    for (int k = 0; k < 3; ++k) {
      journal.Update(0, bigger);
      journal.Drain();
    }
    EXPECT_EQ(journal.snapshotsWritten(), 1u);
  }  // killed: the journal's files stay
  const std::vector<RecoveredReading> recovered = RecoverJournals(folder.path());
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].sweeps, 3u);
  EXPECT_EQ(ReadWholeFile(recovered[0].output), kSumText);
}
#endif

// A recovery cut short: it had sealed the journal with its recovered file,
// which it had made whole or not at all. The next recovery finishes it
// once: the file whole, one logbook line, no second copy.
TEST(SumJournalTest, ARecoveryCutShortIsFinishedOnceByTheNext) {
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made);
    ScratchFolder folder;
    LogCapture log;
    const std::string file = folder.File("Sum_2 Sat Dec 19 14_51_00 2026 recovered.txt");
    SumSnapshot s;
    s.program = "ct_text";
    s.pid = 77;
    s.slot = 1;
    s.settings = "highVoltage=500 channelTicks=1";
    s.start = "2026-12-19T14:50:27+01:00";
    const SweepSum sum = SomeSum();
    s.sweeps = sum.sweeps();
    s.counts = sum.counts();
    s.reached = sum.reached();
    s.sequence = 5;
    test::WriteWholeFile(folder.File(SumJournalFileName(1, 77, 1, 1)), FormatSumSnapshot(s));
    s.sequence = 6;
    s.written = file;
    s.stop = "2026-12-19T14:51:00+01:00";
    s.end = kEndRecovered;
    test::WriteWholeFile(folder.File(SumJournalFileName(1, 77, 1, 0)), FormatSumSnapshot(s));
    if (made) test::WriteWholeFile(file, kSumText);
    const std::vector<RecoveredReading> recovered = RecoverJournals(folder.path());
    EXPECT_EQ(recovered.size(), made ? 0u : 1u);
    const std::vector<std::string> names = Names(folder.path());
    ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
    EXPECT_EQ(ReadWholeFile(folder.File(names[0])), kSumText);
    const LogbookContents book = ReadLogbook(LogbookPathIn(folder.path()));
    ASSERT_EQ(book.entries.size(), 1u);
    EXPECT_EQ(book.entries[0].file, names[0]);
    EXPECT_EQ(book.entries[0].end, kEndRecovered);
    EXPECT_EQ(book.entries[0].instrument, 2);
    EXPECT_TRUE(RecoverJournals(folder.path()).empty());
    EXPECT_EQ(ReadLogbook(LogbookPathIn(folder.path())).entries.size(), 1u);
  }
}

}  // namespace
}  // namespace ct
