// The main window's sum-mode items as kept in the program's own file, and
// the status text of the sweep counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SumDisplay.h"
#include "TestSupport.h"
#include "WindowFields.h"

namespace ct {
namespace {

// Kept beside the other windows' fields, which stay as they were, and read
// back; a missing file, a missing key or a value that is not 0 or 1 reads
// as unchecked.
TEST(SumDisplayTest, MenuItemsKeptInTheProgramsOwnFile) {
  test::ScratchFolder folder;
  const std::string path = folder.File("ct_graph windows.txt");
  EXPECT_EQ(ReadSumMenuItems(path), SumMenuItems{});
  test::WriteWholeFile(path, "fit.first=3\r\nplateau.from=400\r\n");
  for (const SumMenuItems items : {SumMenuItems{true, false}, SumMenuItems{true, true}, SumMenuItems{false, true},
                                   SumMenuItems{false, false}}) {
    ASSERT_TRUE(RememberSumMenuItems(path, items));
    EXPECT_EQ(ReadSumMenuItems(path), items) << items.sum << items.keepSweepFiles;
  }
  const WindowFields fields = ReadWindowFields(path);
  EXPECT_EQ(fields.at("fit.first"), "3");
  EXPECT_EQ(fields.at("plateau.from"), "400");

  test::WriteWholeFile(path, "sum.on=yes\r\nsum.keep_sweep_files=1\r\n");
  EXPECT_EQ(ReadSumMenuItems(path), (SumMenuItems{false, true}));
  test::WriteWholeFile(path, "sum.on=1\n");
  EXPECT_EQ(ReadSumMenuItems(path), (SumMenuItems{true, false}));
}

TEST(SumDisplayTest, SweepCountTexts) {
  const struct {
    std::vector<uint32_t> sweeps;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{0}, "Sum of 0 sweeps"},
      {{1}, "Sum of 1 sweep"},
      {{36000}, "Sum of 36000 sweeps"},
      {{1, 1}, "Sums of 1 sweep"},
      {{200, 200}, "Sums of 200 sweeps"},
      {{200, 199}, "Sums of 200 and 199 sweeps"},
  };
  for (const auto& c : cases) EXPECT_EQ(SweepCountText(c.sweeps), c.text);
}

}  // namespace
}  // namespace ct
