// The numbers of a series of channel counts. The expected values come from
// expected_values.py beside this file: exact rational arithmetic for mean,
// deviations, chi2 and rate, closed forms of the chi-squared, Poisson and
// Gaussian distribution functions in double precision (no Boost, no code
// under test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "CountFile.h"
#include "CountStatistics.h"

namespace ct {
namespace {

// Marks a figure that is undefined for its series, such as the deviation of a single channel or a
// rate without a channel width.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal to 1e-9 relative (NaN only to NaN); the p-values far in a tail to 1e-6.
void ExpectClose(double want, double got, const std::string& what, double tolerance = 1e-9) {
  // NaN differs even from itself, so a comparison by distance would fail where NaN is the right
  // answer. The expected value comes first here.
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    return;
  }
  // The floor keeps the tolerance above 0 for an expected 0, yet so small that in practice only 0
  // itself passes.
  EXPECT_NEAR(got, want, tolerance * std::max(1e-300, std::fabs(want))) << what;
}

// An empty series reaches Add as a length of 0, possibly with a null pointer, so the case without
// channels covers that call too.
CountAccumulator SeriesOf(const std::vector<uint32_t>& counts) {
  CountAccumulator series;
  series.Add(counts.data(), counts.size());
  return series;
}

TEST(CountStatistics, TableOfSeries) {
  struct Case {
    const char* name;
    std::vector<uint32_t> counts;
    double width;
    uint64_t total;
    double mean, sd, poissonSd, sdRatio, chi2, pValue, rate, rateSd;
  };
  // For {3, 5} the mean is 4 and the squared deviations sum to 2, so sd = sqrt(2 / 1), poisson sd
  // = sqrt(4) and chi2 = 2 / 4 = 0.5. The p-value is two-sided, twice the smaller tail: 2 * 0.4795
  // = 0.959. A series that is too even is thus as suspicious as one that scatters too much, which
  // gives the tiny p-value near 2^32. Width 0 leaves the rate undefined, and a mean of 0 the ratio
  // and chi2.
  const Case cases[] = {
      {"no channels", {}, 0, 0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN},
      {"one channel", {7}, 0.5, 7, 7.0, kNaN, 2.6457513110645907, kNaN, 0.0, kNaN, 14.0,
       5.291502622129181},
      {"two channels", {3, 5}, 1, 8, 4.0, 1.4142135623730951, 2.0, 0.7071067811865476, 0.5,
       0.959000244373907, 4.0, 1.4142135623730951},
      {"all zero", {0, 0, 0, 0}, 0.0002, 0, 0.0, 0.0, 0.0, kNaN, kNaN, kNaN, 0.0, 0.0},
      {"one huge count", {0, 0, 0, 4294967295u}, 0, 4294967295u, 1073741823.75, 2147483647.5,
       32767.999996185303, 65535.999992370605, 12884901885.0, 0.0, kNaN, kNaN},
      {"near 2^32", {4294967295u, 4294967294u, 4294967293u, 4294967295u, 4294967290u}, 60,
       21474836467u, 4294967293.4, 2.073644135332772, 65535.99998016357, 3.1641298461310155e-05,
       4.0046870732708336e-09, 4.009379633353504e-18, 71582788.22333333, 488.47650309690204},
      {"ten channels", {2, 4, 3, 5, 1, 3, 4, 2, 3, 3}, 0.5, 30, 3.0, 1.1547005383792515,
       1.7320508075688772, 0.6666666666666666, 4.0, 0.17717494633664166, 6.0, 1.0954451150103321},
      {"over-dispersed", {0, 10, 0, 10, 0, 10, 0, 10, 0, 10, 0, 10}, 1, 60, 5.0, 5.222329678670935,
       2.23606797749979, 2.335496832484569, 60.0, 1.8544323005672862e-08, 5.0, 0.6454972243679028},
  };
  for (const Case& c : cases) {
    const CountStatistics s = Summarize(SeriesOf(c.counts), c.width);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.channels, c.counts.size());
    EXPECT_EQ(s.total, c.total);
    EXPECT_EQ(s.hasCounts, !c.counts.empty());
    // Without counts there is no minimum or maximum to compare, and size() - 1 would wrap round to
    // a huge unsigned number.
    if (!c.counts.empty()) {
      EXPECT_EQ(s.min, *std::min_element(c.counts.begin(), c.counts.end()));
      EXPECT_EQ(s.max, *std::max_element(c.counts.begin(), c.counts.end()));
      EXPECT_EQ(s.dof, double(c.counts.size() - 1));
    }
    ExpectClose(c.mean, s.mean, "mean");
    ExpectClose(c.sd, s.sd, "sd");
    ExpectClose(c.poissonSd, s.poissonSd, "poisson sd");
    ExpectClose(c.sdRatio, s.sdRatio, "sd ratio");
    // Looser because near 2^32 the squared deviations sum to only 17.2 around a mean of 4.3e9, so
    // rounding in the mean weighs more.
    ExpectClose(c.chi2, s.chi2, "chi2", 1e-8);
    ExpectClose(c.pValue, s.pValue, "p", 1e-6);
    ExpectClose(c.rate, s.rate, "rate");
    ExpectClose(c.rateSd, s.rateSd, "rate sd");
  }
}

