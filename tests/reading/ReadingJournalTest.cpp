#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "OutputFile.h"
#include "PortableTest.h"
#include "FileSystem.h"
#include "JournalFormat.h"
#include "JournalRecovery.h"
#include "Logbook.h"
#include "LockedFile.h"
#include "ReadingJournal.h"
#include "TestSupport.h"

namespace ct {
namespace {

using test::LogCapture;
using test::ReadWholeFile;
using test::ScratchFolder;
using test::WriteWholeFile;

// The output-file text of `channels`, formatted independently.
std::string Lines(const std::vector<uint32_t>& channels) {
  std::string text;
  for (uint32_t c : channels) text += std::to_string(c) + "\r\n";
  return text;
}

DeviceSettings SomeSettings() { return test::MakeRecord(0, 500, 1740, 0, 2, 'm', '0', 0, 0); }

// The files of a folder but its logbook (whose lines the tests read apart).
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != kLogbookFileName) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Another program's open file with the journal lock taken, as a live
// program or a recovery in progress holds it; -1 when the lock is held.
int HoldJournalLock(const std::string& path) {
  const int fd = OpenForReading(path);
  if (fd < 0) return -1;
  if (TryLockFile(fd)) return fd;
  CloseFileHandle(fd);
  return -1;
}

void ReleaseJournalLock(int fd) { CloseFileHandle(fd); }

// The journal files of instrument `slot` in `folder` with their text.
std::vector<std::pair<std::string, std::string>> JournalsOf(const std::string& folder, int slot) {
  std::vector<std::pair<std::string, std::string>> found;
  const std::string prefix = ".journal-" + std::to_string(slot + 1) + "-";
  for (const std::string& name : FilesIn(folder)) {
    if (name.compare(0, prefix.size(), prefix) == 0) {
      found.emplace_back(name, ReadWholeFile(folder + test::kSep + name));
    }
  }
  return found;
}

TEST(ReadingJournalTest, HoldsTheHeaderThenExactlyTheOutputLinesAppendedAsTheyComplete) {
  ScratchFolder folder;
  std::vector<uint32_t> store = {0, 7, 65535, 4294967295u, 12, 3, 100000, 1};
  ReadingJournal journal("ct_graph", folder.path());
  journal.Begin(0, SomeSettings(), 1);
  const std::string path = journal.JournalPath(0);

  std::string earlier;
  for (uint32_t completed : {0u, 2u, 2u, 5u, 8u}) {
    journal.Update(0, store.data(), completed);
    journal.Drain();
    const std::string now = ReadWholeFile(path);
    // Append only: what was there stays, byte for byte.
    EXPECT_EQ(now.compare(0, earlier.size(), earlier), 0) << completed;
    const JournalContents contents = ParseJournal(now);
    EXPECT_TRUE(contents.headerValid);
    EXPECT_FALSE(contents.damaged);
    EXPECT_EQ(contents.channels, completed);
    EXPECT_EQ(now.substr(contents.bodyOffset),
              Lines(std::vector<uint32_t>(store.begin(), store.begin() + completed)));
    earlier = now;
  }
  const JournalContents contents = ParseJournal(earlier);
  EXPECT_EQ(contents.program, "ct_graph");
  EXPECT_EQ(contents.slot, 0);
  EXPECT_NE(contents.settings.find("highVoltage=500"), std::string::npos);
  EXPECT_NE(contents.settings.find("channelTicks=1"), std::string::npos);
  EXPECT_EQ(journal.bytesWritten(), earlier.size());
  EXPECT_NE(path.find(test::kSep + ".journal-1-"), std::string::npos);
}

TEST(ReadingJournalTest, AFullHandOverHoldsChannelsBackInsteadOfDroppingThem) {
  ScratchFolder folder;
  std::vector<uint32_t> store;
  for (uint32_t k = 0; k < 23; ++k) store.push_back(k * 1000 + 1);
  ReadingJournal journal("ct_text", folder.path(), 4);
  journal.Begin(1, SomeSettings(), 5);
  journal.Update(1, store.data(), 10);  // room for 4 only
  EXPECT_EQ(journal.heldBack(), 1u);
  for (uint32_t completed = 10; completed <= 23; ++completed) {
    journal.Drain();
    journal.Update(1, store.data(), completed);
  }
  for (int k = 0; k < 10; ++k) {
    journal.Drain();
    journal.Update(1, store.data(), 23);
  }
  journal.Drain();
  const std::string text = ReadWholeFile(journal.JournalPath(1));
  EXPECT_EQ(text.substr(ParseJournal(text).bodyOffset), Lines(store));
}

TEST(ReadingJournalTest, RemoveEndsTheJournalAndBeginStartsAFreshOne) {
  ScratchFolder folder;
  std::vector<uint32_t> store = {5, 6, 7};
  ReadingJournal journal("ct_graph", folder.path());
  journal.Begin(0, SomeSettings(), 1);
  journal.Update(0, store.data(), 3);
  journal.Remove(0);
  journal.Update(0, store.data(), 3);  // no journal: nothing
  journal.Drain();
  EXPECT_TRUE(FilesIn(folder.path()).empty());

  // A trigger-removed marker: the old journal goes, the next reading starts empty.
  journal.Begin(0, SomeSettings(), 1);
  journal.Update(0, store.data(), 2);
  journal.Remove(0);
  store = {9};
  journal.Begin(0, SomeSettings(), 1);
  journal.Update(0, store.data(), 1);
  journal.Drain();
  EXPECT_EQ(FilesIn(folder.path()).size(), 1u);
  const std::string text = ReadWholeFile(journal.JournalPath(0));
  EXPECT_EQ(text.substr(ParseJournal(text).bodyOffset), "9\r\n");
}

TEST(ReadingJournalTest, AJournalLeftUnderTheSameNameIsNotReplaced) {
  ScratchFolder folder;
  std::vector<uint32_t> store = {8};
  ReadingJournal journal("ct_graph", folder.path());
  // An earlier program with the same pid ended during a reading.
  WriteWholeFile(journal.JournalPath(0), "left behind");
  journal.Begin(0, SomeSettings(), 1);
  journal.Update(0, store.data(), 1);
  journal.Drain();
  EXPECT_EQ(ReadWholeFile(journal.JournalPath(0)), "left behind");
  const std::string text = ReadWholeFile(journal.JournalPath(0) + "-2");
  EXPECT_EQ(text.substr(ParseJournal(text).bodyOffset), "8\r\n");
  EXPECT_EQ(FilesIn(folder.path()).size(), 2u);  // nothing half made is left
}

TEST(ReadingJournalTest, AMissingFolderIsToldOnceAndTheReadingGoesOn) {
  ScratchFolder folder;
  LogCapture log;
  std::vector<uint32_t> store = {1, 2};
  {
    ReadingJournal journal("ct_graph", folder.File("Output"));
    for (int reading = 0; reading < 3; ++reading) {
      journal.Begin(0, SomeSettings(), 1);
      journal.Begin(1, SomeSettings(), 1);
      journal.Update(0, store.data(), 2);
      journal.Drain();
    }
  }
  // The folder the user knows, and where it belongs; not the hidden journal.
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0].first, LogLevel::Error);
  EXPECT_EQ(log.messages[0].second,
            "The Output folder is missing: readings cannot be written until it is made again as '" +
                folder.File("Output") + "'");
}

