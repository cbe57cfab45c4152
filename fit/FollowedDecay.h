#pragma once
// What the "Decay fit" window shows, without a display: the counts of the
// followed reading (taken in as channels complete, started over for a new
// reading or another instrument), the window's fit settings as typed, the
// curves of a fit for the plots, and the worker thread that fits.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DecayFit.h"
#include "FollowedReading.h"

namespace ct {

// Counts shared with whoever took them: the blocks stay alive while a
// snapshot holds them, and the channels in it never change.
struct CountSnapshot {
  std::vector<std::shared_ptr<const uint32_t[]>> blocks;
  CountPieces pieces;  // the channels, in order, inside `blocks`
  std::size_t size = 0;
  std::vector<uint32_t> ToVector() const;
};

// The followed reading's counts in blocks that never move: a snapshot for a
// fit on another thread copies no counts, and channels appended later go
// past its end.
class FollowedCounts {
 public:
  // Takes in at most `maxChannels` of the channels completed since the last
  // look (a long reading is caught up over several looks). True when the
  // counts changed: new channels, a start-over or another width.
  bool Take(const StatisticsSource& now, uint32_t maxChannels = UINT32_MAX);

  CountSnapshot Snapshot() const;
  std::size_t size() const { return size_; }
  int slot() const { return cursor_.slot(); }
  double widthSeconds() const { return cursor_.widthSeconds(); }

  static constexpr std::size_t kBlockChannels = std::size_t(1) << 16;

 private:
  std::vector<std::shared_ptr<uint32_t[]>> blocks_;
  std::size_t size_ = 0;
  ReadingCursor cursor_;
};

// The fit settings as the window's boxes hold them.
struct DecayFitSettings {
  std::string first;        // empty: channel 0
  std::string last;         // empty: the last channel
  bool backgroundFixed = false;
  std::string background;   // counts per second, used when fixed
  double deadTime = 0;      // the counter-timer's kept dead time in seconds, not typed: 0 or more
};

// Turns the settings into options for channels `widthSeconds` wide; false
// with a message for the user when a box holds no usable number.
bool MakeFitOptions(const DecayFitSettings& settings, double widthSeconds, DecayFitOptions& options,
                    std::string& error);

// The plots of a fit: the counts with +-sqrt(c) bars at the channels' start
// times, the fitted expectation and the background through the fit range
// (`curvePoints` points each), and the residuals (c - mu) / sqrt(mu) of the
// fit range. Without a fit, only the counts. A reading of more than four
// times `columns` channels is thinned to `columns` stretches of time, each
// keeping the channels of its least and greatest count (and the least of 1
// or more and of 2 or more, whose bars reach above 0 on a logarithmic axis),
// and its least and greatest residual: what a column of pixels shows of them.
struct DecayPlot {
  std::vector<double> times, counts, sigmas;
  std::vector<double> curveTimes, curve, background;
  std::vector<double> residualTimes, residuals;
};
constexpr std::size_t kDecayPlotColumns = 2048;
DecayPlot MakeDecayPlot(const CountPieces& counts, const DecayFitResult& result, double widthSeconds,
                        std::size_t curvePoints = 400, std::size_t columns = kDecayPlotColumns);
inline DecayPlot MakeDecayPlot(const std::vector<uint32_t>& counts, const DecayFitResult& result,
                               double widthSeconds, std::size_t curvePoints = 400,
                               std::size_t columns = kDecayPlotColumns) {
  return MakeDecayPlot(CountPieces{CountPiece{counts.data(), counts.size()}}, result, widthSeconds, curvePoints,
                       columns);
}

// One fit as the window asks for it and the worker returns it.
struct DecayFitJob {
  CountSnapshot counts;
  DecayFitOptions options;
  double widthSeconds = 0;
  int slot = 0;
  DecayFitResult result;
  DecayPlot plot;
};

// Fits one job at a time on a thread of its own, the plot with it, so the
// thread that starts it does no more than hand over a snapshot. Destroying
// it never waits: a running fit is told to give up and ends on its thread,
// which owns everything it reads.
class BackgroundFit {
 public:
  BackgroundFit();
  ~BackgroundFit();
  BackgroundFit(const BackgroundFit&) = delete;
  BackgroundFit& operator=(const BackgroundFit&) = delete;

  // A job was started and its result not yet taken.
  bool Running() const { return state_ != nullptr; }
  // Starts `job` (its options' cancel flag is the worker's own); only when not Running.
  void Start(DecayFitJob job);
  // The finished job, once; none while it runs.
  std::optional<DecayFitJob> TakeFinished();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ct
