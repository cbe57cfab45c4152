#pragma once
// The half-life of a decay reading: a maximum-likelihood fit of Poisson
// counts. Channel i (from 0) of width w seconds expects
//
//   mu_i = (A / lambda) e^(-lambda i w) (1 - e^(-lambda w)) + B w,  lambda = ln 2 / T
//
// counts: a decay rate A (counts per second at the start of channel 0)
// integrated exactly over the channel, plus a constant background rate B,
// free or fixed. The fit minimises the Poisson deviance over the chosen
// channels; a straight line through the logarithms of the counts would be
// biased where counts are low and has no honest uncertainty. One definition
// for ct_graph's decay-fit window and `ct_probe fit`; plain C++, no display.
//
// A free background may go below 0, but only so far that every channel of
// the range still expects more than no counts: B above minus the decay rate
// left in the last channel (less a small margin). A background whose true
// rate is 0 is then estimated without bias, a little below 0 about half the
// time; only when that limit binds (a long run of empty channels at the end)
// is the background held on it, "at its bound".
//
// A long reading is fitted in groups of channels: a sum of Poisson channels
// is Poisson with the summed mean, and the channel integral above holds for
// a group of any width, so grouping loses only the information inside a
// group. Groups stay below a twentieth of the half-life, which keeps the
// optimum where the single channels put it; the uncertainties are then
// taken over the single channels at that optimum, the goodness of fit over
// runs of channels that expect 5 counts or more each (see DecayFitResult).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CountStatistics.h"

namespace ct {

struct DecayFitOptions {
  double widthSeconds = 0;                  // channel width w, > 0
  std::optional<double> fixedBackground;    // B in counts per second; none: B is fitted
  std::size_t first = 0;                    // fit range, channels first..last inclusive
  std::optional<std::size_t> last;          // none: the last channel
  bool groupLongReadings = true;            // false: every channel on its own, however many
  // The counter's dead time in seconds (non-paralysable), 0: none. Over 0,
  // each channel expects the counts a counter with that dead time keeps,
  // mu / (1 + tau mu / w) of the mu above (the channel's mean true rate),
  // and the uncertainties and the deviance take in that its counts vary
  // less than Poisson's, by (1 - tau m)^2 at observed rate m (a renewal
  // process): the sandwich F^-1 (sum phi dmu dmu^T / mu) F^-1. A, T and B
  // stay the true rates' parameters. That spread holds for channels much
  // longer than the dead time and the mean interval between pulses (a lab's
  // channels of a second or more); for channels of a few dead times the
  // counts of neighbouring channels are no longer independent.
  double deadTime = 0;
  const std::atomic<bool>* cancel = nullptr;  // set: give up soon (the result then says NotConverged)
};

// A reading's counts as consecutive pieces of memory, channel 0 first: a
// followed reading hands its blocks to a fit without joining them.
struct CountPiece {
  const uint32_t* data = nullptr;
  std::size_t size = 0;
};
using CountPieces = std::vector<CountPiece>;

// The model's parameters.
struct DecayParameters {
  double initialRate = 0;     // A, counts per second at the start of channel 0
  double halfLife = 0;        // T, seconds
  double backgroundRate = 0;  // B, counts per second
};

// The expected counts of channel `channel` (may be fractional, for drawing a
// smooth curve) under `p`, with channels `widthSeconds` wide.
double ExpectedCounts(const DecayParameters& p, double channel, double widthSeconds);
// The same as a counter of dead time `deadTime` seconds keeps them (the
// model the fit compares with the counts): mu / (1 + deadTime mu / width).
double ExpectedObservedCounts(const DecayParameters& p, double channel, double widthSeconds, double deadTime);

// Why a fit gave no numbers.
enum class DecayFitFailure {
  None,
  BadOptions,        // width not positive, or a background that is negative or not finite
  BadRange,          // first after last, or past the end of the counts
  TooFewChannels,    // no more channels than parameters: nothing left to judge the fit by
  NoDecay,           // the counts show no decay that the data can tell from a flat reading
  NotConverged,      // the minimiser stopped without an optimum, or the uncertainties are undefined
};

struct DecayFitResult {
  DecayFitFailure failure = DecayFitFailure::None;
  bool ok() const { return failure == DecayFitFailure::None; }