TEST(ReadingJournalTest, AnEndedProgramsJournalIsRecoveredAndALiveOneIsLeftAlone) {
  ScratchFolder folder;
  LogCapture log;
  std::vector<uint32_t> store = {11, 0, 42};
  std::string path;
  {
    ReadingJournal live("ct_graph", folder.path());
    live.Begin(1, SomeSettings(), 1);
    live.Update(1, store.data(), 3);
    live.Drain();
    path = live.JournalPath(1);
    // Its lock is held: another program must not take it.
    EXPECT_TRUE(RecoverJournals(folder.path()).empty());
    EXPECT_TRUE(std::filesystem::exists(path));
  }  // the program ends without a stop: the journal stays, unlocked

  const std::vector<RecoveredReading> recovered = RecoverJournals(folder.path());
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].journal, path);
  EXPECT_EQ(recovered[0].channels, 3u);
  EXPECT_FALSE(recovered[0].damaged);
  EXPECT_EQ(recovered[0].program, "ct_graph");
  const std::string name = std::filesystem::path(recovered[0].output).filename().string();
  EXPECT_EQ(name.rfind("Output_2 ", 0), 0u) << name;
  EXPECT_EQ(name.size(), std::string("Output_2 ").size() + 24 + std::string(" recovered.txt").size())
      << name;
  EXPECT_EQ(name.substr(name.size() - 14), " recovered.txt");
  EXPECT_EQ(ReadWholeFile(recovered[0].output), Lines(store));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(RecoveryMessage(recovered[0]),
            "Recovered 3 channels of an unfinished reading into '" + recovered[0].output + "'");
  EXPECT_TRUE(RecoverJournals(folder.path()).empty());
  EXPECT_TRUE(log.messages.empty());
}

