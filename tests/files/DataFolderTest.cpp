/*
 * Checks that a data folder given outright comes back unchanged, and that an empty or null one
 * gives a fixed path below DataFolderParent.
 */
#include <gtest/gtest.h>

#include <string>

#include "DataFolder.h"
#include "Environment.h"
#include "FileSystem.h"

namespace ct {
namespace {

TEST(DataFolder, ResolvedFromEnvironmentOrBelowTheSystemsPlace) {
  EXPECT_EQ(ResolveDataFolder("/data/ct", "/home/u"), "/data/ct");
  EXPECT_EQ(ResolveDataFolder("C:\\Users\\J\xc3\xbcrgen\\ct", "/home/u"), "C:\\Users\\J\xc3\xbcrgen\\ct");
  const std::string sep(1, PathSeparator());
  // The cast keeps the list's element type const char*; a bare nullptr would make its deduction
  // fail.
  for (const char* home : {"/home/u", "/home/u/", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(home == nullptr ? "no HOME" : home);
    const std::string expected = DataFolderParent(home) + sep + "VORN" + sep + "Counter Timer";
    EXPECT_EQ(ResolveDataFolder("", home), expected);
    EXPECT_EQ(ResolveDataFolder(nullptr, home), expected);
  }
}

}  // namespace
}  // namespace ct
