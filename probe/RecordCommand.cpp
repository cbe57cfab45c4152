// ct_probe record: one reading on every counter-timer without a display,
// as ct_graph's Start and its quit run it.
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "DataFolder.h"
#include "DeviceLink.h"
#include "JournalRecovery.h"
#include "ProbeCommands.h"
#include "ProbePower.h"
#include "ProgressLine.h"
#include "Recorder.h"
#include "TerminationSignals.h"

namespace ct::probe {

namespace {

constexpr double kMaxRecordSeconds = 3e9;
constexpr auto kPollPeriod = std::chrono::milliseconds(kReadingTimerPeriodMs);
// Often enough to watch, seldom enough not to keep a slow terminal busy.
constexpr auto kTerminalProgressPeriod = std::chrono::milliseconds(250);
// Without a terminal (a log file, a pipe, ssh without -t) a plain line this often.
constexpr auto kPlainProgressPeriod = std::chrono::seconds(10);

// Status texts on standard error when they change; the trigger states come
// and go every period and show in the progress line's numbers instead.
class ProbeReadingView : public ReadingView {
 public:
  explicit ProbeReadingView(ProgressLine& progress) : progress_(progress) {}
  void ShowStatus(const std::string& text) override {
    if (text == shown_) return;
    shown_ = text;
    if (text != kNotConnectedText) return;
    progress_.Clear();
    std::fprintf(stderr, "ct_probe: %s\n", text.c_str());
  }
  void ShowChannelWidthError() override {
    if (widthTold_) return;
    widthTold_ = true;
    progress_.Clear();
    std::fprintf(stderr, "ct_probe: a settings file's unit letter is none of H, M, s and m\n");
  }
  void StartReadingTimer(int) override {}
  void StopReadingTimer() override {}