// A program killed between writing a reading's file and removing its
// journal: the seal names the file, and what the file holds there decides.
// Complete: nothing comes back. Cut off: the cut-off lines are taken back
// out of the file and the whole reading is recovered once. Anything else in
// the file: the reading is recovered, as without a seal.
TEST(ReadingJournalTest, ASealedJournalComesBackOnlyWhenItsFileLacksTheLines) {
  const std::vector<uint32_t> store = {5, 70, 800};
  const std::string lines = Lines(store);
  const std::string before = "1\r\n2\r\n";  // an earlier reading in the same file
  struct Case {
    const char* what;
    std::string fileBefore;  // the output file when the seal was written
    std::string fileAfter;   // the output file at the kill
    bool recovered;
    std::string fileAtEnd;   // the output file after the recovery
  };
  const Case cases[] = {
      {"written whole to a new file", "", lines, false, lines},
      {"appended whole after an earlier reading", before, before + lines, false, before + lines},
      {"appended whole, a later reading after it", before, before + lines + "9\r\n", false,
       before + lines + "9\r\n"},
      {"cut off in a new file", "", lines.substr(0, 5), true, "<none>"},
      {"cut off after an earlier reading", before, before + lines.substr(0, 5), true, before},
      {"not begun", before, before, true, before},
      {"the file gone", before, "<none>", true, "<none>"},
      {"other lines where the seal points", "", "5\r\n71\r\n800\r\n", true, "5\r\n71\r\n800\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const std::string output = folder.File("Output_1 Wed Dec 16 05_40_15 2026.txt");
    if (!c.fileBefore.empty()) WriteWholeFile(output, c.fileBefore);
    {
      ReadingJournal journal("ct_graph", folder.path());
      journal.Begin(0, SomeSettings(), 1);
      ASSERT_TRUE(journal.Seal(0, store.data(), 3, output, c.fileBefore.size()));
    }  // killed before the journal's removal
    if (c.fileAfter == "<none>") {
      std::filesystem::remove(output);
    } else {
      WriteWholeFile(output, c.fileAfter);
    }
    LogCapture log;
    const std::vector<RecoveredReading> recovered = RecoverJournals(folder.path());
    EXPECT_EQ(FilesIn(folder.path()).size(), (c.recovered ? 1u : 0u) + (c.fileAtEnd == "<none>" ? 0u : 1u));
    if (c.fileAtEnd == "<none>") {
      EXPECT_FALSE(std::filesystem::exists(output));
    } else {
      EXPECT_EQ(ReadWholeFile(output), c.fileAtEnd);
    }
    ASSERT_EQ(recovered.size(), c.recovered ? 1u : 0u);
    if (c.recovered) {
      EXPECT_EQ(ReadWholeFile(recovered[0].output), lines);
      EXPECT_FALSE(recovered[0].damaged);
    }
    EXPECT_TRUE(log.messages.empty()) << log.texts()[0];
    // A second start finds nothing more.
    EXPECT_TRUE(RecoverJournals(folder.path()).empty());
    // One logbook line for the reading, wherever its lines are, and only one:
    // the file that holds it, the line it begins at, how it came there.
    const LogbookContents book = ReadLogbook(LogbookPathIn(folder.path()));
    EXPECT_TRUE(book.warnings.empty());
    ASSERT_EQ(book.entries.size(), 1u);
    const LogbookEntry& e = book.entries[0];
    EXPECT_EQ(e.file, FileNameOf(c.recovered ? recovered[0].output : output));
    EXPECT_EQ(e.firstLine, c.recovered ? 1u : 1u + (c.fileBefore.empty() ? 0u : 2u));
    EXPECT_EQ(e.lines, 3u);
    EXPECT_EQ(e.end, c.recovered ? kEndRecovered : kEndStop);
    EXPECT_EQ(e.instrument, 1);
    EXPECT_EQ(e.program, "ct_graph");
  }
}

// A reading stopped with no complete channel has an empty file; killed
// before its journal went, the file stays and nothing is recovered.
TEST(ReadingJournalTest, ASealedJournalWithoutLinesLeavesItsEmptyFile) {
  ScratchFolder folder;
  const std::string output = folder.File("Output_2 Wed Dec 16 05_40_15 2026.txt");
  {
    ReadingJournal journal("ct_graph", folder.path());
    journal.Begin(1, SomeSettings(), 1);
    ASSERT_TRUE(journal.Seal(1, nullptr, 0, output, 0));
    WriteWholeFile(output, "");
  }
  EXPECT_TRUE(RecoverJournals(folder.path()).empty());
  EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{"Output_2 Wed Dec 16 05_40_15 2026.txt"});
  const LogbookContents book = ReadLogbook(LogbookPathIn(folder.path()));
  ASSERT_EQ(book.entries.size(), 1u);
  EXPECT_EQ(book.entries[0].lines, 0u);
  EXPECT_EQ(book.entries[0].instrument, 2);
}

