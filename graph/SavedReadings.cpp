/*
 * Turns an output file and its logbook into a list of readings, a line of text for each, and the
 * counts of a chosen one. A window takes the list from SavedReadingsOf and shows SavedReadingLabel
 * for an entry. It then hands the same list and index to LoadSavedReading, which cuts that entry's
 * lines out of the file.
 */
#include "SavedReadings.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "CountFile.h"
#include "CountStatistics.h"
#include "FileSystem.h"
#include "Log.h"

namespace ct {

std::vector<LogbookEntry> SavedReadingsOf(const std::string& path) {
  std::vector<std::string> warnings;
  std::vector<LogbookEntry> readings = LogbookReadingsOf(path, warnings);
  for (const std::string& w : warnings) LogWarning(w);
  return readings;
}

std::string SavedReadingLabel(const LogbookEntry& e, size_t k) {
  std::string label = std::to_string(k + 1) + ": started " + (e.start.empty() ? "(unknown)" : e.start) + ", " +
                      std::to_string(e.lines) + " channel" + (e.lines == 1 ? "" : "s");
  if (e.ticksPerChannel > 0) label += " of " + FormatReal(e.ChannelSeconds()) + " s";
  return label;
}

bool LoadSavedReading(const std::string& path, const std::vector<LogbookEntry>& readings, size_t k,
                      double widthSeconds, SavedReading& out, std::string& error) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) {
    error = CantOpenMessage(path, errno);
    return false;
  }
  std::vector<uint32_t> counts;
  const CountFileResult read = ReadCounts(in, counts);
  if (!read.ok) {
    error = path + ": line " + std::to_string(read.badLine) + ": " + read.reason;
    return false;
  }
  SavedReading saved;
  saved.widthSeconds = widthSeconds;
  saved.title = FileNameOf(path);
  // An index past the list, as with an empty list, takes the whole file at the caller's width.
  if (k < readings.size()) {
    const LogbookEntry& e = readings[k];
    // Logbook lines count from 1, the vector from 0: firstLine 11 with 5 lines takes counts[10] to
    // counts[14].
    const uint64_t from = e.firstLine - 1;
    if (from + e.lines > counts.size()) {
      error = path + " holds " + std::to_string(counts.size()) + " lines; its reading " + std::to_string(k + 1) +
              " needs lines " + std::to_string(from + 1) + " to " + std::to_string(from + e.lines);
      return false;
    }
    saved.counts.assign(counts.begin() + static_cast<std::ptrdiff_t>(from),
                        counts.begin() + static_cast<std::ptrdiff_t>(from + e.lines));
    if (e.ticksPerChannel > 0) saved.widthSeconds = e.ChannelSeconds();
    // Logbook instruments count from 1, slots from 0; a number other than 2 gives slot 0.
    saved.slot = e.instrument == 2 ? 1 : 0;
    saved.title += ", reading " + std::to_string(k + 1) + " of " + std::to_string(readings.size());
  } else {
    saved.counts = std::move(counts);
  }
  if (saved.counts.empty()) {
    error = path + ": no channels";
    return false;
  }
  // Written only here, so a failed load leaves the caller's reading as it was.
  out = std::move(saved);
  return true;
}

}  // namespace ct
