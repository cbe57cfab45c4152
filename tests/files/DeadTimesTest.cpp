// Each instrument's dead time in its own file: 0 without one, each
// instrument's line kept when the other's changes, and nothing a tube
// cannot have, read or written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "DataFolder.h"
#include "DeadTimes.h"
#include "FileSystem.h"
#include "TestSupport.h"
#include "WholeFile.h"

namespace ct {
namespace {

TEST(DeadTimes, EachInstrumentKeepsItsOwnAndABrokenLineIsNone) {
  const std::string path = DataFolder() + PathSeparator() + "dead times test.txt";
  std::remove(path.c_str());
  EXPECT_EQ(ReadDeadTime(path, 0), 0);
  ASSERT_TRUE(SaveDeadTime(path, 1, 0.00025));
  ASSERT_TRUE(SaveDeadTime(path, 0, 0.0002));
  EXPECT_EQ(ReadDeadTime(path, 0), 0.0002);
  EXPECT_EQ(ReadDeadTime(path, 1), 0.00025);
  EXPECT_EQ(test::ReadWholeFile(path), "device_1=0.0002\r\ndevice_2=0.00025\r\n");
  for (double refused : {-1e-6, 1.5, std::nan("")}) EXPECT_FALSE(SaveDeadTime(path, 0, refused)) << refused;
  EXPECT_EQ(ReadDeadTime(path, 0), 0.0002);

  ASSERT_TRUE(SaveWholeFile(path, "device_1=200us\r\ndevice_2=-0.1\r\n"));
  EXPECT_EQ(ReadDeadTime(path, 0), 0);
  EXPECT_EQ(ReadDeadTime(path, 1), 0);
  std::remove(path.c_str());
  EXPECT_EQ(FileNameOf(DeadTimesPath()), "Dead times.txt");
}

}  // namespace
}  // namespace ct