// The recovery seals the journal with its own file before writing it: cut
// short there, the next start finishes it into the same file, once.
TEST(ReadingJournalTest, ARecoveryCutShortIsFinishedOnceByTheNext) {
  ScratchFolder folder;
  const std::string header = JournalHeader("ct_text", 4242, 0, SomeSettings(), 1, "x");
  const std::string lines = Lines({3, 14, 15});
  const std::string recoveredPath = folder.File("Output_1 Wed Dec 16 05_40_15 2026 recovered.txt");
  for (const std::string& cut : {std::string(), lines.substr(0, 4), lines}) {
    SCOPED_TRACE("recovered file at the cut: '" + cut + "'");
    WriteWholeFile(folder.File(".journal-1-4242"), header + lines + JournalSeal(recoveredPath, 0));
    WriteWholeFile(recoveredPath, cut);
    const std::vector<RecoveredReading> recovered = RecoverJournals(folder.path());
    const std::vector<std::string> files = FilesIn(folder.path());
    ASSERT_EQ(files.size(), 1u) << files.back();
    EXPECT_EQ(files[0], std::filesystem::u8path(recoveredPath).filename().u8string());
    EXPECT_EQ(ReadWholeFile(files.size() == 1 ? folder.File(files[0]) : recoveredPath), lines);
    EXPECT_EQ(recovered.size(), cut == lines ? 0u : 1u);
    // Its logbook line once, whether this start or the one cut short wrote it.
    const LogbookContents book = ReadLogbook(LogbookPathIn(folder.path()));
    ASSERT_EQ(book.entries.size(), 1u);
    EXPECT_EQ(book.entries[0].file, files[0]);
    EXPECT_EQ(book.entries[0].end, kEndRecovered);
    std::filesystem::remove(recoveredPath);
    std::filesystem::remove(LogbookPathIn(folder.path()));
  }
}

#ifndef _WIN32
// A journal with a cut-off end whose recovery is cut short: the disk is
// full, then a kill leaves part of the recovered file, as if it had come in
// the middle of the copy. The recovery reports the failure and has cut the
// journal back to its last whole line (or seal) and sealed it with its
// file, so the next start finishes that same file, once, instead of making
// a second copy beside the first. The cut-off end is a channel line, or a
// seal of the stop's own (whose file never got the lines) cut off by a
// crash: the recovery's seal after that half seal would name no file.
class ADamagedJournalsRecoveryCutShort : public ::testing::TestWithParam<bool> {};