TEST(CountStatistics, HistogramWithItsExpectations) {
  // Bounds are inclusive, and the expectations are numbers of channels, not probabilities. For {3,
  // 5} the bin of 4 expects 2 * P(4) = 0.3907 by Poisson. The Gaussian has the Poisson deviation
  // sqrt(4) = 2, not the sample's 1.414, and is taken from 3.5 to 4.5: 2 * 0.19741 = 0.3948. An
  // empty bin between the extremes stays in the list, and what the laws expect outside them is not
  // added to the end bins.
  struct Bin {
    uint64_t low, high, observed;
    double poisson, gaussian;
  };
  struct Case {
    const char* name;
    std::vector<uint32_t> counts;
    std::vector<Bin> bins;  // every bin, or the ones checked when `some`
    bool some;
  };
  const Case cases[] = {
      {"ten channels", {2, 4, 3, 5, 1, 3, 4, 2, 3, 3},
       {{1, 1, 1, 1.4936120510359183, 1.1878077879623343},
        {2, 2, 2, 2.2404180765538775, 1.9317688095660743},
        {3, 3, 4, 2.2404180765538775, 2.2717000731555252},
        {4, 4, 2, 1.6803135574154082, 1.9317688095660743},
        {5, 5, 1, 1.0081881344492447, 1.1878077879623343}},
       false},
      {"two channels", {3, 5},
       {{3, 3, 1, 0.3907336296263291, 0.3493326438804162},
        {4, 4, 0, 0.3907336296263291, 0.39482530273169486},
        {5, 5, 1, 0.3125869037010633, 0.3493326438804162}},
       false},
      // The Poisson law at mean 0 sits at 0; so does the Gaussian of sd 0.
      {"all zero", {0, 0, 0, 0}, {{0, 0, 4, 4.0, 4.0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CountStatistics s = Summarize(SeriesOf(c.counts));
    // Has to stop the test when it fails, since the loop below indexes both lists with the same k.
    ASSERT_EQ(s.histogram.size(), c.bins.size());
    for (std::size_t k = 0; k < c.bins.size(); ++k) {
      EXPECT_EQ(s.histogram[k].low, c.bins[k].low);
      EXPECT_EQ(s.histogram[k].high, c.bins[k].high);
      EXPECT_EQ(s.histogram[k].observed, c.bins[k].observed);
      ExpectClose(c.bins[k].poisson, s.histogram[k].poisson, "poisson " + std::to_string(k));
      ExpectClose(c.bins[k].gaussian, s.histogram[k].gaussian, "gaussian " + std::to_string(k));
    }
  }

  // One huge count: 64 bins of 2^26 from 0 to 2^32 - 1; the Gaussian
  // (sd 32768) lies around the mean 1073741823.75 in bins 15 and 16.
  const CountStatistics huge = Summarize(SeriesOf({0, 0, 0, 4294967295u}));
  ASSERT_EQ(huge.histogram.size(), 64u);
  EXPECT_EQ(huge.histogram[0].low, 0u);
  EXPECT_EQ(huge.histogram[0].high, 67108863u);
  EXPECT_EQ(huge.histogram[0].observed, 3u);
  EXPECT_EQ(huge.histogram[63].low, 4227858432u);
  EXPECT_EQ(huge.histogram[63].high, 4294967295u);
  EXPECT_EQ(huge.histogram[63].observed, 1u);
  // The edge between the bins is at 1073741823.5, a quarter count below the mean, so bin 16 gets
  // slightly more than half of the 4 channels and bin 15 slightly less.
  ExpectClose(1.9999878252477892, huge.histogram[15].gaussian, "bin 15", 1e-6);
  ExpectClose(2.000012174752211, huge.histogram[16].gaussian, "bin 16", 1e-6);
  // Bin 0 ends some 30000 deviations below the mean, where the Gaussian underflows to exactly 0.
  EXPECT_EQ(huge.histogram[0].gaussian, 0.0);
  // Only the sum is checked for Poisson: the two bins must hold all 4 channels between them.
  EXPECT_NEAR(huge.histogram[15].poisson + huge.histogram[16].poisson, 4.0, 1e-6);
}

TEST(CountStatistics, BinsWidenByPowersOfTwoAndKeepEveryCount) {
  // 0..63 fits 64 bins of 1; 0..64 needs bins of 2; 100..355 bins of 4 from 100.
  struct Case {
    std::vector<uint32_t> counts;
    unsigned shift;
    uint64_t first;
    std::size_t size;
  };
  // The bin of a count is count >> shift, and the first bin is given in units of the bin width.
  // For 100 to 355 a shift of 1 would need 128 bins; a shift of 2 gives 25 to 88, exactly 64. The
  // single huge count shows that the width follows the span and not the size of the values.
  const Case cases[] = {
      {{0, 63}, 0, 0, 64},
      {{64, 0}, 1, 0, 33},
      {{300, 100, 355}, 2, 25, 64},
      {{4294967295u}, 0, 4294967295u, 1},
  };
  for (const Case& c : cases) {
    const CountAccumulator series = SeriesOf(c.counts);
    EXPECT_EQ(series.binShift(), c.shift) << c.counts.size();
    EXPECT_EQ(series.firstBin(), c.first);
    EXPECT_EQ(series.bins().size(), c.size);
    // Merging bins as the range grows must not lose or double a count, so the bins add up to the
    // number of channels.
    uint64_t sum = 0;
    for (uint64_t b : series.bins()) sum += b;
    EXPECT_EQ(sum, c.counts.size());
  }
}

// A long series taken whole, one count at a time and in uneven pieces (as a
// running reading delivers it) gives the same numbers and the same histogram.
TEST(CountStatistics, TheCutOfTheSeriesDoesNotMatter) {
  std::vector<uint32_t> counts;
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so this gives the same series on each run and
    // platform.
    x = x * 1103515245u + 12345u;
    // Values of 1000 to 1199 fit bins of 4. The one at 15000 lies above 6000 and forces bins of
    // 128 when thousands of counts are already sorted in.
    counts.push_back(1000 + (x >> 16) % 200 + (i == 15000 ? 5000 : 0));  // the range grows late
  }
  const CountAccumulator whole = SeriesOf(counts);
  CountAccumulator single, pieces;
  for (uint32_t c : counts) single.Add(c);
  // The pieces are 1, 4, 13, 40 and so on up to 9841 counts. The position moves on by the old step
  // before the next is worked out, and the last piece is cut to what is left.
  for (std::size_t at = 0, step = 1; at < counts.size(); at += step, step = step * 3 % 9973 + 1) {
    pieces.Add(counts.data() + at, std::min(step, counts.size() - at));
  }
  for (const CountAccumulator* other : {&single, &pieces}) {
    EXPECT_EQ(other->channels(), whole.channels());
    EXPECT_EQ(other->total(), whole.total());
    EXPECT_EQ(other->bins(), whole.bins());
    EXPECT_EQ(other->binShift(), whole.binShift());
    // The sum of squared deviations is floating point, and its rounding depends on the order of
    // the additions. The other figures are whole numbers and must agree exactly.
    EXPECT_NEAR(double(other->squaredDeviations()), double(whole.squaredDeviations()),
                1e-12 * double(whole.squaredDeviations()));
  }
  // And the histogram is the direct count of the values in each bin.
  std::vector<uint64_t> direct(whole.bins().size(), 0);
  for (uint32_t c : counts) ++direct[(c >> whole.binShift()) - whole.firstBin()];
  EXPECT_EQ(direct, whole.bins());
}

TEST(CountStatistics, TextForms) {
  // The second argument of StatisticsTable decides whether the two rate rows follow the p-value.
  CountStatistics s = Summarize(SeriesOf({3, 5}), 1);
  EXPECT_EQ(KeyValueText(StatisticsTable(s, true)),
            "channels=2\ntotal=8\nmin=3\nmax=5\nmean=4\nsd=1.41421\npoisson_sd=2\nsd_ratio=0.707107\n"
            "chi2=0.5\ndof=1\np_value=0.959\nrate=4\nrate_sd=1.41421\n");
  EXPECT_EQ(KeyValueText(StatisticsTable(Summarize(CountAccumulator()), false)),
            "channels=0\ntotal=0\nmin=nan\nmax=nan\nmean=nan\nsd=nan\npoisson_sd=nan\nsd_ratio=nan\n"
            "chi2=nan\ndof=nan\np_value=nan\n");
  const std::string tabs = TabSeparatedText(StatisticsTable(s, false));
  // The first three lines are 11 + 15 + 10 = 36 characters long, and the last line is 14.
  EXPECT_EQ(tabs.substr(0, 36), "Channels\t2\nTotal counts\t8\nMinimum\t3\n");
  EXPECT_EQ(tabs.substr(tabs.size() - 14), "p-value\t0.959\n");
  EXPECT_EQ(StatisticsCsv(Summarize(SeriesOf({0, 0}), 0), false),
            "quantity,value\r\nchannels,2\r\ntotal,0\r\nmin,0\r\nmax,0\r\nmean,0\r\nsd,0\r\n"
            "poisson_sd,0\r\nsd_ratio,nan\r\nchi2,nan\r\ndof,1\r\np_value,nan\r\n\r\n"
            "low,high,observed,poisson,gaussian\r\n0,0,2,2,2\r\n");
  // Some C libraries print a NaN with its sign bit set as -nan; the text must not depend on that.
  EXPECT_EQ(FormatReal(-std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(FormatReal(1234567.0), "1.23457e+06");
  // Widths are given in ticks of 0.2 ms: 5000 * 0.0002 = 1 s. A width of 0 counts as one tick.
  EXPECT_EQ(ChannelWidthSeconds(0), 0.0002);
  EXPECT_EQ(ChannelWidthSeconds(5000), 1.0);
}

TEST(CountFile, ReadsCountsAndNamesTheFirstBadLine) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t badLine;
    uint64_t channels, total;
  };
  const Case cases[] = {
      {"", true, 0, 0, 0},
      {"12\r\n0\r\n4294967295\r\n", true, 0, 3, 4294967307u},
      {"1\n2\n3", true, 0, 3, 6},                 // LF, no end on the last line
      {"1\r\n\r\n  \r\n2\r\n", true, 0, 2, 3},    // blank lines aside
      {"1\r\n2\r\n-3\r\n", false, 3, 0, 0},
      {"1\r\n+2\r\n", false, 2, 0, 0},
      {"7 \r\n", false, 1, 0, 0},
      {"1\n\n1.5\n", false, 3, 0, 0},
      {"4294967296\n", false, 1, 0, 0},          // beyond a channel count
      {"99999999999999999999999\n", false, 1, 0, 0},
      {"12\r\nabc\r\n", false, 2, 0, 0},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    CountAccumulator series;
    const CountFileResult r = ReadCounts(in, series);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    EXPECT_EQ(r.badLine, c.badLine) << c.text;
    // The series is compared only after success; what it holds after a bad line is left open.
    if (c.ok) {
      EXPECT_EQ(series.channels(), c.channels) << c.text;
      EXPECT_EQ(series.total(), c.total) << c.text;
    } else {
      EXPECT_FALSE(r.reason.empty());
    }
  }
}

}  // namespace
}  // namespace ct
