#pragma once
// What the logbook beside an output file says of it, for the subcommands
// that analyse a saved reading (stats, fit): which of the file's readings to
// take (--reading) and its channel width when --width is not given. A file
// without a logbook line is analysed as it always was.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Logbook.h"

namespace ct::probe {

struct LoggedReading {
  bool logged = false;  // the logbook beside the file has a line for it
  LogbookEntry entry;   // the chosen reading's line
  size_t index = 0;     // 1-based, among the file's readings
  size_t of = 0;
  std::string logbook;  // the logbook's path
};

// The logbook beside the output file at `path` ("Readings.csv" in its folder).
std::string LogbookBeside(const std::string& path);

// The readings of the file at `path` in the logbook beside it, in the order
// of their lines. Warnings of lines it skipped go to standard error.
std::vector<LogbookEntry> LoggedReadingsOf(const std::string& path);

// Chooses the reading of `path` to analyse: the K-th of its logbook lines
// (`reading`: 1 the first, -1 the last), or its one line. kRun with `out`
// filled (out.logged false when the file has no line and no K was asked
// for); else an exit status after the reason on standard error: 2 for a
// file of several readings without --reading (they are listed with their
// start times), for a K it does not have, or for a K without a line.
int ChooseLoggedReading(const std::string& command, const std::string& path, std::optional<int> reading,
                        LoggedReading& out);

// The chosen reading's channels out of all the file's `counts` (its lines);
// false, said on standard error, when the file holds fewer lines than its
// logbook line says.
bool TakeLoggedChannels(const std::string& path, const LoggedReading& reading, std::vector<uint32_t>& counts);

// The channel width to use: `given` (--width) or the logbook's, told on
// standard error with the line it came from; a `given` that differs from
// the logbook's is used, with a warning naming both. None when neither is known.
std::optional<double> ResolveWidth(const std::string& command, const LoggedReading& reading,
                                   std::optional<double> given);

// The dead time to correct for: `given` (--dead-time, which overrides the
// instrument's stored value, told when they differ) or the dead time the
// logbook line holds, told on standard error; none when neither (a file
// without a logbook line, or a line with an empty dead_time column).
std::optional<double> ResolveDeadTime(const std::string& command, const LoggedReading& reading,
                                      std::optional<double> given);

// False, said on standard error, when --dead-time was given for a sum of
// sweeps: each of its channels holds many sweeps' counts, and a counter's
// dead time applied to them would correct for rates the counter never saw.
bool DeadTimeSuitsTheReading(const std::string& command, const LoggedReading& reading, bool given);

}  // namespace ct::probe