TEST_P(ADamagedJournalsRecoveryCutShort, IsFinishedOnce) {
  test::SmallFileSystem fs("64k");
  if (!fs.why().empty()) GTEST_SKIP() << fs.why();
  const std::string header = JournalHeader("ct_text", 4242, 0, SomeSettings(), 1, "x");
  const std::string end = GetParam()
      ? JournalSeal(fs.File("Output_1 Sat Dec 19 15_14_02 2026.txt"), 0) + "written 0 " + fs.File("Output_1 Sat De")
      : std::string("12");
  // The journal ends a few hundred bytes short of a page: its seal then
  // needs no more room on the full disk, the recovered file does.
  std::string lines;
  while (header.size() + lines.size() + end.size() < 2 * 4096 - 400) lines += "7\r\n";
  const std::string journal = fs.File(".journal-1-4242");
  WriteWholeFile(journal, header + lines + end);
  std::time_t lastWrite = 0;
  {
    const int fd = OpenForReading(journal);
    bool linked = true;
    ASSERT_TRUE(LastWrite(fd, lastWrite, linked));
    CloseFileHandle(fd);
  }
  const std::string first = fs.File("Output_1 " + FileTimeStamp(lastWrite) + " recovered.txt");
  fs.Fill();

  {
    LogCapture log;
    std::vector<std::string> failed;
    EXPECT_TRUE(RecoverJournals(fs.folder(), &failed).empty());
    EXPECT_EQ(failed, std::vector<std::string>{journal});
    ASSERT_FALSE(log.errors().empty());
    EXPECT_NE(log.errors()[0].find("No space left on device"), std::string::npos) << log.errors()[0];
  }
  const JournalContents kept = ParseJournal(ReadWholeFile(journal));
  EXPECT_FALSE(kept.damaged);
  EXPECT_EQ(kept.bodyLength, lines.size());
  EXPECT_TRUE(kept.sealed.present);
  EXPECT_EQ(kept.sealed.path, first);

  std::filesystem::remove(fs.File("filler"));
  WriteWholeFile(first, lines.substr(0, 301));  // what the kill left
  const std::vector<RecoveredReading> recovered = RecoverJournals(fs.folder());
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].output, first);
  EXPECT_EQ(FilesIn(fs.folder()), std::vector<std::string>{std::filesystem::u8path(first).filename().u8string()});
  EXPECT_EQ(ReadWholeFile(first), lines);
}

INSTANTIATE_TEST_SUITE_P(ReadingJournalTest, ADamagedJournalsRecoveryCutShort, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("CutOffSeal") : std::string("CutOffLine");
                         });

// A dangling link under the recovered file's name: a look-up calls the name
// free, the exclusive open finds it taken. The recovery takes the next
// name instead of failing at every start.
TEST(ReadingJournalTest, ARecoveredNameHeldByADanglingLinkIsPassedOver) {
  ScratchFolder folder;
  WriteWholeFile(folder.File(".journal-1-101"), JournalHeader("ct_text", 1, 0, SomeSettings(), 1, "x") + "5\r\n");
  std::time_t lastWrite = 0;
  {
    const int fd = OpenForReading(folder.File(".journal-1-101"));
    bool linked = true;
    ASSERT_TRUE(LastWrite(fd, lastWrite, linked));
    CloseFileHandle(fd);
  }
  const std::string base = "Output_1 " + FileTimeStamp(lastWrite) + " recovered";
  std::filesystem::create_symlink(folder.File("nowhere"), folder.File(base + ".txt"));
  LogCapture log;
  const std::vector<RecoveredReading> recovered = RecoverJournals(folder.path());
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].output, folder.File(base + " 2.txt"));
  EXPECT_EQ(ReadWholeFile(recovered[0].output), "5\r\n");
  EXPECT_TRUE(log.messages.empty()) << log.texts()[0];
  EXPECT_FALSE(std::filesystem::exists(folder.File(".journal-1-101")));
}
#endif

TEST(ReadingJournalTest, AnEmptyJournalIsRemovedWithoutARecoveredFile) {
  ScratchFolder folder;
  {
    ReadingJournal journal("ct_text", folder.path());
    journal.Begin(0, SomeSettings(), 1);
    journal.Drain();
  }
  EXPECT_TRUE(RecoverJournals(folder.path()).empty());
  EXPECT_TRUE(FilesIn(folder.path()).empty());
}

TEST(ReadingJournalTest, ARecoveredNameThatIsTakenGetsANumber) {
  ScratchFolder folder;
  const std::string header = JournalHeader("ct_text", 1, 0, SomeSettings(), 1, "x");
  WriteWholeFile(folder.File(".journal-1-101"), header + "1\r\n");
  WriteWholeFile(folder.File(".journal-1-102"), header + "2\r\n");
  std::vector<RecoveredReading> recovered = RecoverJournals(folder.path());
  ASSERT_EQ(recovered.size(), 2u);
  EXPECT_NE(recovered[0].output, recovered[1].output);
  std::string both = ReadWholeFile(recovered[0].output) + ReadWholeFile(recovered[1].output);
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, "\n\n\r\r12");
}

