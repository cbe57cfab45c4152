// ct_probe plateau: the high-voltage plateau scan of ct_graph's plateau
// window, from the command line: one line per step as it ends, then each
// instrument's plateau and the files written; with --apply, each plateau's
// recommended voltage put to use as the window's "Use recommended voltage"
// does; or, with --analyse, the plateau of a saved scan, without an
// instrument.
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
#include "HighVoltageSetting.h"
#include "Log.h"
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
// --apply left an instrument at its old voltage (no plateau, a settings file
// that could not be read or written, no echo of the H).
constexpr int kExitNotApplied = 3;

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

// --apply after a complete scan: each instrument with a plateau gets its
// recommended voltage in its settings file and by H (SetHighVoltage, as the
// plateau window's "Use recommended voltage"); one without keeps both. True
// when every instrument got its voltage.
bool ApplyRecommended(DeviceLink& link, const std::vector<PlateauResult>& results) {
  bool all = true;
  SettingsFiles files;
  bool fileError = false;
  SetLogSink([&fileError](LogLevel level, const std::string& text) {
    if (level == LogLevel::Error) fileError = true;
    std::fprintf(stderr, "ct_probe: %s\n", text.c_str());
  });
  for (int slot = 0; slot < static_cast<int>(results.size()); ++slot) {
    const PlateauResult& r = results[slot];
    const std::string path = SettingsFilePath(slot);
    if (!r.found) {
      std::fprintf(stderr, "ct_probe: counter-timer %d has no plateau: %s and its high voltage are kept\n",
                   slot + 1, path.c_str());
      all = false;
      continue;
    }
    // The record as the file has it now, as the scan's end sent it.
    fileError = false;
    link.settings[slot] = files.ReadSettings(path);
    if (fileError) {
      std::fprintf(stderr, "ct_probe: counter-timer %d: %s could not be read; its high voltage is kept\n",
                   slot + 1, path.c_str());
      all = false;
      continue;
    }
    const HighVoltageSet set = SetHighVoltage(link, files, slot, static_cast<uint16_t>(r.recommended));
    if (!set.saved) {
      std::fprintf(stderr, "ct_probe: counter-timer %d: %s could not be written; its high voltage is kept\n",
                   slot + 1, path.c_str());
      all = false;
    } else if (!set.sent) {
      std::fprintf(stderr, "ct_probe: counter-timer %d did not answer H; %s holds %d V, the instrument does not\n",
                   slot + 1, path.c_str(), r.recommended);
      all = false;
    } else {
      std::printf("device=%d applied_voltage=%d\n", slot + 1, r.recommended);
    }
  }
  SetLogSink(nullptr);
  std::fflush(stdout);
  return all;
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
  bool apply = false;
  app.add_flag("--apply", apply,
               "after a complete scan, each recommended voltage into its settings file and instrument");
  app.footer("Prints one line per step, then each instrument's plateau (\"plateau=none\" without one), then\n"
             "\"wrote PATH\" for each CSV file that holds a step. --apply does what the plateau window's\n"
             "\"Use recommended voltage\" does, for each instrument: its settings file replaced with the\n"
             "voltage, then H, and \"device=N applied_voltage=V\"; one without a plateau keeps its file\n"
             "and voltage, said on standard error. Nothing is applied after a scan that did not\n"
             "complete. Exit status 0 when the scan completed (and, with --apply, every instrument got\n"
             "its voltage); 1 when it could not begin (no counter-timer answered, a settings file that\n"
             "cannot be read or asks for triggered readings, a CSV file that cannot be made) or did not\n"
             "complete (an instrument stopped answering, a file could not be written, S in the first\n"
             "settings file); 2 for a wrong argument; 3 when --apply left an instrument at its old\n"
             "voltage; 128 + N after signal N.");
  const int parsed = ParseCommandLine(app, "plateau", args);
  if (parsed != kRun) return parsed;
  if (analyse->count() > 0) {
    if (apply) {
      ArgumentError("plateau: --apply is for a scan, not with --analyse");
      return kExitUsage;
    }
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

  std::vector<PlateauResult> results;
  for (int slot = 0; slot < scan.instruments(); ++slot) {
    results.push_back(AnalysePlateau(scan.steps(slot), plan.maxSlope));
    std::printf("%s\n", PlateauResultLine(slot, results.back()).c_str());
  }
  // The scan has ended: each file is closed, every step in it synced.
  for (int slot = 0; slot < scan.instruments(); ++slot) {
    if (scan.fileHoldsSteps(slot)) std::printf("wrote %s\n", scan.filePath(slot).c_str());
  }
  std::fflush(stdout);
  const bool interrupted = signalNumber != 0 || power.ended();
  bool applied = true;
  if (apply && scan.end() == PlateauEnd::Completed && !interrupted) {
    applied = ApplyRecommended(link, results);
  } else if (apply) {
    std::fprintf(stderr, "ct_probe: the scan did not complete: no voltage was applied\n");
  }
  link.ReleaseDevices();

  if (signalNumber != 0) return 128 + signalNumber;
  if (power.ended()) return 128 + SIGTERM;
  switch (scan.end()) {
    case PlateauEnd::Completed: return applied ? kExitOk : kExitNotApplied;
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
