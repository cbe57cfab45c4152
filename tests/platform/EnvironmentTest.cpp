#include <gtest/gtest.h>

#include "Environment.h"

namespace ct {
namespace {

TEST(Environment, DataFolderParent) {
#ifdef _WIN32
  // The one place on every Windows PC, whoever is logged in.
  EXPECT_EQ(DataFolderParent("/home/u"), "C:");
  EXPECT_EQ(DataFolderParent(nullptr), "C:");
#else
  EXPECT_EQ(DataFolderParent("/home/u"), "/home/u");
  EXPECT_EQ(DataFolderParent("/home/u/"), "/home/u");
  EXPECT_EQ(DataFolderParent("/"), "/");
  EXPECT_EQ(DataFolderParent(""), ".");
  EXPECT_EQ(DataFolderParent(nullptr), ".");
#endif
}

}  // namespace
}  // namespace ct
