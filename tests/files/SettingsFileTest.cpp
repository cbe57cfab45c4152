/*
 * Checks how a device settings record is read from a 694-byte text file and written back without
 * disturbing that file's comments and layout. Reading parses the text into a record and keeps the
 * bytes as a template; saving formats the record as a fixed run of characters and pours them over
 * the template's value characters. A save therefore depends on an earlier read through the same
 * SettingsFiles object, and takes its layout from the last one that succeeded. The first tests
 * exercise parsing, formatting and pouring in memory, the later ones go through real files in a
 * scratch folder and check the logged messages.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SettingsFile.h"
#include "TestSupport.h"

namespace ct {
namespace {

using test::LogCapture;
using test::ReadWholeFile;
using test::ScratchFolder;
using test::WriteWholeFile;

// The defaults are the digit '0', as a full file spells them. A record parsed from a file that
// ends early holds the zero byte there instead, so such a case must pass 0 explicitly.
DeviceSettings Record(char command, uint16_t hv, uint16_t level, uint16_t count, uint16_t width,
                      char unit, char trigger = '0', char r1 = '0', char r2 = '0') {
  return test::MakeRecord(command, hv, level, count, width, unit, trigger, r1, r2);
}

DeviceSettings Parse(const std::string& text) {
  return ParseSettings(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string SamplePath(const char* name) { return std::string(CT_SAMPLE_DATA_DIR) + "/" + name; }

// Pads `text` to a 694-byte settings file inside a trailing comment.
std::string AsFile(std::string text) {
  // The semicolon opens a comment, so the blanks added next are not parsed as values.
  text += ";";
  // Text longer than the file size would be cut here, so callers have to stay below 694 bytes.
  text.resize(kSettingsFileSize, ' ');
  return text;
}

// Google Test builds a new fixture for each test, so the template starts unread and no failure has
// been reported yet. The refused first save and the message counts rely on this.
class SettingsFileTest : public ::testing::Test {
 protected:
  ScratchFolder folder;
  LogCapture log;
  SettingsFiles io;  // this test's own template and failure memory
  IOFile file;
};

// Blanks, tabs, carriage returns, ':' and '/' end a group, while '.', '-', ',' and a bare line
// feed are dropped and the characters around them join: "05.00" and "05\n00" both read as 500. A
// ';' ends the group too and hides everything up to the next line feed, which is why "H;S\r\n0500"
// gives H and 500 rather than one group.
TEST(SettingsParse, GroupsCommentsAndSeparators) {
  const DeviceSettings h = Record('H', 500, 1740, 100, 1, 's');
  // Numbers are reduced modulo 65536, so 99999 becomes 99999 - 65536 = 34463, and reading stops at
  // the first letter, so "05x0" is 5. Groups that are absent leave their fields zero.
  const struct {
    const char* name;
    std::string text;
    DeviceSettings expected;
  } cases[] = {
      {"spaces", "H 0500 1740 00100 0001 s 0 0 0\r\n", h},
      {"one group per line", "H\r\n0500\r\n1740\r\n00100\r\n0001\r\ns\r\n0\r\n0\r\n0\r\n", h},
      {"other separators", "\t/H:0500/1740\t\t00100  0001 s:0/0 0", h},
      {"split by '.' and '-'", "H 05.00 17-40 00,100 0001 s 0 0 0", h},
      {"comments never read", "; R 9999 x\r\nH 0500 ;S 1\r\n1740 00100 0001 s 0 0 0 ;9", h},
      {"';' right after a value", "H;S\r\n0500;1\r\n1740 00100 0001 s 0 0 0", h},
      {"bare line feed joins", "H 05\n00 1740 00100 0001 s 0 0 0\r\n", h},
      {"comment to end of data", "H 0500 1740 00100 0001 s 0 0 0 ; no line feed", h},
      {"short file", "R 0750", Record('R', 750, 0, 0, 0, 0, 0, 0, 0)},
      {"empty", "", DeviceSettings{}},
      {"numbers stop at a letter", "H 05x0 1740 00100 0001 s 0 0 0", Record('H', 5, 1740, 100, 1, 's')},
      {"kept to 16 bits", "H 0500 1740 99999 0001 s 0 0 0", Record('H', 500, 1740, 34463, 1, 's')},
      {"other letters", "R 1200 5000 00000 0002 m 1 a Z", Record('R', 1200, 5000, 0, 2, 'm', '1', 'a', 'Z')},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text), c.expected) << c.name;
}

TEST(SettingsParse, TooManyValueCharactersStayInsideTheTokenText) {
  // Nothing here has a defined record; it must simply not write past 31 positions.
  const std::string longRun(5000, '7');
  // The command letter is the first character of the first group, however long that group is.
  EXPECT_EQ(Parse(longRun).commandLetter, '7');
  std::string manyGroups;
  for (int i = 0; i < 500; ++i) manyGroups += "12 ";
  EXPECT_EQ(Parse(manyGroups).commandLetter, '1');
  // 7 shares no factor with 256, so i * 7 passes through all byte values, 16 times over in 4096
  // steps. No result is checked, only that the call returns.
  std::vector<uint8_t> everyByte;
  for (int i = 0; i < 4096; ++i) everyByte.push_back(static_cast<uint8_t>(i * 7));
  ParseSettings(everyByte.data(), everyByte.size());
}

TEST(SettingsFormat, NumbersThatDoNotFitTakeTheLargestValue) {
  // The 22 value characters are one letter, then 4, 4, 5 and 4 digits, then four single
  // characters; the extra byte holds the terminator.
  char text[kValueCharacterCount + 1];
  EXPECT_TRUE(FormatSettingsValues(Record('S', 500, 1740, 100, 1, 's'), text));
  EXPECT_STREQ(text, "S0500174000100" "0001s000");
  EXPECT_TRUE(FormatSettingsValues(Record('H', 9999, 870, 65535, 9999, 'm', '1', 'a', 'b'), text));
  EXPECT_STREQ(text, "H9999087065535" "9999m1ab");
  // 12000, 65535 and 10000 exceed four digits and each become 9999. The false result tells the
  // caller that the text differs from the record.
  EXPECT_FALSE(FormatSettingsValues(Record('S', 12000, 65535, 0, 10000, 'M'), text));
  EXPECT_STREQ(text, "S9999999900000" "9999M000");
  // A letter that is no value character would drop out of the file's groups.
  EXPECT_FALSE(FormatSettingsValues(Record(0, 1, 2, 3, 4, 0, 0, ' ', ';'), text));
  EXPECT_STREQ(text, "00001000200003" "00040000");
}

// Each value character of the image takes the next one of the text, so "05.00" becomes "12.34"
// with its point in place. The 'R' and 99 in the leading comment use up none of the text.
TEST(SettingsPour, RunByRunLeavingCommentsAndOtherBytes) {
  std::string image = "; R 99\r\nH 05.00;1\r\n17-40 00100 0001 s 0 0 0 ;x";
  PourSettingsValues(reinterpret_cast<uint8_t*>(image.data()), image.size(), "R1234087000007" "0200m1ab");
  EXPECT_EQ(image, "; R 99\r\nR 12.34;1\r\n08-70 00007 0200 m 1 a b ;x");
}

TEST(SettingsPour, StopsAtTheEndOfTheImage) {
  // Only four of the six bytes are passed as the image: A, B and C take 0, 1 and 2, and D and E
  // must survive although text is left over.
  char image[6] = {'A', 'B', ' ', 'C', 'D', 'E'};
  PourSettingsValues(reinterpret_cast<uint8_t*>(image), 4, "0123456789012345678901");
  EXPECT_EQ(std::string(image, 6), "01 2DE");
}

TEST_F(SettingsFileTest, SampleFilesReadAndSaveBackUnchanged) {
  for (const char* name : {"Settings_1.txt", "Settings_2.txt"}) {
    const std::string original = ReadWholeFile(SamplePath(name));
    ASSERT_EQ(original.size(), kSettingsFileSize) << name;
    // Only the first line feed is checked. If there were none, npos would be compared with npos +
    // 1, which is 0, and the check would still fail.
    EXPECT_EQ(original.find('\n'), original.find("\r\n") + 1) << name << " has CR LF line ends";
    const DeviceSettings record = io.ReadSettings(SamplePath(name));
    EXPECT_EQ(record, Record('S', 500, 1740, 100, 1, 's')) << name;
    ASSERT_TRUE(io.SaveSettings(record, folder.File(name)));
    EXPECT_EQ(ReadWholeFile(folder.File(name)), original) << name;
  }
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(SettingsFileTest, SaveChangesOnlyTheValueCharacters) {
  const std::string original = ReadWholeFile(SamplePath("Settings_1.txt"));
  io.ReadSettings(SamplePath("Settings_1.txt"));
  const DeviceSettings changed = Record('H', 1200, 5000, 0, 25, 'm', '1', 'p', 'q');
  const std::string out = folder.File("Settings_1.txt");
  ASSERT_TRUE(io.SaveSettings(changed, out));
  const std::string saved = ReadWholeFile(out);
  ASSERT_EQ(saved.size(), original.size());
  size_t differing = 0;
  for (size_t i = 0; i < saved.size(); ++i) {
    if (saved[i] != original[i]) {
      ++differing;
      EXPECT_TRUE(IsValueCharacter(original[i])) << "byte " << i << " is no value character";
    }
  }
  EXPECT_GT(differing, 0u);
  EXPECT_LE(differing, kValueCharacterCount);
  EXPECT_EQ(io.ReadSettings(out), changed);
}

// The confirmed save has to read its target again first: the template still holds the other file's
// comments, and the letter on disk is newer than the record's. The record is updated in place, so
// the caller sees 'R' afterwards.
TEST_F(SettingsFileTest, ConfirmedSaveKeepsTheFilesOwnLayoutAndLetter) {
  // Two files with different comments; the other one was read last, and an
  // outside program has written 'R' into this one since.
  const std::string mine = folder.File("Settings_1.txt");
  const std::string other = folder.File("Settings_2.txt");
  test::WriteWholeFile(mine, AsFile("; first file\r\nR 0500 1740 00100 0001 s 0 0 0\r\n"));
  test::WriteWholeFile(other, AsFile("; second file, other words\r\nS 0700 1740 00010 0002 m 0 0 0\r\n"));
  io.ReadSettings(other);
  DeviceSettings record = Record('S', 900, 3480, 100, 1, 's');
  ASSERT_TRUE(io.SaveConfirmedSettings(record, mine));
  EXPECT_EQ(record.commandLetter, 'R');
  const std::string saved = ReadWholeFile(mine);
  EXPECT_EQ(saved.rfind("; first file\r\n", 0), 0u) << saved.substr(0, 40);
  EXPECT_EQ(io.ReadSettings(mine), Record('R', 900, 3480, 100, 1, 's'));

  // An unreadable file: the record keeps its own letter.
  DeviceSettings lone = Record('H', 900, 3480, 100, 1, 's');
  io.SaveConfirmedSettings(lone, folder.File("missing/Settings_1.txt"));
  EXPECT_EQ(lone.commandLetter, 'H');
}

// Written in full, 20000 would need five characters where the file has four, and each later value
// would move along by one. Clamping to 9999 keeps the groups aligned, at the price of one warning.
TEST_F(SettingsFileTest, ValueTooLargeKeepsTheGroupsInPlace) {
  const std::string path = folder.File("Settings_1.txt");
  WriteWholeFile(path, AsFile("S 0500 1740 00100 0001 s 0 0 0\r\n"));
  io.ReadSettings(path);
  ASSERT_TRUE(io.SaveSettings(Record('S', 20000, 1740, 100, 12345, 's'), path));
  EXPECT_EQ(io.ReadSettings(path), Record('S', 9999, 1740, 100, 9999, 's'));
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0].first, LogLevel::Warning);
}

// With nothing read there is no layout to pour into, so the save fails and names the path.
TEST_F(SettingsFileTest, SaveBeforeAnyReadIsRefused) {
  const std::string path = folder.File("Settings_1.txt");
  EXPECT_FALSE(io.SaveSettings(Record('S', 500, 1740, 100, 1, 's'), path));
  EXPECT_EQ(ReadWholeFile(path), "");
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_NE(log.messages[0].second.find(path), std::string::npos);
}

// An episode lasts from the first failed read of a path until a read of it succeeds. Three polls
// give one message, and the failed reads leave the template as it was.
TEST_F(SettingsFileTest, MissingFileIsReportedOncePerEpisode) {
  const std::string path = folder.File("Settings_2.txt");
  io.ReadSettings(SamplePath("Settings_1.txt"));
  const SettingsTemplate before = io.templateBuffer;

  for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(io.ReadSettings(path), DeviceSettings{});
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0].first, LogLevel::Error);
  EXPECT_EQ(log.messages[0].second, "can't open file '" + path + "' (No such file or directory)");
  EXPECT_EQ(std::memcmp(before.bytes, io.templateBuffer.bytes, kSettingsFileSize), 0);

  EXPECT_EQ(io.ReadSettings(folder.path()), DeviceSettings{});  // a folder cannot be read either
  EXPECT_EQ(log.messages.size(), 2u);
  // Drops the folder's message, so that the count of 2 at the end means one message from each of
  // the two episodes of the missing file.
  log.messages.pop_back();

  WriteWholeFile(path, AsFile("R 0100 0870 00001 0001 M 0 0 0"));
  EXPECT_EQ(io.ReadSettings(path), Record('R', 100, 870, 1, 1, 'M'));
  std::remove(path.c_str());
  io.ReadSettings(path);
  io.ReadSettings(path);
  EXPECT_EQ(log.messages.size(), 2u);
}

// The 32 bytes read are followed by 662 zero bytes in the saved file, and only the command letter
// differs within the first 32.
TEST_F(SettingsFileTest, ShortFileIsSavedAt694Bytes) {
  const std::string path = folder.File("Settings_1.txt");
  const std::string shortFile = "S 0500 1740 00100 0001 s 0 0 0\r\n";
  WriteWholeFile(path, shortFile);
  EXPECT_EQ(io.ReadSettings(path), Record('S', 500, 1740, 100, 1, 's'));
  ASSERT_TRUE(io.SaveSettings(Record('R', 500, 1740, 100, 1, 's'), path));
  const std::string saved = ReadWholeFile(path);
  ASSERT_EQ(saved.size(), kSettingsFileSize);
  EXPECT_EQ(saved.substr(0, shortFile.size()), "R" + shortFile.substr(1));
  EXPECT_EQ(saved.substr(shortFile.size()), std::string(kSettingsFileSize - shortFile.size(), '\0'));
}

// The error code keeps a folder that cannot be opened from throwing; the list is then empty.
// Directory order is unspecified, so a comparison with several names would need sorting first.
std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::u8path(path), error)) {
    names.push_back(e.path().filename().u8string());
  }
  return names;
}

TEST_F(SettingsFileTest, WriteBufferReplacesTheFileWhole) {
  const std::string path = folder.File("out.txt");
  WriteWholeFile(path, std::string(2000, 'x'));
  EXPECT_EQ(file.WriteBuffer("abc", path, 3), 3u);
  EXPECT_EQ(ReadWholeFile(path), "abc");
  // The folder holds the target alone, so the replacement leaves no helper file behind.
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"out.txt"});

  const std::string nowhere = folder.File("no such folder/out.txt");
  EXPECT_EQ(file.WriteBuffer("abc", nowhere, 3), 0u);
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_NE(log.messages[0].second.find("can't open file '" + nowhere + "'"), std::string::npos);
}

// The return value is the number of bytes written, and 0 stands for failure. A missing file is
// created, a missing folder is not.
TEST_F(SettingsFileTest, AppendBufferCreatesThenAppends) {
  const std::string path = folder.File("append.txt");
  EXPECT_EQ(file.AppendBuffer("12\r\n", path, 4), 4u);
  EXPECT_EQ(file.AppendBuffer("3\r\n", path, 3), 3u);
  EXPECT_EQ(ReadWholeFile(path), "12\r\n3\r\n");
  EXPECT_EQ(file.AppendBuffer("x", folder.File("none/a.txt"), 1), 0u);
  EXPECT_EQ(log.messages.size(), 1u);
}

}  // namespace
}  // namespace ct
