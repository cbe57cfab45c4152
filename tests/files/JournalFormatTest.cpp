#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "JournalFormat.h"
#include "TestSupport.h"

namespace ct {
namespace {

DeviceSettings Settings() { return test::MakeRecord(0, 850, 2610, 300, 25, 'm', '1', 0, 0); }

// The header as a reader of the file sees it: every field back, for both
// instruments, and the body begins right after the blank line.
TEST(JournalFormatTest, AHeaderReadsBackWhatWasWritten) {
  for (int slot : {0, 1}) {
    SCOPED_TRACE(slot);
    const std::string header = JournalHeader("ct_graph", 31337, slot, Settings(), 125, "Wed Dec 16 05_40_15 2026");
    const JournalContents c = ParseJournal(header + "7\r\n");
    EXPECT_TRUE(c.headerValid);
    EXPECT_FALSE(c.damaged);
    EXPECT_EQ(c.program, "ct_graph");
    EXPECT_EQ(c.pid, 31337);
    EXPECT_EQ(c.slot, slot);
    EXPECT_EQ(c.started, "Wed Dec 16 05_40_15 2026");
    EXPECT_EQ(c.settings,
              "highVoltage=850 discriminatorLevel=2610 channelCount=300 channelWidth=25 unitLetter=m "
              "triggerMode=1 channelTicks=125");
    EXPECT_EQ(c.bodyOffset, header.size());
    EXPECT_EQ(c.channels, 1u);
  }
}

// A header line missing or unreadable makes the journal damaged, but its
// channel lines still count: recovery keeps them and says so.
TEST(JournalFormatTest, EachBrokenHeaderLineIsDamage) {
  const std::string good = JournalHeader("ct_text", 12, 1, Settings(), 125, "x");
  struct Case {
    std::string from, to, what;
  };
  const Case cases[] = {
      {"counter-timer reading journal 1", "counter-timer reading journal 2", "another format"},
      {"program ct_text\r\n", "", "no program"},
      {"program ct_text", "program ", "an empty program"},
      {"pid 12", "pid -12", "a negative pid"},
      {"pid 12", "pid 99999999999", "a pid too large"},
      {"slot 2", "slot 3", "a third instrument"},
      {"slot 2", "slot 02", "a slot with a leading zero"},
      {"started x\r\n", "", "no start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string header = good;
    const size_t at = header.find(c.from);
    ASSERT_NE(at, std::string::npos);
    header.replace(at, c.from.size(), c.to);
    const JournalContents parsed = ParseJournal(header + "5\r\n6\r\n");
    EXPECT_FALSE(parsed.headerValid);
    EXPECT_TRUE(parsed.damaged);
    EXPECT_EQ(parsed.channels, 2u);
  }
  // Without the blank line nothing after it can be told from the header.
  const JournalContents cut = ParseJournal(good.substr(0, good.size() - 2) + "5\r\n");
  EXPECT_TRUE(cut.damaged);
  EXPECT_EQ(cut.channels, 0u);
}

// Seals follow the lines; the last whole one counts, one cut off by a crash
// does not, and anything else after the lines is damage.
TEST(JournalFormatTest, TheLastWholeSealCounts) {
  const std::string header = JournalHeader("ct_graph", 12, 0, Settings(), 125, "x");
  const std::string a = "/data/Output/Output_1 Wed Dec 16 05_40_15 2026.txt";
  const std::string b = "C:\\VORN\\Counter Timer\\Output\\Output_1.txt";
  struct Case {
    std::string after;
    bool present;
    uint64_t offset;
    std::string path;
    bool damaged;
  };
  const Case cases[] = {
      {"", false, 0, "", false},
      {JournalSeal(a, 0), true, 0, a, false},
      {JournalSeal(a, 0) + JournalSeal(b, 123456789012), true, 123456789012, b, false},
      {JournalSeal(a, 0) + "written 7 " + b, true, 0, a, false},
      {"writ", false, 0, "", false},
      {"written 12\r\n", false, 0, "", true},
      {"written x " + a + "\r\n", false, 0, "", true},
      {JournalSeal(a, 3) + "7\r\n", true, 3, a, true},
      {"wobble\r\n", false, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    const JournalContents parsed = ParseJournal(header + "5\r\n6\r\n" + c.after);
    EXPECT_EQ(parsed.channels, 2u);
    EXPECT_EQ(parsed.bodyLength, 6u);
    EXPECT_EQ(parsed.damaged, c.damaged);
    EXPECT_EQ(parsed.sealed.present, c.present);
    EXPECT_EQ(parsed.sealed.offset, c.offset);
    EXPECT_EQ(parsed.sealed.path, c.path);
  }
}

// What the logbook line needs: the product and the ISO start in the header,
// the stop and the end after the seal. A journal of an older version has
// none of them and is still whole.
TEST(JournalFormatTest, WhatTheLogbookLineNeedsReadsBackAndOldJournalsStayValid) {
  const std::string a = "/data/Output/Output_1.txt";
  const std::string header = JournalHeader("ct_text", 12, 0, Settings(), 125, "x", "VORN: QTX Counter Timer",
                                           "2026-12-19T14:50:27+01:00");
  const JournalContents c =
      ParseJournal(header + "5\r\n" + JournalSeal(a, 9, "2026-12-19T15:00:00+01:00", "trigger removed"));
  EXPECT_TRUE(c.headerValid);
  EXPECT_FALSE(c.damaged);
  EXPECT_EQ(c.product, "VORN: QTX Counter Timer");
  EXPECT_EQ(c.start, "2026-12-19T14:50:27+01:00");
  EXPECT_TRUE(c.sealed.present);
  EXPECT_EQ(c.sealed.offset, 9u);
  EXPECT_EQ(c.sealed.stop, "2026-12-19T15:00:00+01:00");
  EXPECT_EQ(c.sealed.end, "trigger removed");
  // A later seal (the recovery's) has no "ended" line of its own.
  const JournalContents resealed =
      ParseJournal(header + "5\r\n" + JournalSeal(a, 9, "2026-12-19T15:00:00+01:00", "stop") + JournalSeal(a, 0));
  EXPECT_FALSE(resealed.damaged);
  EXPECT_EQ(resealed.sealed.offset, 0u);
  EXPECT_EQ(resealed.sealed.stop, "");
  // Cut off inside the "ended" line: the seal before it still counts.
  const std::string whole = JournalSeal(a, 9, "2026-12-19T15:00:00+01:00", "stop");
  const JournalContents cut = ParseJournal(header + "5\r\n" + whole.substr(0, whole.size() - 8));
  EXPECT_FALSE(cut.damaged);
  EXPECT_TRUE(cut.sealed.present);
  EXPECT_EQ(cut.sealed.stop, "");

  const std::string older =
      "counter-timer reading journal 1\r\nprogram ct_graph\r\npid 7\r\nslot 2\r\n"
      "settings highVoltage=500 discriminatorLevel=1740 channelCount=0 channelWidth=1 unitLetter=s "
      "triggerMode=0 channelTicks=5000\r\nstarted Wed Dec 16 05_40_15 2026\r\n\r\n5\r\n" +
      JournalSeal(a, 0);
  const JournalContents old = ParseJournal(older);
  EXPECT_TRUE(old.headerValid);
  EXPECT_FALSE(old.damaged);
  EXPECT_EQ(old.product, "");
  EXPECT_EQ(old.start, "");
  EXPECT_TRUE(old.sealed.present);
}

TEST(JournalFormatTest, FileNamesSayTheInstrument) {
  EXPECT_EQ(JournalFileName(0, 4242), ".journal-1-4242");
  EXPECT_EQ(JournalFileName(1, 7), ".journal-2-7");
  struct Case {
    const char* name;
    int slot;
    bool leftOver;
  };
  const Case cases[] = {
      {".journal-1-4242", 0, false}, {".journal-2-7-3", 1, false}, {".journal-3-7", -1, false},
      {".journal-", -1, false},      {"journal-1-7", -1, false},   {".making.journal-1-7", -1, true},
      {"Output_1 x.txt", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JournalSlotFromName(c.name), c.slot);
    EXPECT_EQ(IsLeftOverJournalName(c.name), c.leftOver);
  }
}

// Recovery reads a journal in pieces: fed in pieces of any size, the body
// gives the same complete lines, count and damage as read whole.
TEST(JournalFormatTest, TheBodyReadInPiecesGivesWhatTheWholeGives) {
  const std::string header = JournalHeader("ct_graph", 1, 0, DeviceSettings(), 1, "x");
  const std::vector<std::string> bodies = {
      "", "12\r\n", "3\r\n14\r\n4294967295\r\n0\r\n", "12\r\n3x\r\n4\r\n", "12\r\n4294967296\r\n",
      "7\r\n8", "7\r\n8\r", "\r\n", "12345678901\r\n"};
  for (const std::string& body : bodies) {
    const JournalContents whole = ParseJournal(header + body);
    for (size_t piece = 1; piece <= 5; ++piece) {
      SCOPED_TRACE(testing::Message() << "body '" << body << "' in pieces of " << piece);
      JournalBodyScanner scanner;
      size_t good = 0;
      for (size_t at = 0; at < body.size(); at += piece) {
        good += scanner.Feed(body.data() + at, std::min(piece, body.size() - at));
      }
      scanner.Finish();
      EXPECT_EQ(good, whole.bodyLength);
      EXPECT_EQ(scanner.channels(), whole.channels);
      EXPECT_EQ(scanner.damaged(), whole.damaged);
    }
  }
}

}  // namespace
}  // namespace ct
