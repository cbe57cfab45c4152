// ct_probe stats: the counting statistics of an output file, computed by the
// same code as ct_graph's statistics window.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "CountFileInput.h"
#include "CountStatistics.h"
#include "LoggedReading.h"
#include "DeadTimeCorrection.h"
#include "ProbeCommands.h"

namespace ct::probe {

// The options' own ranges are checked first, then the reading is chosen and the file read; whether
// a dead time has its width is judged only after that, because the logbook may supply one. Usage
// mistakes return kExitUsage, unusable data kExitFailed.
int RunStats(const Arguments& args) {
  std::string path;
  double width = 0;
  CLI::App app("print the counting statistics of an output file (one count per line)", "ct_probe stats");
  app.add_option("FILE", path, "output file, one count per line")->required();
  CLI::Option* widthOption =
      app.add_option("--width", width, "channel width in s, for the count rate (default: none, no rate)")
          ->type_name("SECONDS");
  std::optional<int> reading;
  app.add_option("--reading", reading, "of a file with several readings in its logbook: the K-th (1 the first, -1 the last)")
      ->type_name("K");
  double deadTime = 0;
  CLI::Option* deadTimeOption =
      app.add_option("--dead-time", deadTime, "the counter's dead time in s, overriding the instrument's stored value (the logbook line's): the rate corrected for it too (needs the width: --width or the logbook's)")
          ->type_name("T");
  const int parsed = ParseCommandLine(app, "stats", args);
  if (parsed != kRun) return parsed;
  // Presence comes from count(), not from the value, so an explicit --width 0 is refused instead
  // of passing for no width.
  bool haveWidth = widthOption->count() > 0;
  if (haveWidth && (!std::isfinite(width) || width <= 0)) {
    ArgumentError("stats: --width takes a positive number of seconds");
    return kExitUsage;
  }
  // The negated comparison also refuses NaN, for which every ordering test is false; 0 and 1
  // themselves pass.
  if (deadTimeOption->count() > 0 && (!(deadTime >= 0) || deadTime > 1)) {
    ArgumentError("stats: --dead-time takes 0 to 1 seconds");
    return kExitUsage;
  }
  if (path.empty()) {
    ArgumentError("stats needs the FILE to read");
    return kExitUsage;
  }

  // A reading the logbook knows: its own lines, its width unless given.
  LoggedReading logged;
  const int chosen = ChooseLoggedReading("stats", path, reading, logged);
  if (chosen != kRun) return chosen;
  CountAccumulator series;
  if (logged.logged) {
    std::vector<uint32_t> counts;
    if (!ReadCountFile(path, counts) || !TakeLoggedChannels(path, logged, counts)) return kExitFailed;
    series.Add(counts.data(), counts.size());
    // nullopt tells ResolveWidth that no --width was given. Its answer then decides haveWidth, and
    // width is overwritten only when there is one.
    const std::optional<double> resolved =
        ResolveWidth("stats", logged, haveWidth ? std::optional<double>(width) : std::nullopt);
    haveWidth = resolved.has_value();
    if (haveWidth) width = *resolved;
  } else if (!ReadCountFile(path, series)) {
    return kExitFailed;
  }
  // A rate needs the width, from --width or from the logbook.
  if (deadTimeOption->count() > 0 && !haveWidth) {
    ArgumentError("stats: --dead-time needs the channel width (--width, or a reading the logbook knows)");
    return kExitUsage;
  }
  if (!DeadTimeSuitsTheReading("stats", logged, deadTimeOption->count() > 0)) return kExitUsage;
  const std::optional<double> correction =
      ResolveDeadTime("stats", logged, deadTimeOption->count() > 0 ? std::optional<double>(deadTime) : std::nullopt);
  // Only a correction that did not come from --dead-time gets here without a width, as that option
  // has already returned above. So this is just a note, and the statistics are still printed.
  if (correction && !haveWidth) {
    std::fprintf(stderr, "ct_probe: stats: no channel width, so no rate to correct for the dead time\n");
  }
  if (!HasChannels(path, series.channels())) return kExitFailed;
  // A width of 0 stands for none; haveWidth tells the table the same.
  const CountStatistics stats = Summarize(series, haveWidth ? width : 0);
  std::fputs(KeyValueText(StatisticsTable(stats, haveWidth)).c_str(), stdout);
  if (correction && haveWidth) {
    // The uncorrected table is already on stdout by now, so output can come together with
    // kExitFailed. With T = 0.000002 s the limit 1/T is 500,000 counts a second.
    const std::vector<StatisticsRow> corrected = CorrectedRateRows(stats, *correction);
    if (corrected.empty()) {
      std::fprintf(stderr, "ct_probe: the rate is at or above 1/T, more than a counter of dead time T counts\n");
      return kExitFailed;
    }
    std::fputs(KeyValueText(corrected).c_str(), stdout);
  }
  return kExitOk;
}

}  // namespace ct::probe
