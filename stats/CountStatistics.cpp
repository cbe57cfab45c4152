/*
 * Reduces a stream of counts to running figures, then derives the statistics, a histogram with its
 * Poisson and Gaussian expectations, and their text forms. The accumulator takes counts chunk by
 * chunk, keeping count, total, extremes, squared deviations and bins of a power-of-two width that
 * grows with the range. The summary is computed from those figures alone, without the counts
 * themselves. Text output starts from one table of rows, which the display variant rounds by
 * statistical uncertainty and the CSV variant extends with the histogram.
 */
#include "CountStatistics.h"
#include "Rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/poisson.hpp>

#include "DeviceSettings.h"

namespace ct {

namespace {

// Errors become NaN or infinity instead of exceptions: the callers guard the
// domains, and a window must not die of an unlucky number.
using Quiet = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

// Marks a figure that is undefined for the data, such as a deviation of one channel; it is printed
// as "nan".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Chunks are summed exactly, then their squared deviations taken about the
// chunk's own mean while the chunk is still in the cache.
constexpr std::size_t kChunk = 4096;

// Finds the smallest shift at which lo..hi fits in the allowed bins. Both ends are shifted before
// subtracting, because alignment matters: at shift 2 the counts 3 and 4 lie in bins 0 and 1, so
// they need two bins although they span less than one width of 4.
unsigned RequiredShift(uint32_t lo, uint32_t hi) {
  unsigned s = 0;
  while ((static_cast<uint64_t>(hi) >> s) - (static_cast<uint64_t>(lo) >> s) + 1 > kMaxHistogramBins) ++s;
  return s;
}

// Probability that a Poisson variable of mean m falls in lo..hi; the tail
// above the mean from complements, so that it keeps its digits.
double PoissonMass(double m, uint64_t lo, uint64_t hi) {
  if (m <= 0) return lo == 0 ? 1.0 : 0.0;
  const boost::math::poisson_distribution<double, Quiet> law(m);
  if (lo == hi) return boost::math::pdf(law, static_cast<double>(lo));
  // Here lo is above a positive mean, so it is at least 1 and lo - 1 cannot wrap. The difference
  // is P(X > lo - 1) - P(X > hi), two small numbers instead of two close to 1.
  if (static_cast<double>(lo) > m) {
    return boost::math::cdf(boost::math::complement(law, static_cast<double>(lo - 1))) -
           boost::math::cdf(boost::math::complement(law, static_cast<double>(hi)));
  }
  const double below = lo == 0 ? 0.0 : boost::math::cdf(law, static_cast<double>(lo - 1));
  return boost::math::cdf(law, static_cast<double>(hi)) - below;
}

// Probability that a Gaussian of mean m and sd sqrt(m) falls in lo-0.5..hi+0.5;
// for m = 0 the law sits at 0.
double GaussianMass(double m, uint64_t lo, uint64_t hi) {
  if (m <= 0) return lo == 0 ? 1.0 : 0.0;
  const boost::math::normal_distribution<double, Quiet> law(m, std::sqrt(m));
  // The half steps make neighbouring bins meet without gap or overlap: 0..3 ends at 3.5, where
  // 4..7 begins.
  const double a = static_cast<double>(lo) - 0.5;
  const double b = static_cast<double>(hi) + 0.5;
  if (a > m) {
    return boost::math::cdf(boost::math::complement(law, a)) -
           boost::math::cdf(boost::math::complement(law, b));
  }
  return boost::math::cdf(law, b) - boost::math::cdf(law, a);
}

std::string Unsigned(uint64_t value) { return std::to_string(value); }

}  // namespace

// Lays the bins out again for a wider range. The new range must contain the old one, as Add
// ensures by starting from the previous extremes; then the shift can only stay or grow, and each
// old bin has a place in the new layout.
void CountAccumulator::Rebin(uint32_t newMin, uint32_t newMax) {
  const unsigned shift = RequiredShift(newMin, newMax);
  const uint64_t first = static_cast<uint64_t>(newMin) >> shift;
  const std::size_t size = static_cast<std::size_t>((static_cast<uint64_t>(newMax) >> shift) - first + 1);
  if (shift == shift_ && first == first_ && size == bins_.size()) return;
  std::vector<uint64_t> bins(size, 0);
  // Bins only ever widen by powers of two, so each old bin falls whole into one new bin.
  for (std::size_t k = 0; k < bins_.size(); ++k) {
    if (bins_[k] == 0) continue;
    // first_ + k is the old bin's absolute number. With old shift 0 and first_ 100, k = 5 holds
    // count 105; for new shift 1 and first 45 it goes to (105 >> 1) - 45 = 7, the bin of 104..105.
    bins[static_cast<std::size_t>(((first_ + k) >> (shift - shift_)) - first)] += bins_[k];
  }
  bins_.swap(bins);
  shift_ = shift;
  first_ = first;
}

void CountAccumulator::Add(const uint32_t* counts, std::size_t n) {
  while (n > 0) {
    const std::size_t k = std::min(n, kChunk);
    // At most 4096 values below 2^32 are summed, so the sum stays below 2^44 and is exact.
    uint64_t sum = 0;
    // Starts from the extremes so far, so lo..hi covers the whole series and not just this chunk.
    // The bins must be laid out for it before the second pass indexes them.
    uint32_t lo = n_ > 0 ? min_ : counts[0];
    uint32_t hi = n_ > 0 ? max_ : counts[0];
    for (std::size_t i = 0; i < k; ++i) {
      sum += counts[i];
      lo = std::min(lo, counts[i]);
      hi = std::max(hi, counts[i]);
    }
    if (n_ == 0) {
      shift_ = RequiredShift(lo, hi);
      first_ = static_cast<uint64_t>(lo) >> shift_;
      bins_.assign(static_cast<std::size_t>((static_cast<uint64_t>(hi) >> shift_) - first_ + 1), 0);
    } else {
      Rebin(lo, hi);
    }
    const long double chunkMean = static_cast<long double>(sum) / static_cast<long double>(k);
    long double chunkM2 = 0;
    for (std::size_t i = 0; i < k; ++i) {
      const long double d = static_cast<long double>(counts[i]) - chunkMean;
      chunkM2 += d * d;
      ++bins_[static_cast<std::size_t>((static_cast<uint64_t>(counts[i]) >> shift_) - first_)];
    }
    if (n_ == 0) {
      m2_ = chunkM2;
    } else {
      const long double na = static_cast<long double>(n_);
      const long double nb = static_cast<long double>(k);
      const long double delta = chunkMean - static_cast<long double>(total_) / na;
      // Joins two groups' squared deviations by adding the part due to the distance between their
      // means. For {1, 3} followed by {5, 7}: 2 + 2 + 4 * 4 * 2 * 2 / 4 = 20, the same as taking
      // all four about their mean 4.
      m2_ += chunkM2 + delta * delta * na * nb / (na + nb);
    }
    // Updated only after the merge, which needs the count and total of the earlier chunks for
    // their mean.
    n_ += k;
    total_ += sum;
    min_ = lo;
    max_ = hi;
    counts += k;
    n -= k;
  }
}

double ChannelWidthSeconds(uint32_t channelTicks) {
  // A width of 0 ticks counts as 1, so the result is above 0.
  return static_cast<double>(std::max<uint32_t>(channelTicks, 1)) / kTicksPerSecond;
}

CountStatistics Summarize(const CountAccumulator& series, double widthSeconds) {
  CountStatistics s;
  s.channels = series.channels();
  s.total = series.total();
  s.hasCounts = s.channels > 0;
  s.min = series.min();
  s.max = series.max();
  s.widthSeconds = widthSeconds;
  // Whatever is not computed below stays NaN; an empty series returns with these and no histogram.
  s.mean = s.sd = s.poissonSd = s.sdRatio = s.chi2 = s.dof = s.pValue = s.rate = s.rateSd = kNaN;
  if (s.channels == 0) return s;

  const long double n = static_cast<long double>(s.channels);
  const long double mean = static_cast<long double>(s.total) / n;
  const long double m2 = std::max<long double>(series.squaredDeviations(), 0);
  s.mean = static_cast<double>(mean);
  s.poissonSd = std::sqrt(s.mean);
  s.dof = static_cast<double>(s.channels - 1);
  // The sample deviation divides by n - 1, so one channel has none.
  if (s.channels >= 2) {
    s.sd = static_cast<double>(std::sqrt(m2 / (n - 1)));
    if (mean > 0) s.sdRatio = s.sd / s.poissonSd;
  }
  if (mean > 0) {
    // Sum of (count - mean)^2 / mean. For 1, 3, 5, 7 the mean is 4 and the squared deviations sum
    // to 20, giving 5 on 3 degrees of freedom.
    s.chi2 = static_cast<double>(m2 / mean);
    if (s.channels >= 2) {
      const boost::math::chi_squared_distribution<double, Quiet> law(s.dof);
      const double below = boost::math::cdf(law, s.chi2);
      const double above = boost::math::cdf(boost::math::complement(law, s.chi2));
      // Two-sided: counts that scatter too little for Poisson give a small p-value just as those
      // that scatter too much. The cap keeps rounding from lifting it above 1.
      s.pValue = std::min(1.0, 2 * std::min(below, above));
    }
  }
  if (widthSeconds > 0 && std::isfinite(widthSeconds)) {
    const long double time = n * widthSeconds;
    s.rate = static_cast<double>(static_cast<long double>(s.total) / time);
    // The total's Poisson deviation over the time: 400 counts in 10 s give 40 with uncertainty 2.
    s.rateSd = static_cast<double>(std::sqrt(static_cast<long double>(s.total)) / time);
  }

  const std::vector<uint64_t>& bins = series.bins();
  const uint64_t width = uint64_t{1} << series.binShift();
  s.histogram.reserve(bins.size());
  for (std::size_t k = 0; k < bins.size(); ++k) {
    HistogramBin bin;
    // Turns a bin number back into counts: at shift 2, bin 25 covers 100..103.
    bin.low = (series.firstBin() + k) << series.binShift();
    bin.high = bin.low + width - 1;
    bin.observed = bins[k];
    bin.poisson = static_cast<double>(n) * PoissonMass(s.mean, bin.low, bin.high);
    bin.gaussian = static_cast<double>(n) * GaussianMass(s.mean, bin.low, bin.high);
    s.histogram.push_back(bin);
  }
  return s;
}

std::string FormatReal(double value) {
  // Spelled out here because printf's text for these values varies between platforms.
  if (!std::isfinite(value)) return std::isinf(value) ? (value > 0 ? "inf" : "-inf") : "nan";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Without counts, the extremes and degrees of freedom read "nan"; channels - 1 would wrap round at
// 0.
std::vector<StatisticsRow> StatisticsTable(const CountStatistics& s, bool withRate) {
  std::vector<StatisticsRow> rows = {
      {"channels", "Channels", Unsigned(s.channels)},
      {"total", "Total counts", Unsigned(s.total)},
      {"min", "Minimum", s.hasCounts ? Unsigned(s.min) : "nan"},
      {"max", "Maximum", s.hasCounts ? Unsigned(s.max) : "nan"},
      {"mean", "Mean", FormatReal(s.mean)},
      {"sd", "Standard deviation", FormatReal(s.sd)},
      {"poisson_sd", "Poisson standard deviation", FormatReal(s.poissonSd)},
      {"sd_ratio", "Ratio of the deviations", FormatReal(s.sdRatio)},
      {"chi2", "Chi-squared", FormatReal(s.chi2)},
      {"dof", "Degrees of freedom", s.hasCounts ? Unsigned(s.channels - 1) : "nan"},
      {"p_value", "p-value", FormatReal(s.pValue)},
  };
  if (withRate) {
    rows.push_back({"rate", "Count rate (1/s)", FormatReal(s.rate)});
    rows.push_back({"rate_sd", "Rate uncertainty (1/s)", FormatReal(s.rateSd)});
  }
  return rows;
}

std::vector<StatisticsRow> StatisticsDisplayTable(const CountStatistics& s, bool withRate) {
  std::vector<StatisticsRow> rows = StatisticsTable(s, withRate);
  // One channel gives no deviation to judge the digits by, and n - 1 would be a zero divisor
  // below.
  if (s.channels > 1) {
    const double n = static_cast<double>(s.channels);
    const double meanSd = s.sd / std::sqrt(n);
    // Relative uncertainty of a standard deviation from n normal values: 51 channels give 1 /
    // sqrt(100) = 0.1, so a deviation of 12 is known to about 1.2.
    const double relative = 1 / std::sqrt(2 * (n - 1));
    RoundRows(rows, "mean", "", s.mean, meanSd);
    RoundValueRow(rows, "sd", s.sd, s.sd * relative);
    // sqrt(mean) moves by half the mean's relative uncertainty.
    if (s.poissonSd > 0) RoundValueRow(rows, "poisson_sd", s.poissonSd, meanSd / (2 * s.poissonSd));
    RoundValueRow(rows, "sd_ratio", s.sdRatio, s.sdRatio * relative);
  }
  // Outside the test above, since the rate's uncertainty comes from the total and exists even for
  // one channel.
  if (withRate) RoundRows(rows, "rate", "rate_sd", s.rate, s.rateSd);
  return rows;
}

std::string KeyValueText(const std::vector<StatisticsRow>& rows) {
  std::string text;
  for (const StatisticsRow& r : rows) text += r.key + "=" + r.value + "\n";
  return text;
}

std::string TabSeparatedText(const std::vector<StatisticsRow>& rows) {
  std::string text;
  for (const StatisticsRow& r : rows) text += r.label + "\t" + r.value + "\n";
  return text;
}

// Takes the rows with six significant digits, not those rounded for display. An empty line
// separates the two tables, each with its own header.
std::string StatisticsCsv(const CountStatistics& s, bool withRate) {
  std::string text = "quantity,value\r\n";
  for (const StatisticsRow& r : StatisticsTable(s, withRate)) text += r.key + "," + r.value + "\r\n";
  text += "\r\nlow,high,observed,poisson,gaussian\r\n";
  for (const HistogramBin& b : s.histogram) {
    text += Unsigned(b.low) + "," + Unsigned(b.high) + "," + Unsigned(b.observed) + "," +
            FormatReal(b.poisson) + "," + FormatReal(b.gaussian) + "\r\n";
  }
  return text;
}

}  // namespace ct
