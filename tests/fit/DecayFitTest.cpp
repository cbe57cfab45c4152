// The decay fit against fits computed independently: expected_values.py draws
// the counts (seeded Poisson draws from the model) and fits them by another
// route (profile deviance: Newton's method for rate and background at each
// half-life, golden-section search over the half-life, the Fisher matrix by
// central differences inverted by Gauss-Jordan, the goodness of fit over its
// own grouping of the channels into runs expecting 5 counts or more, the
// chi-squared tail by the incomplete-gamma series). Its printout is pasted
// into the table below.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "DecayFit.h"

namespace ct {
namespace {

const std::vector<uint32_t> kSteep = {368, 365, 346, 291, 252, 250, 237, 226, 188, 189, 167, 157, 142, 127,
                                      116, 106, 86,  76,  86,  65,  69,  76,  63,  70,  45,  48,  35,  40,
                                      44,  41,  36,  30,  33,  20,  27,  26,  24,  24,  15,  17};
const std::vector<uint32_t> kSlow = {332, 260, 268, 244, 221, 213, 202, 205, 206, 169, 165, 153, 139,
                                     131, 131, 134, 105, 112, 101, 98,  93,  80,  68,  94,  69,  69,
                                     71,  74,  60,  47,  62,  45,  47,  55,  43,  46,  41,  45,  20,
                                     30,  32,  27,  24,  31,  23,  24,  32,  25,  13,  23};
// A weak source: a third of its channels hold no count.
const std::vector<uint32_t> kWeak = {9, 6, 6, 2, 5, 8, 2, 1, 1, 4, 3, 1, 2, 3, 0, 2, 4, 2, 3, 1,
                                     2, 2, 1, 0, 0, 0, 2, 0, 2, 0, 2, 1, 1, 1, 0, 2, 1, 0, 0, 1,
                                     0, 3, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0};
// No background and a tail of 20 half-lives: the last forty channels hold
// two counts between them.
const std::vector<uint32_t> kNoBackground = {125, 98, 91, 54, 49, 30, 32, 26, 23, 9, 12, 8, 12, 7, 7,
                                             3,   3,  3,  1,  1,  0,  0,  2,  0,  0, 0,  0, 0,  0, 0,
                                             1,   0,  0,  0,  0,  0,  0,  0,  0,  0, 0,  0, 0,  0, 0,
                                             0,   0,  0,  0,  0,  0,  0,  0,  0,  0, 0,  0, 0,  0, 0};
// No background over 5 half-lives, whose best background lies below 0.
const std::vector<uint32_t> kBelowZero = {91, 77, 87, 65, 63, 74, 51, 65, 52, 44, 39, 32, 38, 39,
                                          36, 38, 25, 22, 23, 21, 19, 12, 10, 10, 7,  5,  17, 9,
                                          7,  8,  8,  6,  4,  11, 3,  1,  1,  3,  7,  2};
// Short channels: 300 of 20 ms, the first expecting 1.2 counts (60/s, T = 2 s,
// 5/s of background), the last 0.13.
const std::vector<uint32_t> kShort = {0, 0, 1, 0, 0, 0, 1, 2, 1, 2, 0, 2, 1, 1, 0, 2, 1, 0, 2, 3, 2, 1, 0, 1, 1,
                                      5, 0, 2, 0, 0, 3, 2, 1, 2, 2, 0, 1, 0, 0, 2, 2, 1, 1, 0, 0, 3, 0, 2, 0, 0,
                                      0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 2, 1, 1, 1, 0, 3, 1, 1, 0, 0, 0, 0, 0, 1, 0,
                                      3, 2, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 1,
                                      2, 0, 0, 1, 0, 2, 1, 0, 0, 1, 0, 0, 1, 1, 2, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                                      0, 0, 1, 0, 0, 2, 1, 0, 0, 1, 1, 0, 0, 0, 2, 0, 1, 0, 2, 2, 0, 1, 0, 0, 2,
                                      0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1,
                                      1, 1, 2, 0, 1, 0, 1, 0, 2, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0,
                                      0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                                      2, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                      2, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 1, 0, 0, 0, 0, 0,
                                      1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0};
// 300/s decaying with T = 1500 s, seen for 40 s: barely a decay.
const std::vector<uint32_t> kBarelyDecaying = {306, 344, 319, 319, 311, 306, 311, 299, 287, 284, 279, 304, 310, 329,
                                               309, 305, 311, 299, 266, 318, 291, 303, 294, 350, 319, 306, 278, 314,
                                               282, 318, 271, 296, 314, 282, 299, 300, 314, 288, 309, 333};
constexpr double kOpen = std::numeric_limits<double>::infinity();
// 30/s decaying with T = 40 s over 2/s, fitted far out along the background's bound.
const std::vector<uint32_t> kWeakAtBound = {35, 37, 30, 24, 26, 25, 32, 25, 24, 28, 32, 34, 23, 30,
                                            28, 14, 35, 23, 30, 19, 22, 17, 23, 16, 16, 23, 25, 27,
                                            31, 24, 18, 19, 27, 19, 22, 14, 18, 16, 15, 9};
// No decay: Poisson draws of mean 50.
const std::vector<uint32_t> kFlat = {62, 50, 45, 52, 42, 50, 53, 57, 55, 55, 54, 30, 37, 53, 45,
                                     61, 40, 63, 40, 51, 60, 43, 50, 56, 49, 59, 38, 43, 44, 54};

struct Expected {
  std::size_t channels;
  double halfLife, halfLifeSd, initialRate, initialRateSd, backgroundRate, backgroundRateSd, deviance;
  std::size_t groups, dof;
  double pValue;
};

struct Case {
  const char* name;
  const std::vector<uint32_t>* counts;
  double width;
  std::optional<double> background;
  std::size_t first;
  std::optional<std::size_t> last;
  Expected expected;
};

TEST(DecayFit, MatchesIndependentFits) {
  const Case cases[] = {
      {"background free", &kSteep, 2.0, std::nullopt, 0, std::nullopt,
       {40, 15.63577707, 0.6925715509, 198.8468828, 4.863155108, 3.334761459, 1.583978779, 28.15136389, 40, 37,
        0.8520218334}},
      {"background fixed", &kSteep, 2.0, 5.0, 0, std::nullopt,
       {40, 15.00939168, 0.3229023598, 200.1578969, 4.83793397, 5, 0, 29.28153512, 40, 38, 0.8439065722}},
      // Times still count from channel 0: A is the rate at the start of the reading.
      {"range skips the first channels", &kSlow, 1.0, std::nullopt, 6, std::nullopt,
       {44, 11.49192759, 0.9433694976, 300.7095447, 13.61300098, 5.377314015, 4.685803659, 40.16934911, 44, 41,
        0.507390819}},
      {"range cut at both ends", &kSlow, 1.0, std::nullopt, 3, 40,
       {38, 12.02142506, 1.230141045, 293.9166793, 9.095597914, 2.936811356, 8.517110086, 31.70118596, 38, 35,
        0.6281550834}},
      {"channels of 0 counts", &kWeak, 1.0, std::nullopt, 0, std::nullopt,
       {60, 7.814384273, 2.072385504, 6.129743681, 1.244336939, 0.3872011518, 0.1921784343, 16.05421001, 15, 12,
        0.1887657439}},
      {"channels of 0 counts, background fixed at 0", &kWeak, 1.0, 0.0, 0, std::nullopt,
       {60, 12.30436816, 1.680284719, 5.365350491, 0.8540760854, 0, 0, 18.28123047, 14, 12, 0.1074143974}},
      // Reported as it is: a background consistent with 0, inside the limit
      // (-4.55/s) where the last channel would expect no counts.
      {"background below 0, inside its limit", &kBelowZero, 1.0, std::nullopt, 0, std::nullopt,
       {40, 8.867422081, 0.775244324, 99.77059338, 4.405421892, -2.209507056, 1.698364371, 36.68019664, 34, 31,
        0.222110336}},
      // Channels of a count or less: 31 groups of 5 or more expected counts judge the fit.
      {"short channels", &kShort, 0.02, std::nullopt, 0, std::nullopt,
       {300, 2.075794273, 1.614084965, 48.56567614, 11.50442248, 7.19547256, 14.47418707, 26.83468052, 31, 28,
        0.5272628933}},
      {"short channels, background fixed", &kShort, 0.02, 5.0, 0, std::nullopt,
       {300, 2.314417916, 0.4660611403, 49.89046153, 7.622386326, 5, 0, 27.45695855, 31, 29, 0.5470655851}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecayFitOptions options;
    options.widthSeconds = c.width;
    options.fixedBackground = c.background;
    options.first = c.first;
    options.last = c.last;
    const DecayFitResult r = FitDecay(*c.counts, options);
    ASSERT_TRUE(r.ok()) << FailureText(r.failure);
    const Expected& e = c.expected;
    EXPECT_EQ(r.channels, e.channels);
    EXPECT_EQ(r.groups, e.groups);
    EXPECT_EQ(r.dof, e.dof);
    // The optimum agrees to the precision of the two minimisers; the
    // uncertainties to that of the central differences.
    EXPECT_NEAR(r.fit.halfLife, e.halfLife, 1e-6 * e.halfLife);
    EXPECT_NEAR(r.fit.initialRate, e.initialRate, 1e-6 * e.initialRate);
    EXPECT_NEAR(r.fit.backgroundRate, e.backgroundRate, 1e-6 * e.initialRate);
    EXPECT_NEAR(r.deviance, e.deviance, 1e-7 * e.deviance);
    EXPECT_NEAR(r.halfLifeSd, e.halfLifeSd, 1e-5 * e.halfLifeSd);
    EXPECT_NEAR(r.initialRateSd, e.initialRateSd, 1e-5 * e.initialRateSd);
    EXPECT_NEAR(r.backgroundRateSd, e.backgroundRateSd, 1e-5 * e.backgroundRateSd + 1e-12);
    EXPECT_NEAR(r.pValue, e.pValue, 1e-6);
  }
}

// The half-life's profile-likelihood interval against expected_values.py's
// own: at each half-life its Newton fit of A and B (held on the limit that
// keeps every expectation positive where the free optimum lies below it),
// each end found by bisection in ln T to where that deviance has risen by 1.
// Where counts are many the interval is T -+ sd; where few it is skewed
// (the short channels: 2.08 s, -0.97 +7.2), or open on one side.
TEST(DecayFit, HalfLifeIntervalFollowsTheProfileLikelihood) {
  struct IntervalCase {
    const char* name;
    const std::vector<uint32_t>* counts;
    double width;
    std::optional<double> background;
    double lower, upper;
  };
  const IntervalCase cases[] = {
      {"background free", &kSteep, 2.0, std::nullopt, 14.96104002, 16.36017475},
      {"background fixed", &kSteep, 2.0, 5.0, 14.69275395, 15.33620575},
      {"channels of 0 counts", &kWeak, 1.0, std::nullopt, 5.776160207, 10.78982176},
      {"channels of 0 counts, background fixed at 0", &kWeak, 1.0, 0.0, 10.80020496, 14.20875186},
      {"background below 0, inside its limit", &kBelowZero, 1.0, std::nullopt, 8.17513543, 9.664013464},
      {"short channels", &kShort, 0.02, std::nullopt, 1.102820265, 9.278079191},
      {"background at its bound", &kNoBackground, 1.0, std::nullopt, 2.797693808, 3.037092026},
      // The best fit far out along the background's bound (B of -1.6e4/s):
      // the interval is the bounded model's, closed below near 36 s.
      {"weak, optimum along the bound", &kWeakAtBound, 1.0, std::nullopt, 35.92608574, 38452.52181},
      // A decay too slow for the reading: no half-life however long is ruled out.
      {"upper end open", &kBarelyDecaying, 1.0, 0.0, 462.0040157, kOpen},
  };
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(c.name);
    DecayFitOptions options;
    options.widthSeconds = c.width;
    options.fixedBackground = c.background;
    const DecayFitResult r = FitDecay(*c.counts, options);
    ASSERT_TRUE(r.ok()) << FailureText(r.failure);
    EXPECT_LE(r.halfLifeLower, r.fit.halfLife);
    EXPECT_GE(r.halfLifeUpper, r.fit.halfLife);
    EXPECT_NEAR(r.halfLifeLower, c.lower, 1e-6 * c.lower);
    if (c.upper == kOpen) {
      EXPECT_EQ(r.halfLifeUpper, kOpen);
    } else {
      EXPECT_NEAR(r.halfLifeUpper, c.upper, 1e-6 * c.upper);
    }
  }
}

// The interval as the window shows it, rounded to the half-life's
// uncertainty (by hand: sd 0.322902 keeps two decimals, 14.6928 -> 14.69;
// sd 1063.76 keeps the hundreds, 462.004 -> 500), and as it is traced.
TEST(DecayFit, HalfLifeIntervalText) {
  DecayFitOptions options;
  options.widthSeconds = 2.0;
  options.fixedBackground = 5.0;
  const DecayFitResult steep = FitDecay(kSteep, options);
  EXPECT_EQ(HalfLifeIntervalText(steep, true), "14.69 to 15.34");
  EXPECT_EQ(HalfLifeIntervalText(steep, false), "14.6928 to 15.3362");
  options.widthSeconds = 1.0;
  options.fixedBackground = 0.0;
  EXPECT_EQ(HalfLifeIntervalText(FitDecay(kBarelyDecaying, options), true), "500 to inf");
  options.fixedBackground.reset();
  EXPECT_EQ(HalfLifeIntervalText(FitDecay(kFlat, options), true), "nan");
}

// With a dead time the counts vary less than Poisson's: the interval's rise
// follows the sandwich variance, so that where the deviance is quadratic (a
// strong source) the interval is T -+ sd of the sandwich, not of Poisson.
TEST(DecayFit, HalfLifeIntervalOfACounterWithDeadTime) {
  std::mt19937_64 random{5};
  const DecayParameters truth{20000, 20, 50};
  const double tau = 0.0002;
  std::vector<uint32_t> counts(80);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // Kept counts: the true count's mean through the counter, its spread narrowed by (1 - tau m)^2.
    const double m = ExpectedObservedCounts(truth, double(i), 1, tau);
    counts[i] = uint32_t(std::lround(std::normal_distribution<double>(m, std::sqrt(m) * (1 - tau * m))(random)));
  }
  DecayFitOptions options;
  options.widthSeconds = 1;
  options.deadTime = tau;
  const DecayFitResult r = FitDecay(counts, options);
  ASSERT_TRUE(r.ok()) << FailureText(r.failure);
  EXPECT_NEAR(r.fit.halfLife - r.halfLifeLower, r.halfLifeSd, 0.03 * r.halfLifeSd);
  EXPECT_NEAR(r.halfLifeUpper - r.fit.halfLife, r.halfLifeSd, 0.03 * r.halfLifeSd);
}

// What `ct_probe fit` prints: the keys in order, "%.6g" values.
TEST(DecayFit, TableKeysAndValues) {
  DecayFitOptions options;
  options.widthSeconds = 2.0;
  options.fixedBackground = 5.0;
  const std::vector<StatisticsRow> rows = DecayFitTable(FitDecay(kSteep, options));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"channels", "40"},          {"half_life", "15.0094"},      {"half_life_sd", "0.322902"},
      {"initial_rate", "200.158"}, {"initial_rate_sd", "4.83793"}, {"background_rate", "5"},
      {"background_rate_sd", "0"}, {"deviance", "29.2815"},        {"dof", "38"},
      {"p_value", "0.843907"},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].key, expected[i].first);
    EXPECT_EQ(rows[i].value, expected[i].second) << rows[i].key;
  }
  // The window rounds to the uncertainty (by hand from the row above:
  // 0.322902 -> 0.32, two decimals; 4.83793 -> 4.8, one); a fixed background
  // has none and stays as it is.
  const std::vector<StatisticsRow> shown = DecayFitDisplayTable(FitDecay(kSteep, options));
  const std::vector<std::pair<std::string, std::string>> rounded = {
      {"channels", "40"},
      {"half_life", "15.01 \u00b1 0.32"},
      {"half_life_sd", "0.32"},
      {"initial_rate", "200.2 \u00b1 4.8"},
      {"initial_rate_sd", "4.8"},
      {"background_rate", "5"},
      {"background_rate_sd", "0"},
      {"deviance", "29.2815"},
      {"dof", "38"},
      {"p_value", "0.843907"},
  };
  ASSERT_EQ(shown.size(), rounded.size());
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].value, rounded[i].second) << shown[i].key;
}

