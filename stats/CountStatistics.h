#pragma once
// Counting statistics of a series of channel counts c_0 .. c_{N-1} of width w
// seconds: totals, mean and spread beside the Poisson expectation, the count
// rate, the chi-squared dispersion test and a histogram with its Poisson and
// Gaussian expectations. One definition for the statistics window and
// `ct_probe stats`; plain C++, no display.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ct {

// The histogram never has more bins than this: wider ranges get bins of
// 2, 4, 8, ... counts.
constexpr std::size_t kMaxHistogramBins = 64;

// The running figures of a series, taken in as the counts arrive so that a
// long reading is never scanned twice. The result does not depend on how the
// series is cut into calls of Add (up to rounding in the last bits of the
// squared deviations).
class CountAccumulator {
 public:
  void Add(const uint32_t* counts, std::size_t n);
  void Add(uint32_t count) { Add(&count, 1); }
  void Reset() { *this = CountAccumulator(); }

  uint64_t channels() const { return n_; }
  uint64_t total() const { return total_; }  // exact: N < 2^32 counts below 2^32 fit
  uint32_t min() const { return min_; }        // meaningful when channels() > 0
  uint32_t max() const { return max_; }
  // Sum of (c_i - mean)^2, merged chunk by chunk (pairwise, Chan et al.),
  // so that counts near 2^32 with a small spread keep their precision.
  long double squaredDeviations() const { return m2_; }

  // Histogram bin k holds the counts c with (c >> binShift) == firstBin + k.
  // The layout depends only on min and max: the smallest power-of-two width
  // that covers them in at most kMaxHistogramBins bins.
  unsigned binShift() const { return shift_; }
  uint64_t firstBin() const { return first_; }
  const std::vector<uint64_t>& bins() const { return bins_; }

 private:
  void Rebin(uint32_t newMin, uint32_t newMax);

  uint64_t n_ = 0;
  uint64_t total_ = 0;
  uint32_t min_ = 0;
  uint32_t max_ = 0;
  long double m2_ = 0;
  unsigned shift_ = 0;
  uint64_t first_ = 0;
  std::vector<uint64_t> bins_;
};

// One histogram bin: the counts low..high (inclusive), how many channels held
// one of them, and how many the Poisson and the Gaussian law with mean m and
// standard deviation sqrt(m) expect there (the Gaussian over low-0.5..high+0.5).
struct HistogramBin {
  uint64_t low = 0;
  uint64_t high = 0;
  uint64_t observed = 0;
  double poisson = 0;
  double gaussian = 0;
};

// Every real value is NaN where it is not defined: mean and the Poisson sd for
// N = 0, sd and the ratio for N < 2, the test (chi2, p) for m = 0 or N < 1
// (p also for N = 1: no degrees of freedom), the rate without a width.
struct CountStatistics {
  uint64_t channels = 0;
  uint64_t total = 0;
  bool hasCounts = false;  // N > 0: min and max mean something
  uint32_t min = 0;
  uint32_t max = 0;
  double mean = 0;
  double sd = 0;
  double poissonSd = 0;
  double sdRatio = 0;
  double chi2 = 0;
  double dof = 0;
  double pValue = 0;
  double widthSeconds = 0;
  double rate = 0;
  double rateSd = 0;
  std::vector<HistogramBin> histogram;
};

// The numbers of a series; `widthSeconds` not positive: no rate.
CountStatistics Summarize(const CountAccumulator& series, double widthSeconds = 0);

// Seconds per channel of `channelTicks` instrument ticks (0 closes a channel
// on every tick, as 1 does).
double ChannelWidthSeconds(uint32_t channelTicks);

// "%.6g", and "nan" for a value that is not defined (the same on every C library).
std::string FormatReal(double value);

// One line of the table: the key of `ct_probe stats`, the window's label and
// the value as text.
struct StatisticsRow {
  std::string key;
  std::string label;
  std::string value;
};

// channels, total, min, max, mean, sd, poisson_sd, sd_ratio, chi2, dof,
// p_value, then rate and rate_sd when `withRate`.
std::vector<StatisticsRow> StatisticsTable(const CountStatistics& stats, bool withRate);
// The same as the window shows it: the mean with its standard error
// sd/sqrt(n), the rate with its uncertainty, and the deviations and their
// ratio to the digits their own spread allows (relative 1/sqrt(2(n-1))),
// rounded by RoundToUncertainty; the other rows as above.
std::vector<StatisticsRow> StatisticsDisplayTable(const CountStatistics& stats, bool withRate);

// "key=value" lines as `ct_probe stats` prints them.
std::string KeyValueText(const std::vector<StatisticsRow>& rows);
// "label<TAB>value" lines, for the clipboard.
std::string TabSeparatedText(const std::vector<StatisticsRow>& rows);
// The table ("quantity,value" rows), a blank line and the histogram
// ("low,high,observed,poisson,gaussian" rows); CR LF line ends.
std::string StatisticsCsv(const CountStatistics& stats, bool withRate);

}  // namespace ct
