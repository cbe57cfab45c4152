#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "FileSystem.h"
#include "PortableTest.h"
#include "TestSupport.h"

namespace ct {
namespace {

using test::ReadWholeFile;
using test::ScratchFolder;

// "Jürgen" in UTF-8, the program's path encoding: on Windows it only works
// through the wide calls, whatever the ANSI code page.
const std::string kUser = "J\xc3\xbcrgen";

std::string Read(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = OpenFile(path, "rb")) {
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

bool Write(const std::string& path, const std::string& bytes) {
  std::FILE* f = OpenFile(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

TEST(FileSystem, NonAsciiPathsAndLineEndsPassUnchanged) {
  ScratchFolder scratch;
  const std::string folder = scratch.File(kUser);
  std::string error;
  ASSERT_TRUE(MakeFolder(folder, error)) << error;
  EXPECT_TRUE(MakeFolder(folder, error)) << "a folder that is there counts as made";
  const std::string path = folder + PathSeparator() + "Settings_1.txt";
  ASSERT_TRUE(Write(path, "S\r\n0500\n"));
  EXPECT_TRUE(PathExists(path));
  EXPECT_EQ(Read(path), "S\r\n0500\n");  // binary: no CR added, none taken away
  EXPECT_TRUE(RemoveFile(path));
  EXPECT_FALSE(PathExists(path));
  EXPECT_FALSE(MakeFolder(scratch.File("missing") + PathSeparator() + "child", error));
  EXPECT_FALSE(error.empty());
}

// A new file is made only where none is: an existing one is neither opened
// nor touched. Truncating an open file cuts it back to the size given.
TEST(FileSystem, NewFileNeverTakesAnExistingOneAndTruncateCutsBack) {
  ScratchFolder scratch;
  const std::string path = scratch.File(kUser + ".csv");
  std::FILE* made = OpenNewFile(path);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(std::fwrite("header\r\nline", 1, 12, made), 12u);
  ASSERT_TRUE(TruncateFile(made, 8));
  ASSERT_TRUE(SyncFile(made));
  std::fclose(made);
  EXPECT_EQ(Read(path), "header\r\n");
  errno = 0;
  EXPECT_EQ(OpenNewFile(path), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Read(path), "header\r\n");
}

TEST(FileSystem, ReplaceTakesThePlaceOfAnExistingFile) {
  ScratchFolder scratch;
  const std::string target = scratch.File(kUser + ".txt");
  const std::string temporary = target + ".tmp";
  ASSERT_TRUE(Write(target, "old"));
  ASSERT_TRUE(Write(temporary, "new"));
  std::string error;
  ASSERT_TRUE(ReplaceFileAtomically(temporary, target, error)) << error;
  EXPECT_EQ(Read(target), "new");
  EXPECT_FALSE(PathExists(temporary));
  EXPECT_FALSE(ReplaceFileAtomically(temporary, target, error)) << "the source is gone";
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Read(target), "new");
}

#ifdef _WIN32
// Another program (a scanner, an editor) has the settings file open for a
// moment: the replace waits for it; one that keeps it open gets a report.
TEST(FileSystem, ReplaceWaitsForATargetHeldOpenForAMoment) {
  ScratchFolder scratch;
  const std::string target = scratch.File("Settings_1.txt");
  ASSERT_TRUE(Write(target, "old"));
  ASSERT_TRUE(Write(target + ".tmp", "new"));
  std::FILE* held = OpenFile(target, "rb");
  ASSERT_NE(held, nullptr);
  std::thread holder([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::fclose(held);
  });
  std::string error;
  const bool replaced = ReplaceFileAtomically(target + ".tmp", target, error);
  holder.join();
  ASSERT_TRUE(replaced) << error;
  EXPECT_EQ(Read(target), "new");
}

TEST(FileSystem, ReplaceReportsATargetThatStaysOpen) {
  ScratchFolder scratch;
  const std::string target = scratch.File("Settings_1.txt");
  ASSERT_TRUE(Write(target, "old"));
  ASSERT_TRUE(Write(target + ".tmp", "new"));
  std::FILE* held = OpenFile(target, "rb");
  ASSERT_NE(held, nullptr);
  std::string error;
  EXPECT_FALSE(ReplaceFileAtomically(target + ".tmp", target, error));
  std::fclose(held);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Read(target), "old");
}

// A journal that a scanner or a starting program has open for a moment is
// removed once it is let go; one that stays open is reported, not ignored.
TEST(FileSystem, RemoveWaitsForAFileHeldOpenForAMomentAndReportsOneThatStays) {
  ScratchFolder scratch;
  const std::string path = scratch.File(".journal-1-4242");
  ASSERT_TRUE(Write(path, "x"));
  std::FILE* held = OpenFile(path, "rb");
  ASSERT_NE(held, nullptr);
  std::string error;
  EXPECT_FALSE(RemoveFileRetrying(path, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(PathExists(path));
  std::thread holder([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::fclose(held);
  });
  error.clear();
  const bool removed = RemoveFileRetrying(path, error);
  holder.join();
  EXPECT_TRUE(removed) << error;
  EXPECT_FALSE(PathExists(path));
  EXPECT_TRUE(RemoveFileRetrying(path, error)) << "a file that is gone counts as removed";
}
#endif

}  // namespace
}  // namespace ct
