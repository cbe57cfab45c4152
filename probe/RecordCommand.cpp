// ct_probe record: one reading on every counter-timer without a display,
// as ct_graph's Start and its quit run it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "DataFolder.h"
#include "DeviceLink.h"
#include "ProbeCommands.h"
#include "ProgressLine.h"
#include "Recorder.h"
#include "TerminationSignals.h"

namespace ct::probe {

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(kReadingTimerPeriodMs);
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
  for (int d = 0; d < recorder.instruments(); ++d) all.push_back(recorder.Progress(d));
  return RecordProgressText(all);
}

}  // namespace

int RunRecord(const Arguments& args) {
  RecordPlan plan;
  bool quiet = false;
  CLI::App app("one reading on every counter-timer, as ct_graph's Start and Exit run it", "ct_probe record");
  app.add_option("--seconds", plan.seconds, "stop after S seconds of instrument time")
      ->check(CLI::PositiveNumber);
  app.add_option("--channels", plan.channels,
                 "number of channels for this reading in place of the settings files' (0: until stopped)")
      ->check(CLI::Range(0, static_cast<int>(std::numeric_limits<uint16_t>::max())));
  app.add_flag("--quiet", quiet, "no progress line");
  try {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    ArgumentError(std::string("record: ") + e.what());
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
  Recorder recorder(link, view, plan);
  // Before the first exchange, as the programs do.
  auto journal = BeginJournalAfterRecovery("ct_probe", recorder, [](const RecoveredReading& r) {
    std::fprintf(stderr, "ct_probe: %s\n", RecoveryMessage(r).c_str());
  });

  int status = kExitOk;
  if (link.FindDevices() == 0) {
    std::fprintf(stderr, "ct_probe: no counter-timer answered\n");
    status = kExitFailed;
  } else if (!recorder.Start()) {
    std::fprintf(stderr, "ct_probe: counter-timer 1 did not answer the start\n");
    status = kExitFailed;
  } else {
    const bool plain = !quiet && !progress.shown();
    auto nextPlain = std::chrono::steady_clock::now() + kPlainProgressPeriod;
    auto nextPoll = std::chrono::steady_clock::now();
    while (signalNumber == 0 && recorder.Poll()) {
      const auto now = std::chrono::steady_clock::now();
      if (!quiet && progress.shown()) progress.Show(ProgressText(recorder));
      if (plain && now >= nextPlain) {
        nextPlain += kPlainProgressPeriod;
        std::fprintf(stderr, "%s\n", ProgressText(recorder).c_str());
        std::fflush(stderr);
      }
      nextPoll += kPollPeriod;
      if (nextPoll < now) nextPoll = now;
      std::this_thread::sleep_until(nextPoll);
    }
  }
  progress.Clear();
  recorder.Finish();
  link.ReleaseDevices();
  // The stopped readings' journals are gone before their files are named:
  // a power cut after a "wrote" line must not recover the reading again.
  if (journal) journal->Drain();
  recorder.journal = nullptr;
  journal.reset();

  for (const RecordedFile& file : recorder.files()) {
    if (file.written) std::printf("wrote %s %u\n", file.path.c_str(), file.channels);
  }
  std::fflush(stdout);
  for (const std::string& path : recorder.Unwritten()) {
    std::fprintf(stderr, "ct_probe: could not write %s\n", path.c_str());
    status = kExitFailed;
  }
  return status;
}

}  // namespace ct::probe