// Without background and with a long empty tail the best background lies
// below 0, and so low that the last channels would expect no counts: the fit
// holds it on the least value that keeps every expectation positive (the
// last channel's decay rate, less a thousandth). expected_values.py fits the
// same counts along that limit by its own route and checks that the
// deviance rises as the background leaves it (slope +52.9), so the limit is
// the optimum; dof still counts B.
TEST(DecayFit, BackgroundOfNothingStopsAtItsBound) {
  DecayFitOptions options;
  options.widthSeconds = 1.0;
  const DecayFitResult r = FitDecay(kNoBackground, options);
  ASSERT_TRUE(r.ok()) << FailureText(r.failure);
  EXPECT_TRUE(r.backgroundAtBound);
  EXPECT_NEAR(r.fit.backgroundRate, -0.0001015063219, 1e-5 * 0.0001015063219);
  EXPECT_EQ(r.backgroundRateSd, 0.0);
  // Groups of 5.92 expected counts or more: channels 0-12 alone, then 13-14,
  // 15-16 and 17-59 (the last 39 expect 4.0, the rest after 17-20).
  EXPECT_EQ(r.groups, 16u);
  EXPECT_EQ(r.dof, 13u);
  EXPECT_NEAR(r.fit.halfLife, 2.914112759, 1e-6 * 2.914112759);
  EXPECT_NEAR(r.halfLifeSd, 0.1196205063, 1e-5 * 0.1196205063);
  EXPECT_NEAR(r.fit.initialRate, 142.0032047, 1e-6 * 142.0032047);
  EXPECT_NEAR(r.initialRateSd, 8.230741706, 1e-5 * 8.230741706);
  EXPECT_NEAR(r.deviance, 13.42775266, 1e-7 * 13.42775266);
  EXPECT_NEAR(r.pValue, 0.415339846, 1e-6);
  // Every channel expects a positive count, the last the least (1.016e-07 in expected_values.py).
  for (std::size_t i = 0; i < kNoBackground.size(); ++i) {
    EXPECT_GT(ExpectedCounts(r.fit, double(i), 1.0), 0.0) << "channel " << i;
  }
  EXPECT_NEAR(ExpectedCounts(r.fit, 59.0, 1.0), 1.01608e-07, 1e-3 * 1.01608e-07);
  EXPECT_EQ(BackgroundAtBoundText(r), "background -0.000101506, at its bound");
  const std::string csv = DecayFitCsv(r, kNoBackground.data(), kNoBackground.size());
  EXPECT_NE(csv.find("background_rate,-0.000101506\r\nbackground_rate_sd,0\r\n"), std::string::npos);
  EXPECT_NE(csv.find("\r\nbackground,\"-0.000101506, at its bound\"\r\n\r\n"), std::string::npos);

  // A background that is there stays free: the same decay on 3 counts a channel.
  std::vector<uint32_t> withBackground = kNoBackground;
  for (uint32_t& c : withBackground) c += 3;
  const DecayFitResult free = FitDecay(withBackground, options);
  ASSERT_TRUE(free.ok()) << FailureText(free.failure);
  EXPECT_FALSE(free.backgroundAtBound);
  EXPECT_GT(free.backgroundRateSd, 0.0);
}

