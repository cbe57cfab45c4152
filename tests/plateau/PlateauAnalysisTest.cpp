// The plateau analysis against expectations computed independently by
// expected_values.py (exact fractions, a brute-force search of the runs, the
// uncentred weighted normal equations and its own chi-squared quantile; see
// its docstring). The rows below are its output.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "PlateauAnalysis.h"
#include "PlateauFile.h"
#include "PlateauPlan.h"
#include "PlateauTexts.h"

namespace ct {
namespace {

// One scan and the plateau expected of it. When found is false the numbers after it are zeros that
// no check reads.
struct AnalysisCase {
  const char* name;
  // Counting time of every step, at 5000 ticks a second: 50000 is 10 s.
  uint64_t ticks;
  double maxSlope;
  std::vector<std::pair<int, uint64_t>> steps;  // voltage, counts
  bool found;
  int start, end;
  // Percent of the rate per 100 V, like maxSlope. In the first case the rate goes from 1250/s to
  // 1330/s over 200 V, 40/s per 100 V or about 3 % of 1290/s; the weighted fit gives 3.03.
  double slope;
  // A third of the way up the plateau, rounded to a volt: 500 + 200 / 3 = 566.7 gives 567.
  int recommended;
  double slopeSd;
};

// The names state the rule each scan tests. Of equally long runs the lowest wins. Neighbours are
// not judged alone: 9880 to 10300 counts within 10 V is over 40 % per 100 V, yet that run holds as
// a whole. The same rates counted ten times longer make chi-squared ten times larger, so scatter
// that passes at 5000 ticks fails at 50000.
const AnalysisCase kCases[] = {
    {"knee_plateau_discharge", 50000, 10, {{350, 0}, {400, 2000}, {450, 11000}, {500, 12500}, {550, 12700}, {600, 12900}, {650, 13050}, {700, 13300}, {750, 14500}, {800, 20000}, {850, 40000}}, true, 500, 700, 3.025621889710571, 567, 0.5573286814062547},
    {"no_plateau_when_every_step_rises", 50000, 10, {{400, 1000}, {450, 3000}, {500, 6000}, {550, 10000}, {600, 15000}}, false, 0, 0, 0, 0, 0},
    {"lowest_of_two_equal_runs", 50000, 10, {{400, 10000}, {420, 10050}, {440, 10100}, {460, 20000}, {480, 20100}, {500, 20150}, {520, 40000}}, true, 400, 440, 2.487603237935734, 413, 3.526771727007765},
    {"three_voltages_are_enough", 25000, 10, {{500, 100}, {525, 5000}, {550, 5050}, {575, 5100}, {600, 9000}}, true, 525, 575, 3.9606548890183135, 542, 3.9803438677652205},
    {"two_voltages_are_not", 25000, 10, {{500, 100}, {525, 5000}, {550, 5050}, {575, 9000}}, false, 0, 0, 0, 0, 0},
    {"zero_counts_are_never_on_the_plateau", 25000, 10, {{300, 0}, {325, 0}, {350, 0}, {375, 0}, {400, 3000}}, false, 0, 0, 0, 0, 0},
    {"counting_statistics_explain_a_small_count", 5000, 10, {{500, 100}, {550, 130}, {600, 110}, {650, 125}}, true, 500, 600, 9.53922789539228, 533, 12.933302466219077},
    {"the_same_scatter_at_ten_times_the_counts_is_not_a_line", 50000, 10, {{500, 1000}, {550, 1300}, {600, 1100}, {650, 1250}}, false, 0, 0, 0, 0, 0},
    {"a_steep_straight_line_is_no_plateau", 50000, 10, {{500, 10000}, {550, 11200}, {600, 12500}, {650, 13700}, {700, 15000}}, false, 0, 0, 0, 0, 0},
    {"a_larger_slope_accepted", 50000, 30, {{500, 10000}, {550, 11200}, {600, 12500}, {650, 13700}, {700, 15000}}, true, 500, 700, 20.430508642602007, 567, 0.5740054788323399},
    {"a_falling_line_is_judged_like_a_rising_one", 50000, 10, {{500, 15000}, {550, 13700}, {600, 12500}, {650, 11200}, {700, 10000}}, false, 0, 0, 0, 0, 0},
    {"one_unlucky_pair_does_not_split_a_long_run", 50000, 10, {{500, 10000}, {510, 10050}, {520, 9950}, {530, 10080}, {540, 9880}, {550, 10300}, {560, 10020}, {570, 10100}, {580, 9980}, {590, 10060}, {600, 10120}, {610, 14000}}, true, 500, 600, 0.8251538573344793, 533, 0.950939278688779},
    {"a_gentle_curve_fails_at_high_counts", 500000, 10, {{500, 100000}, {550, 102000}, {600, 103000}, {650, 103500}, {700, 103700}, {750, 103800}}, true, 500, 700, 1.7458714835240157, 567, 0.1972295708816529},
};

std::vector<PlateauStep> StepsOf(const AnalysisCase& c) {
  std::vector<PlateauStep> steps;
  for (const auto& [voltage, counts] : c.steps) steps.push_back(MakePlateauStep(voltage, counts, c.ticks));
  return steps;
}

TEST(PlateauAnalysis, TableOfScans) {
  for (const AnalysisCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const PlateauResult r = AnalysePlateau(StepsOf(c), c.maxSlope);
    // A mismatch here ends the whole test, so the cases after it are not run; the EXPECT checks
    // below let the table go on.
    ASSERT_EQ(r.found, c.found);
    if (!c.found) continue;
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.end, c.end);
    // The tolerance is relative for slopes above 1 and absolute below, so a slope near 0 does not
    // demand impossible precision.
    EXPECT_NEAR(r.slope, c.slope, 1e-9 * std::max(1.0, std::fabs(c.slope)));
    EXPECT_EQ(r.recommended, c.recommended);
    EXPECT_NEAR(r.slopeSd, c.slopeSd, 1e-9 * std::max(1.0, c.slopeSd));
  }
}

TEST(PlateauAnalysis, StepRateAndItsPoissonUncertainty) {
  // 12,500 counts in 50,000 ticks (10 s): 1250/s, sqrt(12500)/10 = 11.1803...
  const PlateauStep s = MakePlateauStep(600, 12500, 50000);
  EXPECT_EQ(s.seconds, 10.0);
  EXPECT_EQ(s.rate, 1250.0);
  EXPECT_NEAR(s.rateSd, 11.180339887498949, 1e-12);
  // The line has voltage, counts, seconds, rate and its uncertainty, numbers being cut to six
  // significant digits.
  EXPECT_EQ(PlateauCsvLine(s), "600,12500,10,1250,11.1803");
  // No counts give an uncertainty of 0, which cannot serve as a weight in a fit; OnOneFlatLine
  // therefore refuses such a step, as the next test shows.
  const PlateauStep none = MakePlateauStep(300, 0, 1);
  EXPECT_EQ(none.rate, 0.0);
  EXPECT_EQ(none.rateSd, 0.0);
}

TEST(PlateauAnalysis, StraightLineTestAtItsLimit) {
  // The 0.1 % points of chi-squared, from expected_values.py's own
  // incomplete gamma function (2 degrees: -2 ln 0.001 exactly).
  const std::pair<int, double> limits[] = {
      {1, 10.827566170662834}, {2, 13.815510557964384}, {10, 29.588298445074564}, {50, 86.66081519040335},
      {198, 265.23087419689}};
  // Degrees of freedom are the steps less the line's two parameters: 1 belongs to three steps, 198
  // to the 200 steps a plan may have at most.
  for (const auto& [degrees, limit] : limits) EXPECT_NEAR(PlateauChiSquareLimit(degrees), limit, 1e-9) << degrees;
  // 10,000 counts in 1 s at 500 and 600 V, 10,000 + x at 550 V: the
  // line's chi-squared is 10.8037 at x = 408 and 10.8561 at x = 409
  // (expected_values.line, exact).
  const auto middle = [](uint64_t counts) {
    // Equal ends make the fitted slope 0, so the slope limit of 10 cannot decide and only the
    // straightness test does.
    return std::vector<PlateauStep>{MakePlateauStep(500, 10000, 5000), MakePlateauStep(550, counts, 5000),
                                    MakePlateauStep(600, 10000, 5000)};
  };
  // By hand: the middle lies 408 above the mean of the ends, whose variance is 10000 / 2, so
  // chi-squared is 408 * 408 / (10408 + 5000) = 10.8037. The limit for one degree, 10.8276, falls
  // between this and the 10.8561 of one count more.
  EXPECT_NEAR(FitPlateauLine(middle(10408), 0, 2).chiSquare, 10.80373831775701, 1e-9);
  EXPECT_TRUE(OnOneFlatLine(middle(10408), 0, 2, 10));
  EXPECT_FALSE(OnOneFlatLine(middle(10409), 0, 2, 10));
  EXPECT_FALSE(OnOneFlatLine(middle(10000), 0, 1, 10));  // two steps are no line
  EXPECT_FALSE(OnOneFlatLine(middle(0), 0, 2, 10));      // a step without counts
}

TEST(PlateauPlan, VoltagesTicksAndWrongPlans) {
  PlateauPlan plan;
  plan.from = 400;
  plan.to = 500;
  plan.step = 30;
  plan.seconds = 0.12345;
  EXPECT_EQ(CheckPlateauPlan(plan), "");
  // The end is reached only if a step lands on it: 490 + 30 would pass 500, so the scan stops at
  // 490.
  EXPECT_EQ(PlateauVoltages(plan), (std::vector<int>{400, 430, 460, 490}));
  EXPECT_EQ(PlateauTicks(plan), 617u);  // 617.25 rounded
  plan.to = 400;
  EXPECT_EQ(PlateauVoltages(plan), (std::vector<int>{400}));

  struct Wrong { const char* what; PlateauPlan plan; };
  // The braces fill from, to, step, seconds, settle and maxSlope in that order, so reordering
  // PlateauPlan's members changes what these rows test. Less than a tick means 0.00005 * 5000 =
  // 0.25, which rounds to no ticks.
  const Wrong wrong[] = {
      {"from above to", {500, 400, 10, 1}},
      {"step 0", {400, 500, 0, 1}},
      {"negative step", {400, 500, -10, 1}},
      {"voltage above 9999", {9000, 10000, 100, 1}},
      {"201 steps", {0, 200, 1, 1}},
      {"seconds 0", {400, 500, 10, 0}},
      {"negative seconds", {400, 500, 10, -1}},
      {"less than a tick", {400, 500, 10, 0.00005}},
      {"negative settle", {400, 500, 10, 1, -1}},
      {"negative slope", {400, 500, 10, 1, 2, -1}},
  };
  for (const Wrong& w : wrong) {
    EXPECT_NE(CheckPlateauPlan(w.plan), "") << w.what;
    // PlateauVoltages refuses a wrong plan by itself, so a caller that skipped the check gets no
    // voltages to set.
    EXPECT_TRUE(PlateauVoltages(w.plan).empty()) << w.what;
  }
  // 200 steps is the most allowed.
  EXPECT_EQ(CheckPlateauPlan({0, 199, 1, 1}), "");
  // 9999 is the highest voltage allowed, and a step may be as wide as the whole range: this scan
  // has two steps, 0 and 9999.
  EXPECT_EQ(CheckPlateauPlan({0, 9999, 9999, 1}), "");
}

}  // namespace
}  // namespace ct

