// The data folder is resolved once per process, so it is set before any test.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "TextTestSupport.h"

int main(int argc, char** argv) {
  char pattern[] = "/tmp/ct-text-tests-XXXXXX";
  const char* folder = mkdtemp(pattern);
  if (folder == nullptr) return 2;
  setenv("COUNTER_TIMER_DIR", folder, 1);
  ct::test::testDataFolder = folder;
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  return result;
}
