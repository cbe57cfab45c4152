// The data folder is read once per process, so it is fixed here before any
// test runs: a fresh temporary folder with an Output folder inside.
#include <gtest/gtest.h>

#include <filesystem>

#include "DataFolder.h"
#include "PortableTest.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string folder = ct::test::MakeTemporaryFolder("ct-plateau-tests");
  ct::test::SetEnvironment("COUNTER_TIMER_DIR", folder.c_str());
  std::filesystem::create_directory(ct::OutputFolder());
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(folder), ignored);
  return result;
}
