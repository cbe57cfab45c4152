#pragma once
// Reading a series of channel counts from an output file's text: one
// unsigned decimal count per line, CR LF or LF, blank lines skipped.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "CountStatistics.h"

namespace ct {

struct CountFileResult {
  bool ok = true;
  uint64_t badLine = 0;  // 1-based number of the first line that is not a count
  std::string reason;
};

// Adds every count of `in` to `series` and stops at the first line that is
// neither blank nor an unsigned decimal number below 2^32 (a channel count).
CountFileResult ReadCounts(std::istream& in, CountAccumulator& series);
// The same, keeping every count in order, for whoever needs the channels
// themselves (a fit) rather than their running figures.
CountFileResult ReadCounts(std::istream& in, std::vector<uint32_t>& counts);

}  // namespace ct
