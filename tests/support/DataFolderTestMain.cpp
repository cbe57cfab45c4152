// The data folder is read once per process, so it is fixed here before any
// test runs: a fresh temporary folder with an Output folder inside, and
// universal time, so that file stamps do not depend on the machine's zone.
#include <gtest/gtest.h>

#include <filesystem>

#include "DataFolder.h"
#include "DataFolderFiles.h"
#include "PortableTest.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string folder = ct::test::MakeTemporaryFolder("ct-tests");
  ct::test::SetEnvironment("COUNTER_TIMER_DIR", folder.c_str());
  ct::test::testDataFolder = folder;
  ct::test::UseUniversalTime();
  std::filesystem::create_directory(ct::OutputFolder());
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(folder), ignored);
  return result;
}
