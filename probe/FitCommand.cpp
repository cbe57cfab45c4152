// ct_probe fit: the half-life of a decay reading in an output file, fitted
// by the same code as ct_graph's decay-fit window.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "CountFileInput.h"
#include "DecayFit.h"
#include "LoggedReading.h"
#include "ProbeCommands.h"

namespace ct::probe {

// Refuses bad arguments before the count file is read, so a wrong option costs no work. The
// logbook is asked first because it decides whether --width may be left out. Results go to
// standard output and notes to standard error, so the key=value lines can be piped.
int RunFit(const Arguments& args) {
  CLI::App app{"fit the half-life of a decay reading", "ct_probe fit"};
  std::string path;
  double width = 0;
  std::optional<double> background;
  std::optional<std::size_t> first;
  std::optional<std::size_t> last;
  app.add_option("FILE", path, "output file, one count per line")->required();
  CLI::Option* widthOption =
      app.add_option("--width", width, "channel width in s (default: the logbook's)")->type_name("SECONDS");
  app.add_option("--background", background,
                 "fixed background rate in counts/s (default: fitted with the half-life)")
      ->type_name("RATE");
  app.add_option("--first", first, "first channel of the fit range, counted from 0 (default: 0)")->type_name("I");
  app.add_option("--last", last, "last channel of the fit range (default: the last of the file)")->type_name("I");
  std::optional<int> reading;
  app.add_option("--reading", reading, "of a file with several readings in its logbook: the K-th (1 the first, -1 the last)")
      ->type_name("K");
  double deadTime = 0;
  CLI::Option* deadTimeOption =
      app.add_option("--dead-time", deadTime,
                     "the counter's dead time in s, inside the decay model, overriding the instrument's stored value "
                     "(default: the logbook line's, else 0)")
          ->type_name("T");
  // Anything but kRun already is the exit status, so it is handed back unchanged.
  const int parsed = ParseCommandLine(app, "fit", args);
  if (parsed != kRun) return parsed;
  // A reading the logbook knows: its own lines, its width unless given. A
  // file without a logbook line needs --width, as it always did.
  LoggedReading logged;
  const int chosen = ChooseLoggedReading("fit", path, reading, logged);
  if (chosen != kRun) return chosen;
  // Whether the option was given is asked of its count, since the 0 that width starts with can't
  // tell "absent" from "--width 0".
  if (!logged.logged && widthOption->count() == 0) {
    ArgumentError("fit: --width is required");
    return kExitUsage;
  }
  // Written as !(width > 0) so that NaN fails too; infinity passes that comparison and needs
  // isfinite.
  if (widthOption->count() > 0 && (!(width > 0) || !std::isfinite(width))) {
    ArgumentError("fit: --width takes a positive number of seconds");
    return kExitUsage;
  }
  // A rate of 0 is valid and fixes the background at none, whereas an empty optional leaves it to
  // be fitted.
  if (background && (!(*background >= 0) || !std::isfinite(*background))) {
    ArgumentError("fit: --background takes a rate of 0 or more counts per second");
    return kExitUsage;
  }
  // Needs no isfinite: NaN fails the first comparison and infinity the second. The default 0
  // passes, so no test for presence is needed.
  if (!(deadTime >= 0) || deadTime > 1) {
    ArgumentError("fit: --dead-time takes 0 to 1 seconds");
    return kExitUsage;
  }
  // Only a pair can contradict itself here: --last alone starts from channel 0, and the type is
  // unsigned.
  if (first && last && *first > *last) {
    ArgumentError("fit: --first " + std::to_string(*first) + " is after --last " + std::to_string(*last));
    return kExitUsage;
  }

  std::vector<uint32_t> counts;
  if (!ReadCountFile(path, counts) || !TakeLoggedChannels(path, logged, counts) ||
      !HasChannels(path, counts.size())) {
    return kExitFailed;
  }
  // Without a logbook line width already holds the checked option value, because its absence was
  // refused above.
  if (logged.logged) {
    const std::optional<double> resolved =
        ResolveWidth("fit", logged, widthOption->count() > 0 ? std::optional<double>(width) : std::nullopt);
    if (!resolved) {
      ArgumentError("fit: --width is required: line " + std::to_string(logged.entry.logbookLine) + " of " +
                    logged.logbook + " has no channel width");
      return kExitUsage;
    }
    width = *resolved;
  }

  // Must come before ResolveDeadTime, which returns a given value for a sum of sweeps without
  // objecting.
  if (!DeadTimeSuitsTheReading("fit", logged, deadTimeOption->count() > 0)) return kExitUsage;
  DecayFitOptions options;
  options.widthSeconds = width;
  options.fixedBackground = background;
  options.first = first.value_or(0);
  options.last = last;
  options.deadTime =
      ResolveDeadTime("fit", logged, deadTimeOption->count() > 0 ? std::optional<double>(deadTime) : std::nullopt)
          .value_or(0);
  const DecayFitResult result = FitDecay(counts, options);
  // A failed fit is told on standard output as fit=failed, where a script looks for the results,
  // and also by the exit status.
  if (!result.ok()) {
    std::printf("fit=failed %s\n", FailureText(result.failure).c_str());
    return kExitFailed;
  }
  std::fputs(KeyValueText(DecayFitTable(result)).c_str(), stdout);
  if (result.backgroundAtBound) {
    std::printf("background=%s, at its bound\n", FormatReal(result.fit.backgroundRate).c_str());
  }
  std::printf("half_life_lower=%s\nhalf_life_upper=%s\n", FormatReal(result.halfLifeLower).c_str(),
              FormatReal(result.halfLifeUpper).c_str());
  return kExitOk;
}

}  // namespace ct::probe
