#pragma once
// What the "Decay fit" window shows, without a display: the counts of the
// followed reading (taken in as channels complete, started over for a new
// reading or another instrument), the window's fit settings as typed, and
// the curves of a fit for the plots.
#include <cstdint>
#include <string>
#include <vector>

#include "DecayFit.h"
#include "FollowedReading.h"

namespace ct {

class FollowedCounts {
 public:
  // Takes in the channels completed since the last look. True when the
  // counts changed: new channels, a start-over or another width.
  bool Take(const StatisticsSource& now);

  const std::vector<uint32_t>& counts() const { return counts_; }
  int slot() const { return cursor_.slot(); }
  double widthSeconds() const { return cursor_.widthSeconds(); }

 private:
  std::vector<uint32_t> counts_;
  ReadingCursor cursor_;
};

// The fit settings as the window's boxes hold them.
struct DecayFitSettings {
  std::string first;        // empty: channel 0
  std::string last;         // empty: the last channel
  bool backgroundFixed = false;
  std::string background;   // counts per second, used when fixed
};

// Turns the settings into options for channels `widthSeconds` wide; false
// with a message for the user when a box holds no usable number.
bool MakeFitOptions(const DecayFitSettings& settings, double widthSeconds, DecayFitOptions& options,
                    std::string& error);

// The plots of a fit: the counts with +-sqrt(c) bars at the channels' start
// times, the fitted expectation and the background through the fit range
// (`curvePoints` points each), and the residuals (c - mu) / sqrt(mu) of the
// fit range. Without a fit, only the counts.
struct DecayPlot {
  std::vector<double> times, counts, sigmas;
  std::vector<double> curveTimes, curve, background;
  std::vector<double> residualTimes, residuals;
};
DecayPlot MakeDecayPlot(const std::vector<uint32_t>& counts, const DecayFitResult& result, double widthSeconds,
                        std::size_t curvePoints = 400);

}  // namespace ct