namespace ct {
namespace {

TEST(PlateauTexts, LinesProgressAndTheForm) {
  // Slots count from 0 and devices from 1, so slot 1 is printed as device 2.
  EXPECT_EQ(PlateauStepLine(1, MakePlateauStep(650, 7, 5000)),
            "device=2 voltage=650 counts=7 seconds=1 rate=7 rate_sd=2.64575");
  PlateauResult r;
  EXPECT_EQ(PlateauResultLine(0, r), "device=1 plateau=none");
  r.found = true;
  r.start = 475;
  r.end = 750;
  r.slope = 4.56789012;
  r.recommended = 575;
  EXPECT_EQ(PlateauResultLine(0, r),
            "device=1 plateau_start=475 plateau_end=750 slope=4.56789 recommended=575");
  // Seconds are rounded up before they are split into fields, so 3599.5 becomes 1:00:00 and never
  // 59:60, and 0 s appears only when no time is left.
  const std::pair<double, const char*> times[] = {
      {0, "0 s"}, {0.2, "1 s"}, {59, "59 s"}, {60, "1:00"}, {3599.5, "1:00:00"}, {3725, "1:02:05"}};
  for (const auto& [seconds, text] : times) EXPECT_EQ(FormatTimeLeft(seconds), text) << seconds;
  PlateauProgress p;
  p.step = 3;
  p.steps = 23;
  p.voltage = 425;
  p.secondsLeft = 125;
  EXPECT_EQ(PlateauProgressText(p), "step 3 of 23, 425 V, 2:05 left");

  PlateauPlan plan;
  std::string error;
  // ASSERT, because the wrong forms below start from the plan read here. The texts are from, to,
  // step, seconds, settle and largest slope; a settling time of 0 is allowed, unlike a counting
  // time of 0.
  ASSERT_TRUE(ReadPlateauForm({"350", "900", "25", "0.5", "0", "12.5"}, plan, error)) << error;
  EXPECT_EQ(plan.from, 350);
  EXPECT_EQ(plan.to, 900);
  EXPECT_EQ(plan.step, 25);
  EXPECT_EQ(plan.seconds, 0.5);
  EXPECT_EQ(plan.settle, 0);
  EXPECT_EQ(plan.maxSlope, 12.5);
  // Most rows hold a text that is no proper number for its box; the last two read well but make a
  // plan that CheckPlateauPlan refuses.
  const PlateauForm wrong[] = {
      {"", "900", "25", "1", "2", "10"},     {"350.5", "900", "25", "1", "2", "10"},
      {"350", "-900", "25", "1", "2", "10"}, {"350", "900", "25", "x", "2", "10"},
      {"350", "900", "25", "1", "2", "10%"}, {"900", "350", "25", "1", "2", "10"},
      {"350", "900", "0", "1", "2", "10"},
  };
  for (const PlateauForm& f : wrong) {
    PlateauPlan untouched = plan;
    EXPECT_FALSE(ReadPlateauForm(f, untouched, error)) << f.from << " " << f.to;
    EXPECT_NE(error, "");
    // A refused form must leave the caller's plan alone. The row from 900 to 350 shows it best:
    // storing fields before the check would leave 900 here.
    EXPECT_EQ(untouched.from, 350);
  }
}

}  // namespace
}  // namespace ct
