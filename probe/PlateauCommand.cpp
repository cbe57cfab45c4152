// ct_probe plateau: the high-voltage plateau scan of ct_graph's plateau
// window, from the command line: one line per step as it ends, then each
// instrument's plateau; or, with --analyse, the plateau of a saved scan,
// without an instrument.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "DataFolder.h"
#include "DeviceLink.h"
#include "PlateauAnalysis.h"
#include "PlateauCsvInput.h"
#include "PlateauScan.h"
#include "PlateauTexts.h"
#include "ProbeCommands.h"
#include "ProbePower.h"
#include "ProgressLine.h"
#include "SettingsFile.h"
#include "TerminationSignals.h"

namespace ct::probe {

namespace {

// Short enough that a reply never fills the instrument's buffer (478 ticks,
// 96 ms) between two fetches.
constexpr int64_t kPollMicros = 10000;
constexpr int64_t kWatchMicros = 500000;  // the settings files' poll, as in the programs

// The plateau of the steps in a plateau CSV file, printed as a scan prints
// it (device 1: a file holds one instrument's steps).
int AnalyseFile(const std::string& path, double maxSlope) {
  std::vector<PlateauStep> steps;
  std::string error;
  if (!ReadPlateauCsvFile(path, steps, error)) {
    std::fprintf(stderr, "ct_probe: %s\n", error.c_str());
    return kExitFailed;
  }
  std::printf("%s\n", PlateauResultLine(0, AnalysePlateau(steps, maxSlope)).c_str());
  return kExitOk;
}

}  // namespace

int RunPlateau(const Arguments& args) {
  PlateauPlan plan;
  std::string analysePath;
  CLI::App app("high-voltage plateau scan", "ct_probe plateau");
  // Required for a scan, refused with --analyse: checked after parsing.
  CLI::Option* scanOptions[] = {
      app.add_option("--from", plan.from, "first high voltage, in V")->type_name("V"),
      app.add_option("--to", plan.to, "last high voltage, in V")->type_name("V"),
      app.add_option("--step", plan.step, "voltage step, in V")->type_name("V"),
      app.add_option("--seconds", plan.seconds, "counting time per step, in s of instrument time")->type_name("S"),
      app.add_option("--settle", plan.settle,
                     "wait after each voltage change, in s" + DefaultText(kDefaultSettleSeconds, "s"))
          ->type_name("S")};
  app.add_option("--max-slope", plan.maxSlope,
                 "largest slope of the plateau, in %/100 V" + DefaultText(kDefaultMaxSlope, "%/100 V"))
      ->type_name("L");
  CLI::Option* analyse =
      app.add_option("--analyse", analysePath, "analyse a saved scan's CSV file instead of scanning")
          ->type_name("FILE");
  const int parsed = ParseCommandLine(app, "plateau", args);
  if (parsed != kRun) return parsed;
  if (analyse->count() > 0) {
    for (const CLI::Option* option : scanOptions) {
      if (option->count() > 0) {
        ArgumentError("plateau: " + option->get_name() + " is for a scan, not with --analyse");
        return kExitUsage;
      }
    }
    if (!(plan.maxSlope >= 0) || !std::isfinite(plan.maxSlope)) {
      ArgumentError("plateau: the largest slope must be 0 or more percent per 100 V");
      return kExitUsage;
    }
    return AnalyseFile(analysePath, plan.maxSlope);
  }
  for (std::size_t k = 0; k < 4; ++k) {
    if (scanOptions[k]->count() == 0) {
      ArgumentError("plateau: " + scanOptions[k]->get_name() + " is required");
      return kExitUsage;
    }
  }
  const std::string wrong = CheckPlateauPlan(plan);
  if (!wrong.empty()) {
    ArgumentError("plateau: " + wrong);
    return kExitUsage;
  }

  DeviceLink link(MakeBackendFromEnvironment());
  if (link.FindDevices() == 0) {
    std::fprintf(stderr, "ct_probe: no counter-timer answered\n");
    return kExitFailed;
  }
  if (!SettingsFilesReadable(link.deviceCount())) return kExitFailed;
  // The watch only records the signal: the loop restores the voltage and
  // writes what was measured before the program ends.
  std::atomic<int> signalNumber{0};
  TerminationWatch watch([&signalNumber](int s) { signalNumber = s; });

  ProgressLine progress;
  PlateauScan scan(link);
  scan.KeepLogbook("ct_probe");
  scan.onStep = [&progress](int slot, const PlateauStep& step) {
    progress.Clear();
    std::printf("%s\n", PlateauStepLine(slot, step).c_str());
    std::fflush(stdout);
  };
  std::string error;
  if (!scan.Begin(plan, error)) {
    std::fprintf(stderr, "ct_probe: %s\n", error.c_str());
    link.ReleaseDevices();
    return kExitFailed;
  }
  // A sleep or a shutdown ends the scan as SIGTERM does, before the locks go.
  ProbePower power([&scan, &progress] {
    progress.Clear();
    scan.Stop();
  });
  power.Running();

  // S in the first settings file stops the scan as it stops a reading: when
  // the letter turns to S, not because it stood there already.
  SettingsFiles watchFiles;
  char letter = watchFiles.ReadSettings(SettingsFilePath(0)).commandLetter;
  int64_t nextWatch = PlateauScan::SteadyMicros() + kWatchMicros;
  bool stoppedByFile = false;
  while (scan.Poll()) {
    if (signalNumber != 0) {
      scan.Stop();
      break;
    }
    const int64_t now = PlateauScan::SteadyMicros();
    if (now >= nextWatch) {
      nextWatch = now + kWatchMicros;
      const char seen = watchFiles.ReadSettings(SettingsFilePath(0)).commandLetter;
      if (seen != letter && seen == kStopCommand) {
        scan.Stop();
        stoppedByFile = true;
        break;
      }
      letter = seen;
    }
    progress.Show(PlateauProgressText(scan.progress()));
    // Counting: a fetch every poll period; settling: until the settle time is up.
    const int64_t due = scan.state() == PlateauState::Settling ? scan.MicrosUntilDue() : kPollMicros;
    std::this_thread::sleep_for(std::chrono::microseconds(std::clamp<int64_t>(due, 1000, kPollMicros)));
    power.Dispatch();
  }
  progress.Clear();

  for (int slot = 0; slot < scan.instruments(); ++slot) {
    std::printf("%s\n", PlateauResultLine(slot, AnalysePlateau(scan.steps(slot), plan.maxSlope)).c_str());
  }
  std::fflush(stdout);
  link.ReleaseDevices();

  if (signalNumber != 0) return 128 + signalNumber;
  if (power.ended()) return 128 + SIGTERM;
  switch (scan.end()) {
    case PlateauEnd::Completed: return kExitOk;
    case PlateauEnd::Lost:
      std::fprintf(stderr, "ct_probe: counter-timer %d stopped answering; the scan ended after %zu of %zu steps\n",
                   scan.lostSlot() + 1, scan.steps(scan.lostSlot()).size(), scan.progress().steps);
      return kExitFailed;
    case PlateauEnd::FileFailed:
      std::fprintf(stderr, "ct_probe: %s; the scan stopped after %zu of %zu steps\n", scan.fileError().c_str(),
                   scan.steps(0).size(), scan.progress().steps);
      return kExitFailed;
    default:
      std::fprintf(stderr, "ct_probe: the scan was stopped%s after %zu of %zu steps\n",
                   stoppedByFile ? " by S in the settings file" : "", scan.steps(0).size(),
                   scan.progress().steps);
      return kExitFailed;
  }
}

}  // namespace ct::probe
