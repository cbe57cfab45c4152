#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DataFolder.h"
#include "DataFolderFiles.h"
#include "TestSupport.h"
#include "OutputFile.h"
#include "PortableTest.h"


namespace ct {
namespace {

using test::LogCapture;
using test::ReadWholeFile;

TEST(OutputFileTest, TimeStampKeepsTheCtimeLayoutWithoutColons) {
  // The test program runs in UTC.
  const struct {
    std::time_t when;
    const char* stamp;
  } cases[] = {
      {0, "Thu Jan  1 00_00_00 1970"},  // a day below 10 is padded with a blank
      {1781446146, "Sun Jun 14 14_09_06 2026"},
      {951829261, "Tue Feb 29 13_01_01 2000"},
      {4102444799, "Thu Dec 31 23_59_59 2099"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileTimeStamp(c.when), c.stamp);
  }
  const std::string now = FileTimeStamp();
  EXPECT_EQ(now.size(), 24u);
  EXPECT_EQ(now.find(':'), std::string::npos);
}

TEST(OutputFileTest, PathsLieInTheOutputFolder) {
  const std::string stamp = "Sun Jun 14 14_09_06 2026";
  using test::kSep;
  EXPECT_EQ(GraphOutputPath(0, stamp), OutputFolder() + kSep + "Output_1 " + stamp + ".txt");
  EXPECT_EQ(GraphOutputPath(1, stamp), OutputFolder() + kSep + "Output_2 " + stamp + ".txt");
  EXPECT_EQ(TextOutputPath(0), OutputFolder() + kSep + "Output_1.txt");
  EXPECT_EQ(TextOutputPath(1), OutputFolder() + kSep + "Output_2.txt");
}

class AppendChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ClearOutputFolder(); }
  std::string path = OutputFolder() + "/Output_1 test.txt";
};

TEST_F(AppendChannelsTest, WritesOneLinePerChannelAndAppends) {
  const uint32_t totals[] = {0, 7, 4294967295u, 65535};
  ASSERT_TRUE(AppendChannels(path, totals, 0));
  ASSERT_TRUE(std::filesystem::exists(path));  // an empty reading still leaves its file
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  ASSERT_TRUE(AppendChannels(path, totals, 4));
  ASSERT_TRUE(AppendChannels(path, totals, 2));
  EXPECT_EQ(ReadWholeFile(path), "0\r\n7\r\n4294967295\r\n65535\r\n0\r\n7\r\n");
}

TEST_F(AppendChannelsTest, LongTextCrossesChunkBoundariesIntact) {
  // Lines of every length, well past several 64 KiB chunks.
  std::vector<uint32_t> totals(50000);
  std::string expected;
  for (size_t k = 0; k < totals.size(); ++k) {
    totals[k] = static_cast<uint32_t>(k * 2654435761u) >> (k % 32);
    expected += std::to_string(totals[k]) + "\r\n";
  }
  ASSERT_TRUE(AppendChannels(path, totals.data(), static_cast<uint32_t>(totals.size())));
  EXPECT_EQ(ReadWholeFile(path), expected);
}

TEST_F(AppendChannelsTest, FailureIsLoggedOnceWithPathAndReason) {
  const std::string missing = OutputFolder() + "/no such folder/Output_1 x.txt";
  const uint32_t totals[] = {1, 2, 3};
  LogCapture log;
  EXPECT_FALSE(AppendChannels(missing, totals, 3));
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_NE(log.errors()[0].find(missing), std::string::npos) << log.errors()[0];
  EXPECT_NE(log.errors()[0].find("No such file or directory"), std::string::npos) << log.errors()[0];
}

TEST_F(AppendChannelsTest, WriteErrorIsLogged) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::vector<uint32_t> totals(100000, 123456);
  LogCapture log;
  EXPECT_FALSE(AppendChannels("/dev/full", totals.data(), static_cast<uint32_t>(totals.size())));
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_NE(log.errors()[0].find("/dev/full"), std::string::npos) << log.errors()[0];
  EXPECT_NE(log.errors()[0].find("No space left on device"), std::string::npos) << log.errors()[0];
}

