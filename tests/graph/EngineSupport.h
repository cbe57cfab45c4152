/*
 * Acts as the window in engine tests: calls made through EngineView are kept in public vectors,
 * counters and flags for a test to check afterwards. No method clears them, so successive runs on
 * one view add up in call order. A test steers what comes back through suspendPlotting and
 * onBeginGraphRun, set before the call that reads them.
 */
#pragma once
// Small fixtures for the engine tests: a recording window and readers for
// the output files and the simulator's log. The scripted counter-timer and
// the log capture come from the shared test support.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AcquisitionEngine.h"
#include "ScriptedInstrument.h"
#include "DataFolderFiles.h"
#include "TestSupport.h"

namespace ct::test {

struct Plotted {
  int slot;
  uint32_t channel;
  uint32_t count;
  // Lets a test compare the whole plotted list at once, order included.
  bool operator==(const Plotted& o) const {
    return slot == o.slot && channel == o.channel && count == o.count;
  }
};

class RecordingView : public EngineView {
 public:
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void ShowChannelWidthError() override { ++widthErrors; }
  void ShowChannelCount(const std::string& text) override { counts.push_back(text); }
  void ShowChannelNumber(const std::string& text) override { numbers.push_back(text); }
  bool SuspendPlotting() override { return suspendPlotting; }
  void StartReadingTimer(int periodMs) override {
    timerRunning = true;
    timerPeriod = periodMs;
  }
  // The period stays, so it can still be checked after the stop.
  void StopReadingTimer() override { timerRunning = false; }
  // Counts first, so the hook sees graphRuns == 1 in the first run; calling an empty std::function
  // would throw.
  void BeginGraphRun() override {
    ++graphRuns;
    if (onBeginGraphRun) onBeginGraphRun();
  }
  void PlotChannel(int slot, uint32_t channel, uint32_t count) override {
    plotted.push_back({slot, channel, count});
  }
  void ShowStopReport(const std::string& text) override { reports.push_back(text); }
  // Stores the counts by value, so later changes to the sum leave earlier entries alone.
  void ShowSum(int slot, const SweepSum& sum) override { sums.push_back({slot, sum.sweeps(), sum.counts()}); }
  std::string LastStatus() const { return statuses.empty() ? "<none>" : statuses.back(); }

  std::vector<std::string> statuses, counts, numbers, reports;
  std::vector<Plotted> plotted;
  struct Sum {
    int slot;
    uint32_t sweeps;
    std::vector<uint64_t> counts;
  };
  std::vector<Sum> sums;
  int widthErrors = 0;
  bool suspendPlotting = false;
  bool timerRunning = false;
  int timerPeriod = 0;
  int graphRuns = 0;
  std::function<void()> onBeginGraphRun;  // e.g. the six-graph limit
};

}  // namespace ct::test
