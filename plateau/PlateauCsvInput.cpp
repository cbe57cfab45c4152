/*
 * Reads plateau steps from CSV text and refuses the whole input at the first line that breaks a
 * rule. Each line is trimmed, split at its commas, checked field by field and then checked against
 * the steps already taken. The stream reader reports a line number and a reason; the file reader
 * puts the path before them and hands over the steps only if all went well.
 */
#include "PlateauCsvInput.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>

#include "Log.h"
#include "PlateauPlan.h"
#include "PlateauTexts.h"
#include "NumberText.h"

namespace ct {

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  // Empty fields are kept, so "400,,10" has three fields and a trailing comma adds an empty one.
  // That lets the field count and the number checks catch a missing value.
  for (;;) {
    const std::size_t comma = line.find(',', from);
    fields.push_back(Trim(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (comma == std::string::npos) return fields;
    from = comma + 1;
  }
}


bool IsHeader(const std::vector<std::string>& fields) {
  static const char* const kNames[] = {"voltage", "counts", "seconds", "rate", "rate_sd"};
  if (fields.size() != 3 && fields.size() != 5) return false;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    std::string name = fields[k];
    // tolower is undefined for negative values, which a plain char above 127 can have, hence the
    // cast to unsigned char first.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != kNames[k]) return false;
  }
  return true;
}

// What is wrong with one step's fields, or "" with `step` filled.
std::string ReadStep(const std::vector<std::string>& fields, PlateauStep& step) {
  if (fields.size() != 3 && fields.size() != 5) {
    return "expected voltage,counts,seconds (and optionally rate,rate_sd), found " +
           std::to_string(fields.size()) + " field" + (fields.size() == 1 ? "" : "s");
  }
  uint64_t voltage = 0, counts = 0;
  double seconds = 0;
  if (!ParseUnsigned(fields[0], kMaxPlateauVoltage, voltage)) {
    return "the voltage '" + fields[0] + "' is not a whole number of volts from 0 to " +
           std::to_string(kMaxPlateauVoltage);
  }
  if (!ParseUnsigned(fields[1], UINT64_MAX / 10, counts)) return "the counts '" + fields[1] + "' are not a whole number";
  // Written as !(seconds > 0) so that a NaN is refused along with zero and negative times.
  if (!ReadPlateauNumber(fields[2], seconds) || !(seconds > 0)) {
    return "the seconds '" + fields[2] + "' are not a number above 0";
  }
  // The rate columns must be numbers, but their values are dropped: the step below works out its
  // rate and spread from counts and seconds, so the two cannot disagree.
  for (std::size_t k = 3; k < fields.size(); ++k) {
    double ignored = 0;
    if (!ReadPlateauNumber(fields[k], ignored)) return "the rate column '" + fields[k] + "' is not a number";
  }
  step = MakePlateauStepOfSeconds(static_cast<int>(voltage), counts, seconds);
  return "";
}

}  // namespace

PlateauCsvResult ReadPlateauCsv(std::istream& in, std::vector<PlateauStep>& steps) {
  PlateauCsvResult result;
  std::string line;
  uint64_t number = 0;
  bool seenLine = false;
  while (std::getline(in, line)) {
    // Blank lines are counted too, so badLine matches the line an editor shows.
    ++number;
    // getline splits at LF only and leaves the CR of a CR LF ending on the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Spreadsheets and Windows editors begin a UTF-8 file with a byte-order mark.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (Trim(line).empty()) continue;
    const std::vector<std::string> fields = SplitFields(line);
    const bool first = !seenLine;
    seenLine = true;
    // Only the first line that is not blank may be the header; a second one further down fails as
    // a step with a bad voltage.
    if (first && IsHeader(fields)) continue;
    PlateauStep step;
    std::string wrong = ReadStep(fields, step);
    // These checks look at what `steps` already holds, so the caller passes an empty vector for a
    // new scan. An equal voltage is refused as well: 400 after 400 does not rise.
    if (wrong.empty() && steps.size() == kMaxPlateauSteps) {
      wrong = "more than " + std::to_string(kMaxPlateauSteps) + " steps, the most a scan has";
    } else if (wrong.empty() && !steps.empty() && step.voltage <= steps.back().voltage) {
      wrong = "the voltage " + std::to_string(step.voltage) + " does not rise above the line before's " +
              std::to_string(steps.back().voltage);
    }
    if (!wrong.empty()) {
      result.ok = false;
      result.badLine = number;
      result.reason = wrong;
      return result;
    }
    steps.push_back(step);
  }
  if (!seenLine) {
    result.ok = false;
    result.badLine = number + 1;
    result.reason = "no header and no steps: the file is empty";
  }
  return result;
}

bool ReadPlateauCsvFile(const std::string& path, std::vector<PlateauStep>& steps, std::string& error) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) {
    error = CantOpenMessage(path, errno);
    return false;
  }
  // Read into a vector of its own, so the caller's steps stay as they were on any failure.
  std::vector<PlateauStep> read;
  const PlateauCsvResult result = ReadPlateauCsv(in, read);
  if (!result.ok) {
    error = path + ": line " + std::to_string(result.badLine) + ": " + result.reason;
    return false;
  }
  // The line loop ends in the same way at the end of the file and at a read error. Without this
  // test a file read halfway would pass as a complete scan.
  if (in.bad()) {
    error = CantMessage("read", path, "read error");
    return false;
  }
  steps = std::move(read);
  return true;
}

}  // namespace ct
