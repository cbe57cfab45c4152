#pragma once
// Reading a plateau scan back from a CSV file: the scan's own file or one a
// user typed, for an analysis without an instrument.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "PlateauAnalysis.h"

namespace ct {

struct PlateauCsvResult {
  bool ok = true;
  uint64_t badLine = 0;  // 1-based number of the first line that cannot be read
  std::string reason;
};

// Reads the steps of `in`, lines ended by CR LF or LF, blank lines skipped:
// an optional header "voltage,counts,seconds" (",rate,rate_sd" may follow),
// then one step a line, "voltage,counts,seconds" with two more numbers
// (the rate columns, recomputed from the counts, not read) allowed. Whole
// volts 0 to 9999 rising from line to line, whole counts, seconds above 0,
// at most kMaxPlateauSteps steps.
// Stops at the first line that breaks these rules.
PlateauCsvResult ReadPlateauCsv(std::istream& in, std::vector<PlateauStep>& steps);

// Reads the file at `path` (UTF-8). False with the message for the user:
// the path and the system's reason, or the path, the line and what is
// wrong with it.
bool ReadPlateauCsvFile(const std::string& path, std::vector<PlateauStep>& steps, std::string& error);

}  // namespace ct