// A journal cut at every byte of its last lines, and with damaged header
// lines: the complete lines before the damage come back, and the damage is
// told.
TEST(ReadingJournalTest, ADamagedJournalGivesUpOnlyTheDamagedPart) {
  const std::string header = JournalHeader("ct_graph", 4242, 0, SomeSettings(), 1, "Wed Dec 16 05_40_15 2026");
  const std::vector<uint32_t> channels = {3, 14, 159, 2653, 58979, 4294967295u, 0};
  const std::string body = Lines(channels);
  const std::string whole = header + body;
  ScratchFolder folder;

  struct Case {
    std::string bytes;
    uint32_t channels;
    bool damaged;
    std::string what;
    std::string recovered;  // the recovered file's text
  };
  std::vector<Case> cases;
  // Every cut from inside the header's last line to the full journal.
  for (size_t cut = header.size() - 12; cut <= whole.size(); ++cut) {
    uint32_t complete = 0;
    size_t lineEnd = header.size();
    for (uint32_t c : channels) {
      const size_t next = lineEnd + std::to_string(c).size() + 2;
      if (next > cut) break;
      lineEnd = next;
      ++complete;
    }
    const bool atLineEnd = cut == lineEnd && cut >= header.size();
    cases.push_back({whole.substr(0, cut), complete, !atLineEnd, "cut at " + std::to_string(cut),
                     Lines(std::vector<uint32_t>(channels.begin(), channels.begin() + complete))});
  }
  cases.push_back({header.substr(0, header.find("pid")) + "pid x\r\n" + header.substr(header.find("slot")) + body,
                   7, true, "unreadable pid", body});
  cases.push_back({"garbage\r\n\r\n" + body, 7, true, "unknown header", body});
  cases.push_back({header + "12\r\n3x\r\n4\r\n", 1, true, "a letter in a line", "12\r\n"});
  cases.push_back({header + "12\r\n4294967296\r\n", 1, true, "a count above 32 bits", "12\r\n"});
  cases.push_back({header + "12\n13\r\n", 0, true, "a line without CR", ""});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JournalContents parsed = ParseJournal(c.bytes);
    EXPECT_EQ(parsed.channels, c.channels);
    EXPECT_EQ(parsed.damaged, c.damaged);

    LogCapture log;
    WriteWholeFile(folder.File(".journal-1-4242"), c.bytes);
    const std::vector<RecoveredReading> recovered = RecoverJournals(folder.path());
    EXPECT_FALSE(std::filesystem::exists(folder.File(".journal-1-4242")));
    if (c.channels == 0 && !c.damaged) {
      EXPECT_TRUE(recovered.empty());
      continue;
    }
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].channels, c.channels);
    EXPECT_EQ(recovered[0].damaged, c.damaged);
    EXPECT_EQ(ReadWholeFile(recovered[0].output), c.recovered);
    EXPECT_EQ(RecoveryMessage(recovered[0]).find("damaged") != std::string::npos, c.damaged);
    EXPECT_TRUE(log.messages.empty());
    std::filesystem::remove(recovered[0].output);
  }
}

// Another program starting at the instant a journal is made may take the
// fresh, empty file: either it still holds the file's lock when the maker
// tries to lock it, or it has removed the file already. The maker goes on
// under another name; the other program recovers nothing from the empty
// file, and the live journal is never taken.
TEST(ReadingJournalTest, AJournalTakenAtItsCreationIsLeftForAnother) {
  enum class Other { HoldsTheLock, HasRecoveredIt };
  for (Other other : {Other::HoldsTheLock, Other::HasRecoveredIt}) {
    SCOPED_TRACE(other == Other::HoldsTheLock ? "holds the lock" : "has recovered it");
    ScratchFolder folder;
    const std::vector<uint32_t> store = {5, 6, 7};
    int held = -1;
    std::vector<RecoveredReading> takenAtCreation;
    {
      ReadingJournal journal("ct_graph", folder.path());
      journal.afterCreate = [&](const std::string& path) {
        if (held >= 0 || !takenAtCreation.empty()) return;
        if (other == Other::HoldsTheLock) {
          held = HoldJournalLock(path);
          ASSERT_GE(held, 0);
        } else {
          takenAtCreation = RecoverJournals(folder.path());
          takenAtCreation.push_back({});  // marks the one time it acted
        }
      };
      journal.Begin(0, SomeSettings(), 1);
      journal.Update(0, store.data(), 3);
      journal.Drain();
      if (held >= 0) {
        ReleaseJournalLock(held);
        EXPECT_TRUE(RecoverJournals(folder.path()).empty());  // the empty file goes, silently
      }
      EXPECT_EQ(takenAtCreation.size(), other == Other::HasRecoveredIt ? 1u : 0u);  // no recovered file
      EXPECT_TRUE(RecoverJournals(folder.path()).empty());  // the live journal is not taken
      const auto journals = JournalsOf(folder.path(), 0);
      ASSERT_EQ(journals.size(), 1u);
      const JournalContents contents = ParseJournal(journals[0].second);
      EXPECT_FALSE(contents.damaged);
      EXPECT_EQ(contents.channels, 3u);
    }
  }
}