// Long readings of no background, whose tails of thousands of empty channels
// held the fit off its limit: next to it the deviance's fall on the way down
// is far below its rounding, and the scoring's convergence test, blinded by
// the tail's huge expected information in B, called a point a hair above the
// limit (with the deviance still rising in B) an optimum whose information
// could not be inverted; and a thousand half-lives of tail overflowed that
// information. Seeded Poisson draws as ct_bench_decay_pulls makes them (both
// seeds failed before). Checked against the fit of the same counts with B
// fixed at 0, the path MatchesIndependentFits checks against Python, which
// the limit (some 1e-27/s here) cannot tell apart from it, and against the
// deviance summed here by hand: it rises as B leaves the limit.
TEST(DecayFit, LongEmptyTailsReachTheirBound) {
  struct Case {
    const char* name;
    double rate, halfLife, width;
    std::size_t channels;
    int seed;
  };
  const Case cases[] = {
      {"100 half-lives of 10 ms channels", 2000, 5, 0.01, 50000, 1062},
      {"1000 half-lives of 0.1 s channels", 200, 5, 0.1, 50000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 random{uint64_t(c.seed)};
    const DecayParameters truth{c.rate, c.halfLife, 0};
    std::vector<uint32_t> counts(c.channels);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      counts[i] = std::poisson_distribution<uint32_t>(ExpectedCounts(truth, double(i), c.width))(random);
    }
    DecayFitOptions options;
    options.widthSeconds = c.width;
    const DecayFitResult grouped = FitDecay(counts, options);
    options.groupLongReadings = false;
    const DecayFitResult single = FitDecay(counts, options);
    options.fixedBackground = 0.0;
    const DecayFitResult fixed = FitDecay(counts, options);
    ASSERT_TRUE(grouped.ok()) << FailureText(grouped.failure);
    ASSERT_TRUE(single.ok()) << FailureText(single.failure);
    ASSERT_TRUE(fixed.ok()) << FailureText(fixed.failure);
    EXPECT_GT(grouped.group, 1u);
    for (const DecayFitResult* r : {&grouped, &single}) {
      EXPECT_TRUE(r->backgroundAtBound);
      EXPECT_LE(r->fit.backgroundRate, 0.0);
      EXPECT_GT(r->fit.backgroundRate, -1e-20);
      EXPECT_EQ(r->dof + 3, r->groups);  // the bound's background still counts as fitted
    }
    EXPECT_NEAR(single.fit.halfLife, fixed.fit.halfLife, 1e-6 * fixed.fit.halfLife);
    EXPECT_NEAR(single.fit.initialRate, fixed.fit.initialRate, 1e-6 * fixed.fit.initialRate);
    EXPECT_NEAR(single.halfLifeSd, fixed.halfLifeSd, 1e-6 * fixed.halfLifeSd);
    EXPECT_NEAR(single.initialRateSd, fixed.initialRateSd, 1e-6 * fixed.initialRateSd);
    EXPECT_NEAR(single.deviance, fixed.deviance, 1e-6);
    EXPECT_LT(std::fabs(grouped.fit.halfLife - single.fit.halfLife), 0.05 * single.halfLifeSd);
    EXPECT_LT(std::fabs(single.fit.halfLife - c.halfLife), 4 * single.halfLifeSd);
    const auto deviance = [&](double background) {
      DecayParameters p = single.fit;
      p.backgroundRate = background;
      double d = 0;
      for (std::size_t i = 0; i < counts.size(); ++i) {
        const double mu = ExpectedCounts(p, double(i), c.width);
        d += counts[i] > 0 ? 2 * (mu - counts[i] + counts[i] * std::log(counts[i] / mu)) : 2 * mu;
      }
      return d;
    };
    // The single channels' deviance, summed here, rises as B leaves its bound.
    EXPECT_GT(deviance(1e-4), deviance(single.fit.backgroundRate));
  }
}