  std::size_t first = 0;      // the fit range actually used
  std::size_t last = 0;
  std::size_t channels = 0;   // N_fit
  bool backgroundFixed = false;
  // The background was free and its best value is its least (every channel
  // keeps a positive expectation, the last one barely): B is that bound, a
  // little below 0, and the uncertainties are those of A and T with B held
  // on the bound.
  bool backgroundAtBound = false;
  double widthSeconds = 0;
  double deadTime = 0;          // the options' dead time, inside the model
  std::size_t group = 1;        // channels per group the optimum was found in
  DecayParameters fit;
  double halfLifeSd = 0;
  double initialRateSd = 0;
  double backgroundRateSd = 0;  // 0 when B is fixed or at its bound
  // The half-life's 68.3 % profile-likelihood interval: where the deviance,
  // least over A and B at each half-life, has risen by 1 from the optimum
  // (with a dead time by the ratio of the sandwich variance to Poisson's).
  // Where counts are few the likelihood is skewed and so is this interval,
  // while T +- halfLifeSd is not: a student quoting T -lower +upper gets
  // the coverage a 1-sigma error promises. An end further than a factor
  // 10^6 from T is open (0 or infinity). nan if it could not be found, and
  // on a reading the fit took in more than 200,000 groups (a half-life under
  // about a 10,000th of the reading), where it is not sought. The interval is
  // that of the model fitted, bound included: where the counts barely show a
  // decay and the background goes as negative as the bound allows, an end
  // can lie thousands of half-lives away.
  double halfLifeLower = 0;
  double halfLifeUpper = 0;
  // The goodness of fit, over groups of adjacent channels that each expect
  // at least max(5, (M / 2.88)^(1/3)) counts at the optimum, M the range's
  // total expectation (taken in order; a shorter rest joins the group
  // before it): the deviance of those groups' sums, dof the groups less 3,
  // or less 2 with B fixed (at its bound B still counts as fitted). With no
  // more groups than parameters the p-value is nan (and dof 0, shown nan).
  double deviance = 0;
  std::size_t groups = 0;
  std::size_t dof = 0;
  double pValue = 0;            // upper tail of chi-squared(dof) at the deviance
};

// Fits the channels `counts[first..last]`; channel times still count from
// channel 0. Starting values come from the counts alone (a scan of half-lives
// over the range, each with its best linear rate and background), then
// Levenberg-Marquardt (Fisher scoring, damped) on the deviance, with the
// background kept where every channel expects a positive count. Uncertainties are the square roots of the
// diagonal of the inverse Fisher information at the optimum. Memory beyond
// the counts does not grow with their number.
DecayFitResult FitDecay(const CountPieces& counts, const DecayFitOptions& options);
inline DecayFitResult FitDecay(const uint32_t* counts, std::size_t n, const DecayFitOptions& options) {
  return FitDecay(CountPieces{CountPiece{counts, n}}, options);
}
inline DecayFitResult FitDecay(const std::vector<uint32_t>& counts, const DecayFitOptions& options) {
  return FitDecay(counts.data(), counts.size(), options);
}

// What the result says of a background at its bound, in words:
// "background <B as %.6g>, at its bound".
std::string BackgroundAtBoundText(const DecayFitResult& result);

// The reason of a failure as `ct_probe fit` prints it after "fit=failed ".
std::string FailureText(DecayFitFailure failure);

// channels, half_life, half_life_sd, initial_rate, initial_rate_sd,
// background_rate, background_rate_sd, deviance, dof, p_value: the keys of
// `ct_probe fit`, the labels of the window, the values as "%.6g".
std::vector<StatisticsRow> DecayFitTable(const DecayFitResult& result);
// The same as the window shows it: each fitted quantity "value ± uncertainty"
// rounded by RoundToUncertainty, its uncertainty row rounded alike.
std::vector<StatisticsRow> DecayFitDisplayTable(const DecayFitResult& result);

// The half-life's interval as "<lower> to <upper>": each end as "%.6g", or
// with `rounded` to the place the half-life's uncertainty allows (as the
// window shows it); "nan" for a failed fit.
std::string HalfLifeIntervalText(const DecayFitResult& result, bool rounded);

// The table ("quantity,value" rows; a background at its bound adds the row
// `background,"<B>, at its bound"`), a blank line and one row per channel of
// the fit range ("channel,time,counts,expected,residual"); CR LF line ends.
std::string DecayFitCsv(const DecayFitResult& result, const uint32_t* counts, std::size_t n);

}  // namespace ct
