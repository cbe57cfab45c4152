/*
 * Ties an analysis command to the logbook line of the output file it reads. ChooseLoggedReading
 * comes first and fills a LoggedReading; the later steps only read it, and when its logged flag is
 * false they pass the counts and the given values through untouched. TakeLoggedChannels then cuts
 * the file's counts down to that reading, while ResolveWidth and ResolveDeadTime weigh a
 * command-line value against the logbook's, the command line winning. Messages go to standard
 * error, which leaves standard output to the command's results.
 */
#include "LoggedReading.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "CommandLine.h"
#include "CountStatistics.h"
#include "DeadTimes.h"
#include "FileSystem.h"
#include "ProbeCommands.h"

namespace ct::probe {

std::string LogbookBeside(const std::string& path) { return LogbookPathIn(FolderOf(path)); }

// A warning does not fail the call, so --reading K counts among the entries returned here, not
// among the logbook's raw lines.
std::vector<LogbookEntry> LoggedReadingsOf(const std::string& path) {
  std::vector<std::string> warnings;
  std::vector<LogbookEntry> mine = LogbookReadingsOf(path, warnings);
  for (const std::string& warning : warnings) std::fprintf(stderr, "ct_probe: %s\n", warning.c_str());
  return mine;
}

namespace {

std::string Seconds(double s) { return FormatReal(s) + " s"; }

}  // namespace

int ChooseLoggedReading(const std::string& command, const std::string& path, std::optional<int> reading,
                        LoggedReading& out) {
  // Cleared first so that no early return leaves an earlier choice in out; the logbook path is set
  // at once because the error text below needs it.
  out = LoggedReading();
  out.logbook = LogbookBeside(path);
  const std::vector<LogbookEntry> readings = LoggedReadingsOf(path);
  const long n = static_cast<long>(readings.size());
  // With n readings K may run from 1 to n or from -n to -1; 0 names none, and without a logbook
  // line no K is valid.
  if (reading && (*reading == 0 || n == 0 || std::labs(*reading) > n)) {
    ArgumentError(command + ": --reading " + std::to_string(*reading) + ": " + path +
                  (n == 0 ? " has no line in " + out.logbook
                          : " holds " + std::to_string(n) + " reading" + (n == 1 ? "" : "s")));
    return kExitUsage;
  }
  // Reached only without --reading, so a file unknown to the logbook is no error: out.logged stays
  // false.
  if (n == 0) return kRun;
  if (n > 1 && !reading) {
    std::fprintf(stderr, "ct_probe: %s: %s holds %ld readings; choose one with --reading K (1 the first, -1 the last):\n",
                 command.c_str(), path.c_str(), n);
    for (long k = 0; k < n; ++k) {
      const LogbookEntry& e = readings[k];
      std::fprintf(stderr, "  %ld: start=%s lines=%llu first_line=%llu\n", k + 1, e.start.c_str(),
                   static_cast<unsigned long long>(e.lines), static_cast<unsigned long long>(e.firstLine));
    }
    return kExitUsage;
  }
  // Turns K into a 0-based index. With n = 3, K = 2 gives 1, K = -1 gives 2 and K = -3 gives 0;
  // the check above keeps the result in range.
  const long k = !reading ? 0 : *reading > 0 ? *reading - 1 : n + *reading;
  out.logged = true;
  out.entry = readings[static_cast<size_t>(k)];
  out.index = static_cast<size_t>(k + 1);
  out.of = static_cast<size_t>(n);
  return kRun;
}

bool TakeLoggedChannels(const std::string& path, const LoggedReading& reading, std::vector<uint32_t>& counts) {
  if (!reading.logged) return true;
  const uint64_t from = reading.entry.firstLine - 1;
  const uint64_t to = from + reading.entry.lines;
  if (to > counts.size()) {
    std::fprintf(stderr, "ct_probe: %s holds %zu lines; its reading %zu (line %llu of %s) needs lines %llu to %llu\n",
                 path.c_str(), counts.size(), reading.index,
                 static_cast<unsigned long long>(reading.entry.logbookLine), reading.logbook.c_str(),
                 static_cast<unsigned long long>(from + 1), static_cast<unsigned long long>(to));
    return false;
  }
  // A separate vector is built before the assignment because the range points into counts itself.
  counts = std::vector<uint32_t>(counts.begin() + static_cast<std::ptrdiff_t>(from),
                                 counts.begin() + static_cast<std::ptrdiff_t>(to));
  return true;
}

std::optional<double> ResolveWidth(const std::string& command, const LoggedReading& reading,
                                   std::optional<double> given) {
  if (!reading.logged) return given;
  const std::string where = "line " + std::to_string(reading.entry.logbookLine) + " of " + reading.logbook +
                            " (reading " + std::to_string(reading.index) + " of " + std::to_string(reading.of) +
                            ", started " + reading.entry.start + ")";
  std::fprintf(stderr, "ct_probe: %s: using %s\n", command.c_str(), where.c_str());
  const double logged = reading.entry.ChannelSeconds();
  // The logbook line has no usable width, so the result may still be empty; the caller has to
  // handle that.
  if (!(logged > 0)) return given;
  if (!given) {
    std::fprintf(stderr, "ct_probe: %s: channel width %s from the logbook\n", command.c_str(),
                 Seconds(logged).c_str());
    return logged;
  }
  // The tolerance is relative, so rounding in the decimal text raises no warning: for 0.1 s it is
  // 1e-10 s.
  if (std::fabs(*given - logged) > 1e-9 * logged) {
    std::fprintf(stderr, "ct_probe: %s: warning: --width %s differs from the logbook's %s; using %s\n",
                 command.c_str(), Seconds(*given).c_str(), Seconds(logged).c_str(), Seconds(*given).c_str());
  }
  return given;
}

// A non-empty sweeps field marks a sum. Even --dead-time 0 is refused for one, as `given` says
// only that the option was present.
bool DeadTimeSuitsTheReading(const std::string& command, const LoggedReading& reading, bool given) {
  if (!given || !reading.logged || reading.entry.sweeps.empty()) return true;
  ArgumentError(command + ": --dead-time: '" + reading.entry.file + "' is a sum of " + reading.entry.sweeps +
                " sweeps; a counter's dead time does not apply to its summed channels");
  return false;
}

std::optional<double> ResolveDeadTime(const std::string& command, const LoggedReading& reading,
                                      std::optional<double> given) {
  // A sum's channels hold many sweeps' counts: no dead time of the counter fits them.
  if (!reading.logged || reading.entry.deadTime.empty() || !reading.entry.sweeps.empty()) return given;
  double logged = 0;
  if (!ParseDeadTime(reading.entry.deadTime, logged)) {
    std::fprintf(stderr, "ct_probe: %s: warning: the logbook's dead time '%s' does not read; none taken from it\n",
                 command.c_str(), reading.entry.deadTime.c_str());
    return given;
  }
  if (!given) {
    std::fprintf(stderr, "ct_probe: %s: dead time %s from the logbook\n", command.c_str(), Seconds(logged).c_str());
    return logged;
  }
  // A logged dead time of 0 makes the tolerance 0, so any other given value is reported, while 0
  // against 0 stays silent.
  if (std::fabs(*given - logged) > 1e-9 * logged) {
    std::fprintf(stderr, "ct_probe: %s: --dead-time %s overrides the logbook's %s\n", command.c_str(),
                 Seconds(*given).c_str(), Seconds(logged).c_str());
  }
  return given;
}

}  // namespace ct::probe