// Where the next reading of an appended file begins: counted, then carried
// on from the program's own appends, and counted afresh when the file grew
// or shrank behind its back.
TEST_F(AppendChannelsTest, LineMarkFollowsTheFileItsReadingsGoTo) {
  const uint32_t three[] = {1, 22, 333};
  ASSERT_TRUE(AppendChannels(path, three, 3));
  LineMark mark;
  EXPECT_EQ(mark.LinesBefore(path, 0), 0u);
  EXPECT_EQ(mark.LinesBefore(path, ExistingFileSize(path)), 3u);
  ASSERT_TRUE(AppendChannels(path, three, 2));
  mark.Note(path, ExistingFileSize(path), 5);
  EXPECT_EQ(mark.LinesBefore(path, ExistingFileSize(path)), 5u);
  test::WriteWholeFile(path, ReadWholeFile(path) + "9\r\n");  // another program's line
  EXPECT_EQ(mark.LinesBefore(path, ExistingFileSize(path)), 6u);
  test::WriteWholeFile(path, "7\r\n");  // replaced by an editor
  EXPECT_EQ(mark.LinesBefore(path, ExistingFileSize(path)), 1u);
}

#ifndef _WIN32
// A write that fails part-way, cut in the middle of a line, leaves nothing of
// itself: the file is back at its size before (or gone, when this write made
// it), so that the retry, once there is room, holds the reading once.
struct PartWayCase {
  const char* name;
  bool existing;  // the file holds an earlier reading before this write
};
const PartWayCase kPartWayCases[] = {{"appended to an earlier reading", true}, {"file made by this write", false}};
const std::string kEarlier = "5\r\n6\r\n";

std::vector<uint32_t> EightThousandNineteens() { return std::vector<uint32_t>(8000, 19); }
std::string Lines(const std::vector<uint32_t>& totals) {
  std::string text;
  for (uint32_t t : totals) text += std::to_string(t) + "\r\n";
  return text;
}

TEST_F(AppendChannelsTest, WriteCutByAFileSizeLimitIsTakenBack) {
  const std::vector<uint32_t> totals = EightThousandNineteens();
  for (const PartWayCase& c : kPartWayCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (c.existing) test::WriteWholeFile(path, kEarlier);
    const std::string before = c.existing ? kEarlier : "";
    {
      test::FileSizeLimit limit(before.size() + 20001);  // inside a line of the one chunk
      ASSERT_TRUE(limit.set());
      LogCapture log;
      EXPECT_FALSE(AppendChannels(path, totals.data(), static_cast<uint32_t>(totals.size())));
      ASSERT_EQ(log.errors().size(), 1u) << ::testing::PrintToString(log.texts());
      EXPECT_NE(log.errors()[0].find("File too large"), std::string::npos) << log.errors()[0];
    }
    EXPECT_EQ(std::filesystem::exists(path) ? ReadWholeFile(path) : "<none>", c.existing ? kEarlier : "<none>");
    ASSERT_TRUE(AppendChannels(path, totals.data(), static_cast<uint32_t>(totals.size())));
    EXPECT_EQ(ReadWholeFile(path), before + Lines(totals));
  }
}

// The same on a file system that is full.
TEST_F(AppendChannelsTest, WriteCutByAFullFileSystemIsTakenBack) {
  const std::vector<uint32_t> totals = EightThousandNineteens();  // 32000 bytes
  for (const PartWayCase& c : kPartWayCases) {
    SCOPED_TRACE(c.name);
    test::SmallFileSystem fs("24k");
    if (!fs.why().empty()) GTEST_SKIP() << fs.why();
    const std::string file = fs.folder() + "/Output_1.txt";
    if (c.existing) test::WriteWholeFile(file, kEarlier);
    const std::string before = c.existing ? kEarlier : "";
    {
      LogCapture log;
      EXPECT_FALSE(AppendChannels(file, totals.data(), static_cast<uint32_t>(totals.size())));
      ASSERT_EQ(log.errors().size(), 1u) << ::testing::PrintToString(log.texts());
      EXPECT_NE(log.errors()[0].find("No space left on device"), std::string::npos) << log.errors()[0];
    }
    EXPECT_EQ(std::filesystem::exists(file) ? ReadWholeFile(file) : "<none>", c.existing ? kEarlier : "<none>");
    ASSERT_TRUE(fs.Resize("1m"));
    ASSERT_TRUE(AppendChannels(file, totals.data(), static_cast<uint32_t>(totals.size())));
    EXPECT_EQ(ReadWholeFile(file), before + Lines(totals));
  }
}
#endif

}  // namespace
}  // namespace ct
