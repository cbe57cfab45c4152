// The data folder is read once per process, so it is fixed here before any
// test runs: a fresh temporary folder with an Output folder inside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "DataFolder.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char pattern[] = "/tmp/ct-engine-tests-XXXXXX";
  const char* folder = mkdtemp(pattern);
  if (folder == nullptr) return 2;
  setenv("COUNTER_TIMER_DIR", folder, 1);
  setenv("TZ", "UTC", 1);
  tzset();
  std::filesystem::create_directory(ct::OutputFolder());
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}