// The CSV of "Save...": the table, then one row per channel of the range
// with its time, counts, expectation and residual (c - mu) / sqrt(mu).
TEST(DecayFit, CsvHoldsTheTableAndTheFittedChannels) {
  DecayFitOptions options;
  options.widthSeconds = 2.0;
  options.fixedBackground = 5.0;
  options.first = 2;
  options.last = 30;
  const DecayFitResult r = FitDecay(kSteep, options);
  ASSERT_TRUE(r.ok());
  const std::string csv = DecayFitCsv(r, kSteep.data(), kSteep.size());
  const std::size_t blank = csv.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(csv.rfind("quantity,value\r\nchannels,29\r\n", 0), 0u);
  const std::string channels = csv.substr(blank + 4);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = channels.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(channels.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 1u + 29u);
  EXPECT_EQ(lines[0], "channel,time,counts,expected,residual");
  const double mu = ExpectedCounts(r.fit, 2, 2.0);
  EXPECT_EQ(lines[1], "2,4,346," + FormatReal(mu) + "," + FormatReal((346 - mu) / std::sqrt(mu)));
  EXPECT_EQ(lines.back().substr(0, 9), "30,60,36,");
}

// Fits that must give no numbers, and why.
TEST(DecayFit, FailuresSayWhy) {
  const std::vector<uint32_t> empty;
  const std::vector<uint32_t> zeros(20, 0);
  const std::vector<uint32_t> four = {100, 50, 25, 12};
  struct Failure {
    const char* name;
    const std::vector<uint32_t>* counts;
    double width;
    std::optional<double> background;
    std::size_t first;
    std::optional<std::size_t> last;
    DecayFitFailure expected;
  };
  const Failure cases[] = {
      {"flat reading", &kFlat, 2.0, std::nullopt, 0, std::nullopt, DecayFitFailure::NoDecay},
      {"flat reading at the fixed background", &kFlat, 2.0, 25.0, 0, std::nullopt, DecayFitFailure::NoDecay},
      {"no counts at all", &zeros, 1.0, std::nullopt, 0, std::nullopt, DecayFitFailure::NoDecay},
      {"three channels for three parameters", &four, 1.0, std::nullopt, 1, std::nullopt,
       DecayFitFailure::TooFewChannels},
      {"no channels", &empty, 1.0, std::nullopt, 0, std::nullopt, DecayFitFailure::BadRange},
      {"last past the end", &kSteep, 1.0, std::nullopt, 0, 40, DecayFitFailure::BadRange},
      {"first after last", &kSteep, 1.0, std::nullopt, 10, 5, DecayFitFailure::BadRange},
      {"width zero", &kSteep, 0.0, std::nullopt, 0, std::nullopt, DecayFitFailure::BadOptions},
      {"negative background", &kSteep, 1.0, -1.0, 0, std::nullopt, DecayFitFailure::BadOptions},
  };
  for (const Failure& c : cases) {
    DecayFitOptions options;
    options.widthSeconds = c.width;
    options.fixedBackground = c.background;
    options.first = c.first;
    options.last = c.last;
    const DecayFitResult r = FitDecay(*c.counts, options);
    EXPECT_EQ(r.failure, c.expected) << c.name << ": " << FailureText(r.failure);
    EXPECT_FALSE(FailureText(c.expected).empty()) << c.name;
  }
  // Four channels with B fixed leave two degrees of freedom: a fit.
  DecayFitOptions fixed;
  fixed.widthSeconds = 1.0;
  fixed.fixedBackground = 0.0;
  EXPECT_TRUE(FitDecay(four, fixed).ok());
}