 private:
  ProgressLine& progress_;
  std::string shown_;
  bool widthTold_ = false;
};

std::string ProgressText(const Recorder& recorder) {
  std::vector<RecordProgress> all;
  for (int slot = 0; slot < recorder.instruments(); ++slot) all.push_back(recorder.Progress(slot));
  return RecordProgressText(all);
}

}  // namespace

int RunRecord(const Arguments& args) {
  RecordPlan plan;
  bool quiet = false;
  CLI::App app("one reading on every counter-timer, as ct_graph's Start and Exit run it", "ct_probe record");
  app.add_option("--seconds", plan.seconds,
                 "stop after S seconds of instrument time (its 0.2 ms ticks) (default: no limit)")
      ->type_name("S");
  app.add_option("--channels", plan.channels,
                 "the number of channels of this reading in place of the settings files' (0: until stopped) "
                 "(default: the settings files')")
      ->type_name("N");
  SumMode sum;
  app.add_flag("--sum", sum.on,
               "a triggered reading adds each trigger period's channels into one sum per counter-timer, "
               "written at the end to Output/Sum_<n> <stamp>.txt; no file for each period");
  app.add_flag("--keep-sweep-files", sum.keepSweepFiles,
               "with --sum, each trigger period still gets its own file as without it");
  app.add_flag("--quiet", quiet, "no progress line on standard error");
  app.footer("Prints \"wrote PATH CHANNELS\" for each file written, \"wrote PATH CHANNELS sweeps=N\" for\n"
             "a sum (N trigger periods added; one still open at the end is not). A file of the same\n"
             "second as an earlier one (the names count whole seconds) gets this reading after its\n"
             "lines, with a warning on\n"
             "standard error. Exit status 0 when the reading ended by its end, its time or a signal\n"
             "(SIGINT, SIGTERM, SIGHUP); 1 when no counter-timer answered or a file could not be written;\n"
             "2 for a wrong argument.");
  const int parsed = ParseCommandLine(app, "record", args);
  if (parsed != kRun) return parsed;
  if (sum.keepSweepFiles && !sum.on) {
    ArgumentError("record: --keep-sweep-files goes with --sum");
    return kExitUsage;
  }
  // About a century: its tick count is exact in the 64 bits it is kept in.
  if (app.count("--seconds") > 0 && !(plan.seconds > 0 && plan.seconds <= kMaxRecordSeconds)) {
    ArgumentError("record: --seconds takes a positive number of seconds, at most 3e9");
    return kExitUsage;
  }

  // From here on a signal ends the reading through the ordinary stop.
  std::atomic<int> signalNumber{0};
  TerminationWatch watch([&signalNumber](int s) { signalNumber = s; });

  auto backend = BackendFromEnvironment();
  if (!backend) return kExitFailed;
  DeviceLink link(std::move(backend));
  ProgressLine progress;
  ProbeReadingView view(progress);
  // Before the first exchange, as the programs do. A journal that could not
  // be written out is a file that could not be written: the reading still
  // runs, but the exit status says so.
  std::vector<std::string> notRecovered;
  for (const RecoveredReading& r : RecoverJournals(OutputFolder(), &notRecovered)) {
    std::fprintf(stderr, "ct_probe: %s\n", RecoveryMessage(r).c_str());
  }
  for (const std::string& path : notRecovered) {
    std::fprintf(stderr, "ct_probe: not recovered: %s (it stays for the next recovery)\n", path.c_str());
  }
  auto journal = MakeJournal("ct_probe");
  Recorder recorder(link, view, plan, kChannelCapacity, journal.get());
  recorder.KeepLogbook("ct_probe");
  recorder.SetSumMode(sum);

  // A sleep or a shutdown stops the reading at once, before the locks go.
  bool finished = false;
  auto finish = [&] {
    if (finished) return;
    finished = true;
    progress.Clear();
    // With two counter-timers the first to reach its channels stops both.
    if (recorder.endSlot() >= 0) {
      std::fprintf(stderr, "ct_probe: counter-timer %d reached its number of channels and ended the reading\n",
                   recorder.endSlot() + 1);
    }
    recorder.Finish();
  };
  ProbePower power(finish);

  int status = kExitOk;
  if (link.FindDevices() == 0) {
    std::fprintf(stderr, "ct_probe: no counter-timer answered\n");
    status = kExitFailed;
  } else if (!SettingsFilesReadable(link.deviceCount())) {
    // Nothing was sent, so nothing is: not even the stop.
    link.ReleaseDevices();
    return kExitFailed;
  } else if (!recorder.Start()) {
    std::fprintf(stderr, "ct_probe: counter-timer 1 did not answer the start\n");
    status = kExitFailed;
  } else {
    if (sum.on && !recorder.Summing(0)) {
      std::fprintf(stderr, "ct_probe: counter-timer 1's settings file asks for no trigger: --sum has no trigger "
                   "periods to add, and this is an ordinary reading\n");
    }
    power.Running();
    const bool plain = !quiet && !progress.shown();
    const auto start = std::chrono::steady_clock::now();
    auto nextPlain = start + kPlainProgressPeriod;
    auto nextShow = start;
    auto nextPoll = start;
    while (signalNumber == 0 && recorder.Poll()) {
      const auto now = std::chrono::steady_clock::now();
      if (!quiet && progress.shown() && now >= nextShow) {
        nextShow = now + kTerminalProgressPeriod;
        progress.Show(ProgressText(recorder));
      }
      if (plain && now >= nextPlain) {
        nextPlain += kPlainProgressPeriod;
        std::fprintf(stderr, "%s\n", ProgressText(recorder).c_str());
        std::fflush(stderr);
      }
      nextPoll += kPollPeriod;
      if (nextPoll < now) nextPoll = now;
      std::this_thread::sleep_until(nextPoll);
      power.Dispatch();
      if (power.ended()) break;
    }
  }
  finish();
  link.ReleaseDevices();
  // The stopped readings' journals are gone before their files are named:
  // a power cut after a "wrote" line must not recover the reading again.
  if (journal) journal->Drain();
  recorder.LetJournalGo();
  journal.reset();

  for (const RecordedFile& file : recorder.files()) {
    // The names have a resolution of one second: a reading stopped in the
    // same second as an earlier one goes into that one's file, after it.
    if (file.written && file.appended) {
      std::fprintf(stderr, "ct_probe: %s was there already (written within the same second); the reading "
                   "is appended after its lines\n", file.path.c_str());
    }
    if (file.written && file.sum) {
      std::printf("wrote %s %u sweeps=%u\n", file.path.c_str(), file.channels, file.sweeps);
    } else if (file.written) {
      std::printf("wrote %s %u\n", file.path.c_str(), file.channels);
    }
  }
  std::fflush(stdout);
  for (const std::string& path : recorder.Unwritten()) {
    std::fprintf(stderr, "ct_probe: could not write %s\n", path.c_str());
    status = kExitFailed;
  }
  if (!notRecovered.empty()) status = kExitFailed;
  return status;
}

}  // namespace ct::probe
