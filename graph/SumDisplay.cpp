/*
 * Stores the two check marks of sum mode as "1" or "0" fields and words the sweep counts for the
 * status bar. Reading and writing share the same two keys, so what one stores the other finds
 * again.
 */
#include "SumDisplay.h"

#include "WindowFields.h"

namespace ct {

namespace {

constexpr const char* kSumKey = "sum.on";
constexpr const char* kKeepKey = "sum.keep_sweep_files";

bool Checked(const WindowFields& fields, const char* key) {
  // Only the exact text "1" counts as checked; a missing key, "true" or "01" reads as unchecked.
  const auto found = fields.find(key);
  return found != fields.end() && found->second == "1";
}

std::string Sweeps(uint32_t n) { return std::to_string(n) + (n == 1 ? " sweep" : " sweeps"); }

}  // namespace

bool operator==(const SumMenuItems& a, const SumMenuItems& b) {
  return a.sum == b.sum && a.keepSweepFiles == b.keepSweepFiles;
}

SumMenuItems ReadSumMenuItems(const std::string& path) {
  const WindowFields fields = ReadWindowFields(path);
  SumMenuItems items;
  items.sum = Checked(fields, kSumKey);
  items.keepSweepFiles = Checked(fields, kKeepKey);
  return items;
}

bool RememberSumMenuItems(const std::string& path, const SumMenuItems& items) {
  return RememberWindowFields(path, {{kSumKey, items.sum ? "1" : "0"}, {kKeepKey, items.keepSweepFiles ? "1" : "0"}});
}

std::string SweepCountText(const std::vector<uint32_t>& sweeps) {
  if (sweeps.empty()) return "";
  if (sweeps.size() == 1) return "Sum of " + Sweeps(sweeps[0]);
  bool alike = true;
  for (uint32_t n : sweeps) alike = alike && n == sweeps[0];
  if (alike) return "Sums of " + Sweeps(sweeps[0]);
  std::string text = "Sums of ";
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    // The last count is joined by "and", those before it by commas: 3, 4 and 5 give "Sums of 3, 4
    // and 5 sweeps".
    if (k > 0) text += k + 1 == sweeps.size() ? " and " : ", ";
    text += std::to_string(sweeps[k]);
  }
  return text + " sweeps";
}

}  // namespace ct