// A long reading is fitted in groups of channels, no wider than a twentieth
// of the half-life: the optimum stays within 0.05 standard deviations of
// the fit of every channel on its own, and the uncertainties (taken over the
// single channels) and the goodness of fit (over groups of the single
// channels) agree too. Seeded Poisson draws; the
// comparison needs no outside numbers, both fits being this code's.
TEST(DecayFit, GroupedLongReadingsFitAsTheirChannels) {
  struct Case {
    const char* name;
    double rate, halfLife, background;  // per second, seconds, per second; 1 ms channels
    std::size_t channels, first;
    std::optional<double> fixed;
    std::size_t group;  // the most channels a group may hold
  };
  const Case cases[] = {
      {"slow decay: as many channels a group as leave 2000 groups", 20000, 8.0, 40, 40000, 0, std::nullopt, 20},
      {"fast decay: a twentieth of the half-life a group", 30000, 0.1, 50, 40000, 0, std::nullopt, 5},
      {"range from channel 1001, background fixed", 20000, 8.0, 40, 40000, 1001, 40.0, 19},
      {"no background: it stays at its bound", 20000, 2.0, 0, 40000, 0, std::nullopt, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 random(17);
    std::vector<uint32_t> counts(c.channels);
    DecayParameters truth{c.rate, c.halfLife, c.background};
    for (std::size_t i = 0; i < counts.size(); ++i) {
      counts[i] = std::poisson_distribution<uint32_t>(ExpectedCounts(truth, double(i), 0.001))(random);
    }
    DecayFitOptions options;
    options.widthSeconds = 0.001;
    options.first = c.first;
    options.fixedBackground = c.fixed;
    const DecayFitResult grouped = FitDecay(counts, options);
    options.groupLongReadings = false;
    const DecayFitResult single = FitDecay(counts, options);
    ASSERT_TRUE(grouped.ok()) << FailureText(grouped.failure);
    ASSERT_TRUE(single.ok()) << FailureText(single.failure);
    EXPECT_GT(grouped.group, 1u);
    EXPECT_LE(grouped.group, c.group);
    EXPECT_LE(double(grouped.group) * 0.001, grouped.fit.halfLife / 20);
    EXPECT_EQ(single.group, 1u);
    EXPECT_EQ(grouped.backgroundAtBound, single.backgroundAtBound);
    EXPECT_EQ(grouped.backgroundAtBound, c.background == 0);
    EXPECT_LT(std::fabs(grouped.fit.halfLife - single.fit.halfLife), 0.05 * single.halfLifeSd);
    EXPECT_LT(std::fabs(grouped.fit.initialRate - single.fit.initialRate), 0.05 * single.initialRateSd);
    if (!c.fixed && c.background > 0) {
      EXPECT_LT(std::fabs(grouped.fit.backgroundRate - single.fit.backgroundRate), 0.05 * single.backgroundRateSd);
    }
    EXPECT_NEAR(grouped.halfLifeSd, single.halfLifeSd, 1e-3 * single.halfLifeSd);
    EXPECT_NEAR(grouped.deviance, single.deviance, 0.01);
    EXPECT_EQ(grouped.dof, single.dof);
    // The interval is profiled on the groups the fit used: it matches the
    // single channels' as the optimum does, and with this many counts it is T -+ sd.
    EXPECT_LT(std::fabs(grouped.halfLifeLower - single.halfLifeLower), 0.05 * single.halfLifeSd);
    EXPECT_LT(std::fabs(grouped.halfLifeUpper - single.halfLifeUpper), 0.05 * single.halfLifeSd);
    EXPECT_NEAR(grouped.fit.halfLife - grouped.halfLifeLower, grouped.halfLifeSd, 0.1 * grouped.halfLifeSd);
    EXPECT_NEAR(grouped.halfLifeUpper - grouped.fit.halfLife, grouped.halfLifeSd, 0.1 * grouped.halfLifeSd);
  }
}

// Strong sources: 50 channels of 1 s holding exactly their expectations
// (rounded to whole counts), T = 10 s, up to 1e9 counts a second. The plain
// deviance term lost 1e-7 to cancellation there, and the rank test on the
// raw Fisher information (A against T, 1e16 apart) called it singular from
// 3e8/s on: the fit "did not converge". The truth is the fit, to rounding.
TEST(DecayFit, StrongSourcesFitToTheirExactCounts) {
  for (double rate : {2e8, 3e8, 1e9}) {
    for (std::optional<double> background : {std::optional<double>(), std::optional<double>(0.0)}) {
      SCOPED_TRACE(testing::Message() << "A " << rate << (background ? ", background fixed at 0" : ""));
      const DecayParameters truth{rate, 10.0, 0.0};
      std::vector<uint32_t> counts(50);
      for (std::size_t i = 0; i < counts.size(); ++i) {
        counts[i] = uint32_t(std::lround(ExpectedCounts(truth, double(i), 1.0)));
      }
      DecayFitOptions options;
      options.widthSeconds = 1.0;
      options.fixedBackground = background;
      const DecayFitResult r = FitDecay(counts, options);
      ASSERT_TRUE(r.ok()) << FailureText(r.failure);
      EXPECT_NEAR(r.fit.halfLife, 10.0, 1e-6 * 10.0);
      EXPECT_NEAR(r.fit.initialRate, rate, 1e-6 * rate);
      EXPECT_GE(r.deviance, 0.0);
      EXPECT_LT(r.deviance, 1.0);  // what is left is the rounding to whole counts
      EXPECT_GT(r.halfLifeSd, 0.0);
    }
  }
}

// Two decays (T = 20 s and 300 s, 500/s each) in 2e6 channels of 1 ms,
// fitted as one: a wrong model. Over single channels, which expect a count
// or less, the deviance sat at 0.4 of its 2e6 degrees of freedom and gave
// p = 1; over groups of 5 expected counts the misfit shows. The same fit of
// one decay of the same reading length stays an ordinary p-value.
TEST(DecayFit, WrongModelOfShortChannelsGetsASmallPValue) {
  const auto draw = [](const std::vector<DecayParameters>& parts) {
    std::mt19937_64 random(29);
    std::vector<uint32_t> counts(2000000);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      double mu = 0;
      for (const DecayParameters& p : parts) mu += ExpectedCounts(p, double(i), 0.001);
      counts[i] = std::poisson_distribution<uint32_t>(mu)(random);
    }
    return counts;
  };
  DecayFitOptions options;
  options.widthSeconds = 0.001;
  const DecayFitResult two = FitDecay(draw({{500, 20, 0}, {500, 300, 0}}), options);
  ASSERT_TRUE(two.ok()) << FailureText(two.failure);
  EXPECT_LT(two.groups, two.channels / 10);
  EXPECT_EQ(two.dof, two.groups - 3);
  EXPECT_GT(two.deviance, 1.5 * double(two.dof));
  EXPECT_LT(two.pValue, 1e-6);
  const DecayFitResult one = FitDecay(draw({{1000, 300, 0}}), options);
  ASSERT_TRUE(one.ok()) << FailureText(one.failure);
  EXPECT_NEAR(one.deviance / double(one.dof), 1.0, 0.1);
  EXPECT_GT(one.pValue, 1e-3);
}

