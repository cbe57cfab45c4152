// The plateau analysis against expectations computed independently by
// expected_values.py (exact fractions, a brute-force search of the runs and
// the uncentred normal equations; see its docstring). The rows below are its
// output.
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

struct AnalysisCase {
  const char* name;
  uint64_t ticks;
  double maxSlope;
  std::vector<std::pair<int, uint64_t>> steps;  // voltage, counts
  bool found;
  int start, end;
  double slope;
  int recommended;
  double slopeSd;
};

const AnalysisCase kCases[] = {
    {"knee_plateau_discharge", 50000, 10, {{350, 0}, {400, 2000}, {450, 11000}, {500, 12500}, {550, 12700}, {600, 12900}, {650, 13050}, {700, 13300}, {750, 14500}, {800, 20000}, {850, 40000}}, true, 500, 700, 3.025601241272304, 550, 0.5571700347858952},
    {"no_plateau_when_every_step_rises", 50000, 10, {{400, 1000}, {450, 3000}, {500, 6000}, {550, 10000}, {600, 15000}}, false, 0, 0, 0, 0, 0},
    {"first_of_two_equal_runs", 50000, 10, {{400, 10000}, {420, 10050}, {440, 10100}, {460, 20000}, {480, 20100}, {500, 20150}, {520, 40000}}, true, 400, 440, 2.487562189054726, 420, 3.526728079292991},
    {"three_voltages_are_enough", 25000, 10, {{500, 100}, {525, 5000}, {550, 5050}, {575, 5100}, {600, 9000}}, true, 525, 575, 3.9603960396039604, 550, 3.980148760839957},
    {"two_voltages_are_not", 25000, 10, {{500, 100}, {525, 5000}, {550, 5050}, {575, 9000}}, false, 0, 0, 0, 0, 0},
    {"zero_rates_are_never_flat", 25000, 10, {{300, 0}, {325, 0}, {350, 0}, {375, 0}, {400, 3000}}, false, 0, 0, 0, 0, 0},
    {"counting_statistics_explain_a_small_count", 5000, 10, {{500, 100}, {550, 130}, {600, 110}, {650, 125}}, true, 500, 650, 9.46236559139785, 550, 8.187873744028073},
    {"the_same_difference_at_ten_times_the_counts_is_not_flat", 50000, 10, {{500, 1000}, {550, 1300}, {600, 1100}, {650, 1250}}, false, 0, 0, 0, 0, 0},
    {"a_larger_slope_accepted", 50000, 30, {{500, 10000}, {550, 11200}, {600, 12500}, {650, 14000}, {700, 30000}}, true, 500, 650, 22.30607966457023, 550, 0.8211180991123621},
    {"tie_goes_to_the_lower_voltage", 50000, 10, {{100, 10000}, {120, 10000}, {140, 10000}, {190, 10000}}, true, 100, 190, 0.0, 120, 1.494870185503872},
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
    ASSERT_EQ(r.found, c.found);
    if (!c.found) continue;
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.end, c.end);
    EXPECT_NEAR(r.slope, c.slope, 1e-9 * std::max(1.0, std::fabs(c.slope)));
    EXPECT_EQ(r.recommended, c.recommended);
    EXPECT_NEAR(r.slopeSd, c.slopeSd, 1e-9 * c.slopeSd);
  }
}

TEST(PlateauAnalysis, StepRateAndItsPoissonUncertainty) {
  // 12,500 counts in 50,000 ticks (10 s): 1250/s, sqrt(12500)/10 = 11.1803...
  const PlateauStep s = MakePlateauStep(600, 12500, 50000);
  EXPECT_EQ(s.seconds, 10.0);
  EXPECT_EQ(s.rate, 1250.0);
  EXPECT_NEAR(s.rateSd, 11.180339887498949, 1e-12);
  EXPECT_EQ(PlateauCsvLine(s), "600,12500,10,1250,11.1803");
  const PlateauStep none = MakePlateauStep(300, 0, 1);
  EXPECT_EQ(none.rate, 0.0);
  EXPECT_EQ(none.rateSd, 0.0);
}

TEST(PlateauAnalysis, FlatnessAtTheEdgeOfTheTolerance) {
  // t = 1 s, R(k) = 1000, 50 V, L = 10: slope term 0.1 * 1000 * 0.5 = 50;
  // C(k) + C(k+1) = 1000 + R gives 2 sqrt(2000 + d) for R = 1000 + d.
  // d = 140: 2 sqrt(2140) = 92.52, 50 + 92.52 >= 140: flat.
  // d = 145: 2 sqrt(2145) = 92.63, 142.63 < 145: not flat.
  const PlateauStep a = MakePlateauStep(500, 1000, 5000);
  EXPECT_TRUE(FlatBetween(a, MakePlateauStep(550, 1140, 5000), 10));
  EXPECT_FALSE(FlatBetween(a, MakePlateauStep(550, 1145, 5000), 10));
  // A fall is judged like a rise.
  EXPECT_TRUE(FlatBetween(a, MakePlateauStep(550, 870, 5000), 10));  // 50 + 2 sqrt(1870) = 136.5
  EXPECT_FALSE(FlatBetween(a, MakePlateauStep(550, 850, 5000), 10));  // 50 + 2 sqrt(1850) = 136.0
}

TEST(PlateauPlan, VoltagesTicksAndWrongPlans) {
  PlateauPlan plan;
  plan.from = 400;
  plan.to = 500;
  plan.step = 30;
  plan.seconds = 0.12345;
  EXPECT_EQ(CheckPlateauPlan(plan), "");
  EXPECT_EQ(PlateauVoltages(plan), (std::vector<int>{400, 430, 460, 490}));
  EXPECT_EQ(PlateauTicks(plan), 617u);  // 617.25 rounded
  plan.to = 400;
  EXPECT_EQ(PlateauVoltages(plan), (std::vector<int>{400}));

  struct Wrong { const char* what; PlateauPlan plan; };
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
    EXPECT_TRUE(PlateauVoltages(w.plan).empty()) << w.what;
  }
  // 200 steps is the most allowed.
  EXPECT_EQ(CheckPlateauPlan({0, 199, 1, 1}), "");
  EXPECT_EQ(CheckPlateauPlan({0, 9999, 9999, 1}), "");
}

}  // namespace
}  // namespace ct

namespace ct {
namespace {

TEST(PlateauTexts, LinesProgressAndTheForm) {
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
  ASSERT_TRUE(ReadPlateauForm({"350", "900", "25", "0.5", "0", "12.5"}, plan, error)) << error;
  EXPECT_EQ(plan.from, 350);
  EXPECT_EQ(plan.to, 900);
  EXPECT_EQ(plan.step, 25);
  EXPECT_EQ(plan.seconds, 0.5);
  EXPECT_EQ(plan.settle, 0);
  EXPECT_EQ(plan.maxSlope, 12.5);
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
    EXPECT_EQ(untouched.from, 350);
  }
}

}  // namespace
}  // namespace ct
