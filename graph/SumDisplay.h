#pragma once
// What ct_graph's main window shows of sum mode, without a display: its two
// menu items as the program keeps them in its own file ("ct_graph
// windows.txt", never a settings file), and the status-bar text of the
// sweep counts.
#include <cstdint>
#include <string>
#include <vector>

namespace ct {

// "Sum Triggered Readings" and "Keep each sweep's file".
struct SumMenuItems {
  bool sum = false;
  bool keepSweepFiles = false;
};

bool operator==(const SumMenuItems& a, const SumMenuItems& b);

// The items kept in `path` (WindowFieldsPath()); both unchecked when the
// file or a key is missing, or holds anything but 0 or 1.
SumMenuItems ReadSumMenuItems(const std::string& path);
// Keeps `items` in `path` beside the other windows' fields. False on a
// failed write, which the file layer has logged.
bool RememberSumMenuItems(const std::string& path, const SumMenuItems& items);

// The sweep counts of the attached instruments' sums, slot 0 first:
// "Sum of 1 sweep", "Sums of 200 sweeps" (both alike), "Sums of 200 and
// 199 sweeps"; "" for none.
std::string SweepCountText(const std::vector<uint32_t>& sweeps);

}  // namespace ct