// Counts too few for more groups than parameters: the fit has numbers, the
// p-value none (nan, dof nan too); the deviance of the one group (channel 0
// expects about 8, the rest joins it) is shown.
TEST(DecayFit, TooFewGroupsLeaveThePValueUndefined) {
  const std::vector<uint32_t> counts = {8, 2, 1, 0, 0, 0, 0, 0, 0, 0};
  DecayFitOptions options;
  options.widthSeconds = 1.0;
  options.fixedBackground = 0.0;
  const DecayFitResult r = FitDecay(counts, options);
  ASSERT_TRUE(r.ok()) << FailureText(r.failure);
  EXPECT_EQ(r.groups, 1u);
  EXPECT_TRUE(std::isnan(r.pValue));
  for (const StatisticsRow& row : DecayFitTable(r)) {
    if (row.key == "dof" || row.key == "p_value") {
      EXPECT_EQ(row.value, "nan") << row.key;
    }
    if (row.key == "deviance") {
      EXPECT_EQ(row.value, FormatReal(r.deviance));
    }
  }
}

// The expectation of a channel is the rate integrated over it: a fine sum
// of A 2^(-t/T) + B over the channel gives the same number.
TEST(DecayFit, ExpectedCountsIntegrateTheRate) {
  const DecayParameters p{250.0, 7.5, 3.0};
  for (double channel : {0.0, 1.0, 13.0}) {
    const double w = 0.8;
    const int steps = 100000;
    double sum = 0;
    for (int k = 0; k < steps; ++k) {
      const double t = (channel + (k + 0.5) / steps) * w;
      sum += (p.initialRate * std::pow(2.0, -t / p.halfLife) + p.backgroundRate) * w / steps;
    }
    EXPECT_NEAR(ExpectedCounts(p, channel, w), sum, 1e-7 * sum) << "channel " << channel;
  }
}


