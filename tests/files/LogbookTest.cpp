#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DataFolder.h"
#include "DataFolderFiles.h"
#include "Logbook.h"
#include "PortableTest.h"
#include "TestSupport.h"

namespace ct {
namespace {

using test::LogCapture;
using test::ReadWholeFile;

LogbookEntry SampleEntry(const std::string& file = "Output_1 Sat Dec 19 14_50_27 2026.txt", uint64_t first = 1) {
  LogbookEntry e;
  e.file = file;
  e.firstLine = first;
  e.lines = 120;
  e.instrument = 1;
  e.product = "VORN: QTX Counter Timer";
  e.program = "ct_graph";
  e.start = "2026-12-19T14:48:27+01:00";
  e.stop = "2026-12-19T14:50:27+01:00";
  e.ticks = 600123;
  e.width = 1;
  e.unit = "s";
  e.ticksPerChannel = 5000;
  e.channelCount = 120;
  e.highVoltage = 500;
  e.discriminator = 1740;
  e.triggerMode = "0";
  e.end = kEndChannels;
  e.version = "1.2.3";
  return e;
}

const std::string kHeader =
    "file,first_line,lines,instrument,product,program,start,stop,ticks,width,unit,ticks_per_channel,"
    "channel_count,high_voltage,discriminator,trigger_mode,end,version,sweeps,min_sweeps\r\n";

// The line a spreadsheet reads: every column in its place, a field quoted
// exactly when RFC 4180 asks for it.
TEST(LogbookFormatTest, LineAndHeaderAsWritten) {
  EXPECT_EQ(LogbookHeaderLine(), kHeader);
  EXPECT_EQ(FormatLogbookLine(SampleEntry()),
            "Output_1 Sat Dec 19 14_50_27 2026.txt,1,120,1,VORN: QTX Counter Timer,ct_graph,"
            "2026-12-19T14:48:27+01:00,2026-12-19T14:50:27+01:00,600123,1,s,5000,120,500,1740,0,channels,1.2.3,,\r\n");
  // A sum's line: its sweeps and the fewest that reached a channel at the end.
  LogbookEntry sum = SampleEntry("Sum_1 Sat Dec 19 14_50_27 2026.txt");
  sum.sweeps = "200";
  sum.minSweeps = "198";
  const std::string line = FormatLogbookLine(sum);
  const std::string tail = ",channels,1.2.3,200,198\r\n";
  ASSERT_GT(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
  struct Case {
    const char* text;
    const char* field;
  };
  const Case cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"a,b.txt", "\"a,b.txt\""},
      {"say \"hi\".txt", "\"say \"\"hi\"\".txt\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

// Whatever the writer writes, the parser gives back, names that need quoting too.
TEST(LogbookParseTest, RoundTripsEveryField) {
  std::vector<LogbookEntry> written = {SampleEntry(), SampleEntry("Output_1.txt", 121),
                                       SampleEntry("odd, \"quoted\"\r\nname.txt", 7)};
  written[1].product = "";
  written[1].end = kEndUnansweredStop;
  written[2].sweeps = "36000";
  written[2].minSweeps = "0";
  std::string bytes = LogbookHeaderLine();
  for (const LogbookEntry& e : written) bytes += FormatLogbookLine(e);
  const LogbookContents read = ParseLogbook(bytes);
  EXPECT_TRUE(read.warnings.empty()) << ::testing::PrintToString(read.warnings);
  ASSERT_EQ(read.entries.size(), written.size());
  for (size_t k = 0; k < written.size(); ++k) {
    EXPECT_EQ(FormatLogbookLine(read.entries[k]), FormatLogbookLine(written[k]));
  }
}

// A file that is damaged, edited or older is read as far as it can be: each
// bad line skipped with a warning naming its line, every good one kept.
TEST(LogbookParseTest, DamagedEditedAndOlderFilesAreReadAsFarAsTheyCanBe) {
  const std::string good = FormatLogbookLine(SampleEntry());
  struct Case {
    const char* name;
    std::string bytes;
    size_t entries;
    std::vector<std::string> warnings;  // the start of each warning
  };
  const Case cases[] = {
      {"empty", "", 0, {}},
      {"header only", kHeader, 0, {}},
      {"LF line ends of an editor, a blank line", "file,first_line,lines\nA.txt,1,5\n\nB.txt,6,5", 2, {}},
      {"an older header: fewer columns, found by name", "lines,file,first_line,width\r\n5,A.txt,1,2\r\n", 1, {}},
      {"no header", good + good, 0, {"line 1:", "line 2:"}},
      {"a field count that differs", kHeader + good + "A.txt,1,5\r\n" + good, 2, {"line 3:"}},
      {"a stray quote", kHeader + "A\"b.txt,1,5\r\n" + good, 1, {"line 2:"}},
      {"a quote never closed takes only its own line", kHeader + "\"A.txt,1,5\r\n" + good, 1, {"line 2:"}},
      {"text after a closing quote", kHeader + "\"A\"x,1,5\r\n" + good, 1, {"line 2:"}},
      {"numbers that do not read", kHeader + good + "A.txt,one,5" + good.substr(good.find(",120,") + 4), 1,
       {"line 3:"}},
      {"a line cut off by a crash", kHeader + good + good.substr(0, 30), 1, {"line 3:"}},
      {"a newer header after older lines", "file,first_line,lines\r\nA.txt,1,5\r\n" + kHeader + good, 2, {}},
      {"binary junk", std::string("\0\xff\"\r\r\n,,\"\"\r\n", 12) + kHeader + good, 1, {"line 1:", "line 2:"}},
      {"saved by a spreadsheet with a byte-order mark", "\xEF\xBB\xBF" + kHeader + good, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LogbookContents read = ParseLogbook(c.bytes);
    EXPECT_EQ(read.entries.size(), c.entries);
    ASSERT_EQ(read.warnings.size(), c.warnings.size()) << ::testing::PrintToString(read.warnings);
    for (size_t k = 0; k < c.warnings.size(); ++k) {
      EXPECT_EQ(read.warnings[k].rfind(c.warnings[k], 0), 0u) << read.warnings[k];
    }
  }
  // The older header's columns land where their names say.
  const LogbookContents older = ParseLogbook("lines,file,first_line,width\r\n5,A.txt,1,2\r\n");
  ASSERT_EQ(older.entries.size(), 1u);
  EXPECT_EQ(older.entries[0].file, "A.txt");
  EXPECT_EQ(older.entries[0].lines, 5u);
  EXPECT_EQ(older.entries[0].width, 2u);
  EXPECT_EQ(older.entries[0].ticksPerChannel, 0u);
  // A line of the version before the sums: its header has no sweeps, and it is no sum.
  const std::string before =
      "file,first_line,lines,instrument,product,program,start,stop,ticks,width,unit,ticks_per_channel,"
      "channel_count,high_voltage,discriminator,trigger_mode,end,version\r\n"
      "A.txt,1,5,1,,ct_text,,,25,1,s,5000,0,500,1740,0,stop,0.1.0\r\n";
  const LogbookContents old = ParseLogbook(before);
  ASSERT_EQ(old.entries.size(), 1u);
  EXPECT_TRUE(old.warnings.empty());
  EXPECT_EQ(old.entries[0].end, "stop");
  EXPECT_EQ(old.entries[0].sweeps, "");
  EXPECT_EQ(old.entries[0].minSweeps, "");
}

class LogbookWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ClearOutputFolder(); }
  std::string path = LogbookPath();
};

// ct_text's Output_1.txt moved away and begun again: the logbook's lines of
// the old file no longer describe the new one, whose first reading starts
// at line 1 again. Only the readings the file holds now are its own.
TEST_F(LogbookWriterTest, ReadingsOfAFileBegunAgainAreOnlyTheNewOnes) {
  LogbookWriter writer(path);
  const std::string file = "Output_1.txt";
  for (const uint64_t first : {1, 121, 241, 1, 121, 301}) ASSERT_TRUE(writer.Append(SampleEntry(file, first)));
  ASSERT_TRUE(writer.Append(SampleEntry("Output_2.txt", 1)));
  std::vector<std::string> warnings;
  const std::vector<LogbookEntry> mine = LogbookReadingsOf(OutputFolder() + test::kSep + file, warnings);
  // 301 after a gap (a write that left no line) is still this file's.
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_EQ(mine[0].firstLine, 1u);
  EXPECT_EQ(mine[1].firstLine, 121u);
  EXPECT_EQ(mine[2].firstLine, 301u);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(LogbookWriterTest, HeaderOnceThenOneLinePerAppend) {
  LogbookWriter writer(path);
  ASSERT_TRUE(writer.Append(SampleEntry()));
  ASSERT_TRUE(writer.Append(SampleEntry("Output_1.txt")));
  EXPECT_EQ(ReadWholeFile(path), kHeader + FormatLogbookLine(SampleEntry()) +
                                     FormatLogbookLine(SampleEntry("Output_1.txt")));
  // Another writer (the next program) appends without a second header.
  LogbookWriter next(path);
  ASSERT_TRUE(next.Append(SampleEntry("Output_2.txt")));
  EXPECT_EQ(ParseLogbook(ReadWholeFile(path)).entries.size(), 3u);
  EXPECT_EQ(ReadWholeFile(path).find(kHeader, 1), std::string::npos);
}

// An older or edited logbook keeps its lines; ours follow our header, and a
// last line left without its end is ended first.
TEST_F(LogbookWriterTest, AnotherHeaderGetsOursBeforeOurLines) {
  test::WriteWholeFile(path, "file,first_line,lines\r\nA.txt,1,5");
  LogbookWriter writer(path);
  ASSERT_TRUE(writer.Append(SampleEntry()));
  ASSERT_TRUE(writer.Append(SampleEntry("B.txt")));
  EXPECT_EQ(ReadWholeFile(path), "file,first_line,lines\r\nA.txt,1,5\r\n" + kHeader +
                                     FormatLogbookLine(SampleEntry()) + FormatLogbookLine(SampleEntry("B.txt")));
  const LogbookContents read = ReadLogbook(path);
  EXPECT_TRUE(read.warnings.empty());
  EXPECT_EQ(read.entries.size(), 3u);
}

TEST_F(LogbookWriterTest, AppendOnceNeverWritesALineTwice) {
  LogbookWriter writer(path);
  ASSERT_TRUE(writer.AppendOnce(SampleEntry()));
  ASSERT_TRUE(writer.AppendOnce(SampleEntry()));
  LogbookEntry later = SampleEntry();
  later.firstLine = 121;  // the next reading appended to the same file
  ASSERT_TRUE(writer.AppendOnce(later));
  EXPECT_EQ(ReadLogbook(path).entries.size(), 2u);
}

// A logbook that cannot be written: told once, the lines kept, and the next
// append that succeeds writes the missing ones before its own, each once.
TEST_F(LogbookWriterTest, UnwritableLogbookKeepsItsLinesForTheNextAppend) {
  std::filesystem::create_directory(path);  // a folder where the file belongs: no open succeeds
  LogbookWriter writer(path);
  {
    LogCapture log;
    EXPECT_FALSE(writer.Append(SampleEntry("A.txt")));
    EXPECT_FALSE(writer.Append(SampleEntry("B.txt")));
    ASSERT_EQ(log.errors().size(), 1u) << ::testing::PrintToString(log.texts());
    EXPECT_NE(log.errors()[0].find(path), std::string::npos) << log.errors()[0];
  }
  EXPECT_EQ(writer.pending(), 2u);
  std::filesystem::remove(path);
  // Meanwhile another program's recovery brought A's line in.
  LogbookWriter other(path);
  ASSERT_TRUE(other.Append(SampleEntry("A.txt")));
  ASSERT_TRUE(writer.Append(SampleEntry("C.txt")));
  EXPECT_EQ(writer.pending(), 0u);
  std::vector<std::string> files;
  for (const LogbookEntry& e : ReadLogbook(path).entries) files.push_back(e.file);
  EXPECT_EQ(files, (std::vector<std::string>{"A.txt", "B.txt", "C.txt"}));
}

#ifndef _WIN32
// A full disk cuts the write part-way: what it wrote is taken back, so that
// the retry once there is room gives each line once.
TEST_F(LogbookWriterTest, WriteCutByAFullFileSystemIsTakenBack) {
  test::SmallFileSystem fs("64k");
  if (!fs.why().empty()) GTEST_SKIP() << fs.why();
  const std::string file = fs.File(kLogbookFileName);
  LogbookWriter writer(file);
  ASSERT_TRUE(writer.Append(SampleEntry("A.txt")));
  const std::string before = ReadWholeFile(file);
  fs.Fill();
  LogbookEntry big = SampleEntry("B.txt");
  big.product.assign(9000, 'p');  // more than the slack of the file's last page
  {
    LogCapture log;
    EXPECT_FALSE(writer.Append(big));
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("No space left on device"), std::string::npos) << log.errors()[0];
  }
  EXPECT_EQ(ReadWholeFile(file), before);
  std::filesystem::remove(fs.File("filler"));
  ASSERT_TRUE(writer.Append(SampleEntry("C.txt")));
  EXPECT_EQ(ReadWholeFile(file), before + FormatLogbookLine(big) +
                                     FormatLogbookLine(SampleEntry("C.txt")));
}
#endif

}  // namespace
}  // namespace ct