#ifndef _WIN32
// As on exFAT, FAT and many SMB mounts given as the data folder: this test
// program's link() fails while asked to, in place of the C library's.
std::atomic<bool> gNoHardLinks{false};
}  // namespace
}  // namespace ct

extern "C" int link(const char* from, const char* to) {
  if (ct::gNoHardLinks) {
    errno = EPERM;
    return -1;
  }
  return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

namespace ct {
namespace {

TEST(ReadingJournalTest, KeepsItsJournalOnAFileSystemWithoutHardLinks) {
  ScratchFolder folder;
  const std::vector<uint32_t> store = {1, 2};
  gNoHardLinks = true;
  ReadingJournal journal("ct_text", folder.path());
  LogCapture log;
  journal.Begin(1, SomeSettings(), 1);
  journal.Update(1, store.data(), 2);
  journal.Drain();
  EXPECT_TRUE(log.messages.empty());
  EXPECT_EQ(ReadWholeFile(journal.JournalPath(1)).substr(
                ParseJournal(ReadWholeFile(journal.JournalPath(1))).bodyOffset),
            "1\r\n2\r\n");
  EXPECT_TRUE(RecoverJournals(folder.path()).empty());
  EXPECT_EQ(FilesIn(folder.path()).size(), 1u);
  gNoHardLinks = false;
}
#endif

// A ".making.journal-..." file left by a program that ended at the instant
// it made a journal goes at the next start; one a live program holds stays.
TEST(ReadingJournalTest, AHalfMadeJournalLeftByACrashIsRemoved) {
  ScratchFolder folder;
  WriteWholeFile(folder.File(".making.journal-1-4242"), "");
  WriteWholeFile(folder.File(".making.journal-2-4243"), "counter-timer reading journal 1\r\n");
  WriteWholeFile(folder.File(".making.journal-1-4244"), "");
  const int held = HoldJournalLock(folder.File(".making.journal-1-4244"));
  ASSERT_GE(held, 0);
  EXPECT_TRUE(RecoverJournals(folder.path()).empty());
  EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{".making.journal-1-4244"});
  ReleaseJournalLock(held);
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A journal of a long reading is recovered in bounded memory: here 96 MB of
// lines with the process's data segment limited to 48 MB more than it uses
// (a sanitizer's shadow memory would not fit such a limit).
TEST(ReadingJournalDeathTest, ALargeJournalIsRecoveredInBoundedMemory) {
  ScratchFolder folder;
  const uint32_t channels = 24u * 1024 * 1024;  // lines of four bytes: 96 MiB
  {
    std::FILE* file = std::fopen(folder.File(".journal-1-4242").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string header = JournalHeader("ct_text", 4242, 0, SomeSettings(), 1, "x");
    std::fwrite(header.data(), 1, header.size(), file);
    std::string lines;
    for (int k = 0; k < 64 * 1024; ++k) lines += "17\r\n";
    for (uint32_t written = 0; written < channels; written += 64 * 1024) {
      ASSERT_EQ(std::fwrite(lines.data(), 1, lines.size(), file), lines.size());
    }
    ASSERT_EQ(std::fclose(file), 0);
  }
  EXPECT_EXIT(
      {
        long dataKb = 0;
        std::FILE* status = std::fopen("/proc/self/status", "r");
        char line[256];
        while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
          std::sscanf(line, "VmData: %ld kB", &dataKb);
        }
        if (status != nullptr) std::fclose(status);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(dataKb + 48 * 1024) * 1024;
        if (dataKb == 0 || setrlimit(RLIMIT_DATA, &limit) != 0) std::_Exit(2);
        const std::vector<RecoveredReading> recovered = RecoverJournals(folder.path());
        const bool whole = recovered.size() == 1 && recovered[0].channels == channels &&
                           !recovered[0].damaged &&
                           std::filesystem::file_size(recovered[0].output) == uint64_t{channels} * 4;
        std::_Exit(whole ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace ct
