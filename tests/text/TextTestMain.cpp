// The data folder is resolved once per process, so it is set before any test.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "PortableTest.h"
#include "TextTestSupport.h"

int main(int argc, char** argv) {
  const std::string folder = ct::test::MakeTemporaryFolder("ct-text-tests");
  ct::test::SetEnvironment("COUNTER_TIMER_DIR", folder.c_str());
  ct::test::testDataFolder = folder;
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(folder), ignored);
  return result;
}
