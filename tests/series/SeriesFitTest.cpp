/*
 * Checks the fits made to a series of counted points: the dead time from two sources counted apart
 * and together, absorption against thickness, and rate against distance. Each fit takes labelled
 * points and returns estimates, deviations and a goodness of fit, or a failure text that callers
 * must look at first. SeriesFitKeys turns such a result into the ordered key and value pairs that
 * are printed, and ParseLabelValue reads the thickness or distance out of a label. Tolerances are
 * mostly relative and are wider where the optimum is flat or the reference was found by another
 * method.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SeriesFit.h"

namespace ct {
namespace {

// The expected values were printed by an independent computation (exact
// rational root of the cleared polynomial for the dead time; profile
// deviance with golden-section searches and a finite-difference Fisher
// matrix for the curves):
//   /usr/bin/python3 tests/series/expected_values.py
// Its counts are pasted here too.

void ExpectClose(double actual, double expected, double relative, const char* what) {
  // The tolerance scales with the expected value, so an expected 0 would demand exact equality.
  // Values that may be 0 up to rounding, such as the deviance of an exact fit, are compared with
  // an absolute tolerance instead.
  EXPECT_NEAR(actual, expected, relative * std::abs(expected)) << what;
}

// Labels 1 and 2 are the sources alone, 12 both together and b the background. In the first case
// the sources give 275.2 and 237.2 counts per second apart but only 463 together, and the missing
// 49 per second determine the dead time. Four rows for two source rates, a background and the dead
// time leave dof 0, hence deviance 0 and p-value 1. Two repeated rows raise dof to 2; without a
// background row there is one unknown fewer, so three rows give dof 0 again.
TEST(DeadTimeFit, TwoSourcesAgreeWithTheExactRoot) {
  const struct {
    const char* name;
    std::vector<SeriesPoint> points;
    double tau, tauSd, deviance;
    std::size_t dof;
    double pValue;
  } cases[] = {
      {"one row each", {{"1", 16512, 60}, {"2", 14230, 60}, {"12", 27780, 60}, {"b", 61, 100}},
       0.000415046295201, 2.91692601554e-05, 0, 0, 1},
      {"repeated rows",
       {{"1", 16512, 60}, {"2", 14230, 60}, {"12", 27780, 60}, {"b", 61, 100}, {"1", 8390, 30}, {"12", 13702, 30}},
       0.000446448309058, 2.47758846498e-05, 4.5794951168, 2, 0.101292028949},
      {"no background", {{"1", 16512, 60}, {"2", 14230, 60}, {"12", 29700, 60}},
       0.000137736036823, 3.08149133467e-05, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DeadTimeResult r = FitDeadTime(c.points);
    ASSERT_TRUE(r.failure.empty()) << r.failure;
    ExpectClose(r.deadTime, c.tau, 1e-9, "tau");
    ExpectClose(r.deadTimeSd, c.tauSd, 1e-6, "tau sd");
    // Absolute, because the cases with dof 0 expect a deviance of 0 that the solver reaches only
    // up to rounding.
    EXPECT_NEAR(r.quality.deviance, c.deviance, 1e-8);
    EXPECT_EQ(r.quality.dof, c.dof);
    EXPECT_NEAR(r.quality.pValue, c.pValue, 1e-9);
  }
}

TEST(DeadTimeFit, SaysWhatIsWrongWithTheSeries) {
  // In the first case 16000 + 14000 is exactly 30000, so nothing was lost to dead time. In the
  // second, 31000 together is more than the sum apart, which a background of 100 makes no better.
  // The later cases cover a missing or unknown label and a row with 0 seconds, which has no rate.
  const struct {
    std::vector<SeriesPoint> points;
    const char* failure;  // contained in the result's failure
  } cases[] = {
      // The sources together count as much as apart: no dead time to find.
      {{{"1", 16000, 60}, {"2", 14000, 60}, {"12", 30000, 60}}, kNoDeadTimeText},
      {{{"1", 16000, 60}, {"2", 14000, 60}, {"12", 31000, 60}, {"b", 100, 60}}, kNoDeadTimeText},
      // Both together below one alone: no counter with two sources counts so.
      {{{"1", 0, 60}, {"2", 0, 60}, {"12", 0, 60}}, "count no more than one point alone"},
      {{{"1", 16000, 60}, {"2", 14000, 60}, {"12", 15500, 60}}, "count no more than one point alone"},
      {{{"1", 16000, 60}, {"12", 30000, 60}}, "no point is labelled 2"},
      {{{"1", 16000, 60}, {"2", 14000, 60}, {"both", 27000, 60}}, "'both'"},
      {{{"1", 16000, 60}, {"2", 14000, 0}, {"12", 27000, 60}}, "no counting time"},
  };
  for (const auto& c : cases) {
    const DeadTimeResult r = FitDeadTime(c.points);
    EXPECT_NE(r.failure.find(c.failure), std::string::npos) << r.failure;
    // A failed fit gives no keys at all, so none of its unset numbers can be printed as a result.
    EXPECT_TRUE(SeriesFitKeys(r).empty());
  }
}

// Joins three parallel lists into points. The labels set the length, so counts and seconds must be
// at least as long; a shorter one would be read past its end.
std::vector<SeriesPoint> Points(const std::vector<std::string>& labels, const std::vector<uint64_t>& counts,
                                const std::vector<double>& seconds) {
  std::vector<SeriesPoint> points;
  for (size_t i = 0; i < labels.size(); ++i) points.push_back({labels[i], counts[i], seconds[i]});
  return points;
}

// Nine thicknesses, counted longer where the rate is low. The fitted curve is R0 * exp(-mu * x) +
// B: at 0 mm it gives 797.6 + 3.7 = 801.3 per second against the measured 47953 / 60 = 799.2.
const std::vector<SeriesPoint> kAbsorption =
    Points({"0 mm", "0.5 mm", "1 mm", "1.5 mm", "2 mm", "3 mm", "4 mm", "6 mm", "8 mm"},
           {47953, 38522, 31054, 24400, 19854, 25265, 16476, 11517, 7744}, {60, 60, 60, 60, 60, 120, 120, 200, 300});

TEST(AbsorptionFit, AgreesWithTheProfileDeviance) {
  const AbsorptionResult r = FitAbsorption(kAbsorption);
  ASSERT_TRUE(r.failure.empty()) << r.failure;
  EXPECT_EQ(r.unit, "mm");
  ExpectClose(r.mu, 0.448298171974, 1e-7, "mu");
  ExpectClose(r.muSd, 0.00223854941042, 1e-5, "mu sd");
  // The half-value layer is ln 2 / mu = 0.693147 / 0.448298 = 1.54617, and its relative deviation
  // is that of mu, so an error in mu shows up here too.
  ExpectClose(r.halfValueLayer, 1.54617445239, 1e-7, "half-value layer");
  ExpectClose(r.halfValueLayerSd, 0.00772072724182, 1e-5, "its sd");
  ExpectClose(r.initialRate, 797.646537526, 1e-7, "R0");
  ExpectClose(r.initialRateSd, 2.41310525074, 1e-5, "R0 sd");
  ExpectClose(r.backgroundRate, 3.67801562301, 1e-6, "B");
  ExpectClose(r.backgroundRateSd, 0.542112274844, 1e-5, "B sd");
  ExpectClose(r.quality.deviance, 7.28493094968, 1e-8, "deviance");
  // Nine points less the three parameters mu, R0 and B.
  EXPECT_EQ(r.quality.dof, 6u);
  ExpectClose(r.quality.pValue, 0.295298855609, 1e-7, "p");
}

// With a dead time the curve is the true rate and each point expects what
// the counter keeps of it; the Python side fits that by a simplex with a
// sandwich covariance.
TEST(AbsorptionFit, WithADeadTimeFitsTheTrueRates) {
  const std::vector<SeriesPoint> points =
      Points({"0", "1", "2", "3", "4", "6", "8", "10"}, {66938, 54283, 42890, 51035, 39309, 30653, 26266, 14884},
             {20, 20, 20, 30, 30, 40, 60, 60});
  // The dead time is given in seconds. At thickness 0 the true rate n is about 5025.9 per second,
  // of which n / (1 + n * 0.0001) = 3344.8 are counted; the first point measured 66938 / 20 =
  // 3346.9.
  const AbsorptionResult r = FitAbsorption(points, 0.0001);
  ASSERT_TRUE(r.failure.empty()) << r.failure;
  // The estimates may differ by a thousandth of their own standard deviation. The two sides
  // minimise by different methods, so closer agreement would test the minimisers and not the
  // model.
  EXPECT_NEAR(r.mu, 0.301630068857, 1e-3 * 0.00156546199585);
  ExpectClose(r.muSd, 0.00156546199585, 1e-4, "mu sd");
  EXPECT_NEAR(r.initialRate, 5017.27085745, 1e-3 * 13.571733178);
  ExpectClose(r.initialRateSd, 13.571733178, 1e-4, "R0 sd");
  EXPECT_NEAR(r.backgroundRate, 8.61295992501, 1e-3 * 4.82263172408);
  ExpectClose(r.backgroundRateSd, 4.82263172408, 1e-4, "B sd");
  EXPECT_NEAR(r.quality.deviance, 4.93423674775, 1e-5);
  EXPECT_EQ(r.quality.dof, 5u);
  EXPECT_NEAR(r.quality.pValue, 0.42395869424, 1e-5);
}

// The model is A / (d + d0)^n + B. With n fixed at 2 the first point expects 11982.8 / 2.79656^2 +
// 2.0 = 1534.2 per second, against the measured 46068 / 30 = 1535.6.
const std::vector<SeriesPoint> kDistance =
    Points({"2cm", "3cm", "4cm", "5cm", "6cm", "8cm", "10cm", "13cm", "16cm", "20cm"},
           {46068, 24899, 20907, 21493, 15861, 9444, 10319, 6526, 6693, 5944},
           {30, 30, 40, 60, 60, 60, 100, 100, 150, 200});

TEST(DistanceFit, AgreesWithTheProfileDevianceWithTheExponentFixedAndFree) {
  const DistanceResult fixed = FitDistance(kDistance, false);
  ASSERT_TRUE(fixed.failure.empty()) << fixed.failure;
  EXPECT_EQ(fixed.unit, "cm");
  ExpectClose(fixed.amplitude, 11982.7813751, 1e-7, "A");
  ExpectClose(fixed.amplitudeSd, 111.357897585, 1e-5, "A sd");
  ExpectClose(fixed.d0, 0.796561395079, 1e-7, "d0");
  ExpectClose(fixed.d0Sd, 0.0165943441461, 1e-5, "d0 sd");
  ExpectClose(fixed.backgroundRate, 2.01741095166, 1e-6, "B");
  ExpectClose(fixed.backgroundRateSd, 0.449188965119, 1e-5, "B sd");
  // Compared exactly, since a fixed exponent is handed through and not estimated.
  EXPECT_EQ(fixed.exponent, 2.0);
  ExpectClose(fixed.quality.deviance, 5.27048528854, 1e-8, "deviance");
  EXPECT_EQ(fixed.quality.dof, 7u);
  ExpectClose(fixed.quality.pValue, 0.626991949309, 1e-7, "p");

  // Freeing the exponent costs one degree of freedom, 7 to 6, and can only lower the deviance,
  // here from 5.2705 to 5.2636. The exponent and d0 largely make up for each other, so the
  // deviation of d0 grows from 0.017 to 0.096; the flatter optimum is why the tolerances are wider
  // here.
  const DistanceResult free = FitDistance(kDistance, true);
  ASSERT_TRUE(free.failure.empty()) << free.failure;
  ExpectClose(free.exponent, 2.00394631923, 1e-6, "n");
  ExpectClose(free.exponentSd, 0.0473423926438, 1e-4, "n sd");
  ExpectClose(free.d0, 0.804406547887, 1e-5, "d0");
  ExpectClose(free.d0Sd, 0.0955610796465, 1e-4, "d0 sd");
  ExpectClose(free.amplitude, 12096.915472, 1e-5, "A");
  ExpectClose(free.backgroundRate, 2.12056273404, 1e-5, "B");
  ExpectClose(free.quality.deviance, 5.26357881575, 1e-7, "deviance");
  EXPECT_EQ(free.quality.dof, 6u);
  ExpectClose(free.quality.pValue, 0.51047860815, 1e-6, "p");
}

// A free background may go below 0 only as far as every point still
// expects counts. A far point of 0 counts (common far out) put the
// unbounded fit's optimum on that edge, where it "did not converge"; now
// the background is held on its bound there, the result says so and the
// others' uncertainties come from the parameters left free. A true
// background of 0 estimated a little below 0 within the bound is left as it
// is, with its uncertainty. The Python side solves the bounded optimum by
// the profile deviance, the bound's line in closed form.
TEST(SeriesCurveFits, HoldTheBackgroundOnItsBound) {
  const std::vector<SeriesPoint> farZero =
      Points({"0", "1", "2", "3", "4", "6", "8", "10"}, {2058, 942, 384, 199, 87, 10, 1, 0}, std::vector<double>(8, 10));
  const AbsorptionResult a = FitAbsorption(farZero);
  ASSERT_TRUE(a.failure.empty()) << a.failure;
  EXPECT_TRUE(a.backgroundAtBound);
  // The bound keeps a thousandth of the curve at the farthest point: R0 * exp(-10 * mu) is
  // 0.0635381 there, and 0.999 of it with the sign turned is -0.0634746.
  ExpectClose(a.backgroundRate, -0.0634745557978, 1e-6, "B");
  // A parameter held on its bound is not estimated, so its deviation is exactly 0 and not merely
  // small.
  EXPECT_EQ(a.backgroundRateSd, 0.0);
  ExpectClose(a.mu, 0.808864593152, 1e-7, "mu");
  ExpectClose(a.muSd, 0.0156086581733, 1e-5, "mu sd");
  ExpectClose(a.initialRate, 206.960981923, 1e-7, "R0");
  ExpectClose(a.initialRateSd, 4.15088390718, 1e-5, "R0 sd");
  ExpectClose(a.quality.deviance, 7.66656563433, 1e-7, "deviance");
  // The background still counts as a parameter although it is held: 8 points less 3.
  EXPECT_EQ(a.quality.dof, 5u);
  ExpectClose(a.quality.pValue, 0.175594558522, 1e-6, "p");
  const SeriesKeyValues keys = SeriesFitKeys(a);
  ASSERT_FALSE(keys.empty());
  // The background key is added after p_value only when the bound was reached, so readers of the
  // usual keys find them in their usual places.
  EXPECT_EQ(keys.back().first, "background");
  EXPECT_EQ(keys.back().second, "-0.0634746, at its bound");

  const struct {
    const char* name;
    std::vector<SeriesPoint> points;
    bool atBound;
    double a, aSd, d0, d0Sd, b, bSd, deviance;
    std::size_t dof;
    double pValue;
  } distances[] = {
      {"a far point of 0 counts",
       Points({"1", "2", "3", "4", "6", "8", "12", "20", "30"}, {890, 319, 174, 91, 50, 27, 9, 3, 0},
              std::vector<double>(9, 10)),
       true, 207.516318945, 15.5945826267, 0.525499149991, 0.0695930417344, -0.222480624448, 0, 1.94403382339, 6,
       0.924773120153},
      {"no background, below 0 within the bound",
       Points({"2", "3", "4", "5", "6", "8", "10", "13", "16", "20"},
              {9632, 4854, 4488, 3007, 2918, 1698, 1647, 963, 1111, 722}, {20, 20, 30, 30, 40, 40, 60, 60, 100, 100}),
       false, 3064.83699134, 62.9664498056, 0.526536392379, 0.0329728764008, -0.135176314706, 0.285341577002,
       3.33623138389, 7, 0.85225507029},
  };
  // The first series stops at 0.999 of the curve at distance 30, where 207.516 / 30.5255^2 =
  // 0.2227. In the second the curve is still about 7.3 at distance 20, so -0.135 is far from the
  // bound and keeps its deviation.
  for (const auto& c : distances) {
    SCOPED_TRACE(c.name);
    const DistanceResult r = FitDistance(c.points, false);
    ASSERT_TRUE(r.failure.empty()) << r.failure;
    EXPECT_EQ(r.backgroundAtBound, c.atBound);
    ExpectClose(r.amplitude, c.a, 1e-6, "A");
    ExpectClose(r.amplitudeSd, c.aSd, 1e-5, "A sd");
    ExpectClose(r.d0, c.d0, 1e-6, "d0");
    ExpectClose(r.d0Sd, c.d0Sd, 1e-5, "d0 sd");
    ExpectClose(r.backgroundRate, c.b, 1e-5, "B");
    EXPECT_NEAR(r.backgroundRateSd, c.bSd, 1e-5 * c.bSd);
    ExpectClose(r.quality.deviance, c.deviance, 1e-7, "deviance");
    EXPECT_EQ(r.quality.dof, c.dof);
    ExpectClose(r.quality.pValue, c.pValue, 1e-6, "p");
    EXPECT_EQ(SeriesFitKeys(r).back().first, c.atBound ? "background" : "p_value");
  }
}

TEST(SeriesCurveFits, SayWhatIsWrongWithTheSeries) {
  // The rates double with each step, so there is no attenuation to fit although labels, units and
  // number of points are all in order.
  const std::vector<SeriesPoint> rising = Points({"0", "1", "2", "3", "4"}, {100, 200, 400, 800, 1600}, {10, 10, 10, 10, 10});
  EXPECT_NE(FitAbsorption(rising).failure.find("do not fall"), std::string::npos) << FitAbsorption(rising).failure;
  // The second case has four rows but only two different thicknesses; repeats add counts, not
  // points on the curve. The units are compared as text, so mm and cm in one series are refused
  // and not converted.
  const struct {
    std::vector<SeriesPoint> points;
    const char* failure;
  } cases[] = {
      {Points({"0", "1", "2"}, {100, 50, 25}, {10, 10, 10}), "too few points"},
      {Points({"0", "1", "1", "1"}, {100, 50, 51, 49}, {10, 10, 10, 10}), "too few points"},
      {Points({"0 mm", "1 mm", "2 cm", "3 mm"}, {100, 50, 25, 12}, {10, 10, 10, 10}), "mix units"},
      {Points({"0", "thin", "2", "3"}, {100, 50, 25, 12}, {10, 10, 10, 10}), "'thin'"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(FitAbsorption(c.points).failure.find(c.failure), std::string::npos) << FitAbsorption(c.points).failure;
  }
  // Label 0 is a valid thickness but not a valid distance, so the same kind of label passes in one
  // fit and fails in the other.
  const std::vector<SeriesPoint> atZero = Points({"0", "1", "2", "3", "4"}, {900, 200, 100, 60, 40}, {10, 10, 10, 10, 10});
  EXPECT_NE(FitDistance(atZero, false).failure.find("more than 0"), std::string::npos);
  // A free exponent makes four parameters, and four distances are not enough for them.
  EXPECT_NE(FitDistance(Points({"1", "2", "3", "4"}, {900, 200, 100, 60}, {1, 1, 1, 1}), true).failure.find("too few"),
            std::string::npos);
}

TEST(SeriesFitKeys, AreTheProbesKeysInItsOrder) {
  // Joins the key names with a space after each, the last included, so one comparison checks
  // names, order and number. The expected texts therefore end in a space.
  const auto keys = [](const SeriesKeyValues& values) {
    std::string text;
    for (const auto& kv : values) text += kv.first + " ";
    return text;
  };
  EXPECT_EQ(keys(SeriesFitKeys(FitAbsorption(kAbsorption))),
            "mu mu_sd half_value_layer half_value_layer_sd initial_rate background_rate deviance dof p_value ");
  EXPECT_EQ(keys(SeriesFitKeys(FitDistance(kDistance, false))), "d0 d0_sd exponent background_rate deviance dof p_value ");
  EXPECT_EQ(keys(SeriesFitKeys(FitDistance(kDistance, true))),
            "d0 d0_sd exponent exponent_sd background_rate deviance dof p_value ");
  const SeriesKeyValues dead = SeriesFitKeys(FitDeadTime({{"1", 16512, 60}, {"2", 14230, 60}, {"12", 27780, 60}}));
  ASSERT_EQ(keys(dead), "dead_time dead_time_sd deviance dof p_value ");
  // Index 3 is dof in the order just asserted, which is why that check has to stop the test when
  // it fails. The value is printed as a whole number.
  EXPECT_EQ(dead[3].second, "0");
}

TEST(ParseLabelValue, ReadsANumberAndItsUnit) {
  // Space around the number and before the unit is optional, and a missing unit gives an empty
  // one. A negative number parses as well: whether a value makes sense is left to the fit that
  // uses it.
  const struct {
    const char* label;
    bool ok;
    double value;
    const char* unit;
  } cases[] = {
      {"2.5 mm", true, 2.5, "mm"}, {"10cm", true, 10, "cm"}, {" 3 ", true, 3, ""}, {"0.2 g/cm2", true, 0.2, "g/cm2"},
      {"-1 mm", true, -1, "mm"},   {"mm", false, 0, ""},      {"", false, 0, ""},
  };
  for (const auto& c : cases) {
    double value = 0;
    std::string unit;
    EXPECT_EQ(ParseLabelValue(c.label, value, unit), c.ok) << c.label;
    // After a refusal value and unit have no defined meaning here, so they are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(value, c.value) << c.label;
    EXPECT_EQ(unit, c.unit) << c.label;
  }
}

}  // namespace
}  // namespace ct
