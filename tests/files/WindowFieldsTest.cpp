#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "DataFolder.h"
#include "FileSystem.h"
#include "WholeFile.h"
#include "TestSupport.h"
#include "WindowFields.h"

namespace ct {
namespace {

TEST(WindowFields, EachWindowKeepsItsOwnAndTheOthersStay) {
  const std::string path = DataFolder() + PathSeparator() + "fields test.txt";
  std::remove(path.c_str());
  EXPECT_TRUE(ReadWindowFields(path).empty());  // no file yet: the defaults

  ASSERT_TRUE(RememberWindowFields(path, {{"plateau.from", "400"}, {"plateau.to", "800"}}));
  ASSERT_TRUE(RememberWindowFields(path, {{"fit.first", "3"}, {"plateau.to", "850"}}));
  EXPECT_EQ(ReadWindowFields(path),
            (WindowFields{{"fit.first", "3"}, {"plateau.from", "400"}, {"plateau.to", "850"}}));
  EXPECT_EQ(test::ReadWholeFile(path), "fit.first=3\r\nplateau.from=400\r\nplateau.to=850\r\n");

  // Empty values stay empty; a line break cannot split a value; lines
  // without a key are left out.
  ASSERT_TRUE(SaveWholeFile(path, "junk\r\n=5\r\nfit.last=\nfit.background=2.5\r\n"));
  ASSERT_TRUE(RememberWindowFields(path, {{"fit.first", "1\n2"}}));
  EXPECT_EQ(ReadWindowFields(path),
            (WindowFields{{"fit.background", "2.5"}, {"fit.first", "1 2"}, {"fit.last", ""}}));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace ct