// With a dead time the model is what the counter keeps of each channel's
// true counts, and the uncertainties and deviance take in its smaller
// spread; the expected values come from a Nelder-Mead fit of that model
// with a finite-difference sandwich covariance, on counts drawn as such a
// counter gives them (20,000/s at the start, 200 us):
//   /usr/bin/python3 tests/fit/dead_time_values.py
TEST(DecayFit, DeadTimeInsideTheModel) {
  const std::vector<uint32_t> counts = {3997, 3964, 3931, 3896, 3879, 3847, 3809, 3778, 3738, 3719, 3679, 3639, 3577, 3576, 3559, 3479, 3467, 3432, 3349, 3358, 3313, 3278, 3232, 3198, 3163, 3132, 3076, 3022, 3008, 2952, 2882, 2850, 2834, 2788, 2710, 2670, 2652, 2593, 2568, 2550, 2471, 2424, 2377, 2364, 2288, 2251, 2210, 2193, 2122, 2116, 2019, 1959, 1996, 1946, 1853, 1843, 1814, 1759, 1711, 1656, 1625, 1569, 1535, 1500, 1485, 1414, 1393, 1425, 1379, 1286, 1307, 1272, 1277, 1197, 1157, 1143, 1115, 1107, 1057, 1000};
  DecayFitOptions options;
  options.widthSeconds = 1;
  options.deadTime = 0.0002;
  const DecayFitResult r = FitDecay(counts, options);
  ASSERT_TRUE(r.ok()) << FailureText(r.failure);
  EXPECT_NEAR(r.fit.halfLife, 19.5326451544, 1e-3 * 0.207492993106);
  EXPECT_NEAR(r.halfLifeSd, 0.207492993106, 1e-4 * 0.207492993106);
  EXPECT_NEAR(r.fit.initialRate, 20126.6859944, 1e-3 * 104.864542832);
  EXPECT_NEAR(r.initialRateSd, 104.864542832, 1e-4 * 104.864542832);
  EXPECT_NEAR(r.fit.backgroundRate, 90.5195606949, 1e-3 * 43.0961839479);
  EXPECT_NEAR(r.backgroundRateSd, 43.0961839479, 1e-4 * 43.0961839479);
  EXPECT_NEAR(r.deviance, 54.4532911513, 1e-4);  // the simplex stops a little short of the optimum
  EXPECT_NEAR(r.pValue, 0.975993684217, 1e-6);
  // What the window draws and saves: the counter's kept counts at those
  // parameters, m_i of the script's observed(), 3994.54 for channel 0 and
  // 1024.70 for channel 79 (at the script's parameters, hence the width).
  EXPECT_EQ(r.deadTime, 0.0002);
  EXPECT_NEAR(ExpectedObservedCounts(r.fit, 0, 1, r.deadTime), 3994.5415, 0.5);
  EXPECT_NEAR(ExpectedObservedCounts(r.fit, 79, 1, r.deadTime), 1024.6991, 0.5);
  const std::string csv = DecayFitCsv(r, counts.data(), counts.size());
  const double kept = ExpectedObservedCounts(r.fit, 0, 1, r.deadTime);
  EXPECT_NE(csv.find("\r\n0,0,3997," + FormatReal(kept) + "," + FormatReal((3997 - kept) / std::sqrt(kept)) + "\r\n"),
            std::string::npos);
  // The same counts without the dead time: the losses at the start flatten
  // the curve, and the half-life comes out many standard deviations long.
  options.deadTime = 0;
  const DecayFitResult plain = FitDecay(counts, options);
  ASSERT_TRUE(plain.ok());
  EXPECT_GT(plain.fit.halfLife, r.fit.halfLife + 10 * r.halfLifeSd);
  options.deadTime = -1;
  EXPECT_EQ(FitDecay(counts, options).failure, DecayFitFailure::BadOptions);
}

}  // namespace
}  // namespace ct
