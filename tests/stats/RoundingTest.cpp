// Values rounded to their uncertainty, as the windows show them. Each
// expectation is worked out by hand in its comment: the uncertainty keeps
// two significant digits, the value is rounded to the same decimal place.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CountStatistics.h"
#include "Rounding.h"

namespace ct {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Rounding, ValueToTheSecondDigitOfItsUncertainty) {
  struct Case {
    double value, sd;
    const char* wantValue;
    const char* wantSd;
  };
  const Case cases[] = {
      {19.9734, 0.1527, "19.97", "0.15"},          // 0.1527 -> 0.15: two decimals
      {1234.567, 3.456, "1234.6", "3.5"},          // 3.456 -> 3.5: one decimal
      {4.2137, 1.318, "4.2", "1.3"},               // 1.318 -> 1.3
      {0.012347, 0.000987, "0.01235", "0.00099"},  // 9.87e-4 -> 9.9e-4: five decimals
      {123.456, 0.996, "123.5", "1.0"},            // 0.996 rounds up to 1.0: one decimal, not two
      {123.456, 9.96, "123", "10"},                // 9.96 -> 10: none
      {123456.7, 1530, "123500", "1500"},          // 1530 -> 1500: to hundreds
      {-2.3456, 0.0123, "-2.346", "0.012"},        // three decimals, sign kept
      {-0.004, 0.15, "0.00", "0.15"},              // rounds to zero: no "-0.00"
      {0.1, 0.1, "0.10", "0.10"},                  // an uncertainty on a power of ten
      {5.5, 0, "5.5", ""},                         // no uncertainty: %.6g
      {3.14159265, kNaN, "3.14159", ""},           // none defined: %.6g
      {kNaN, 0.5, "nan", "0.5"},                   // no value: both as printed in full
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " +- " + std::to_string(c.sd));
    const RoundedValue r = RoundToUncertainty(c.value, c.sd);
    EXPECT_EQ(r.value, c.wantValue);
    EXPECT_EQ(r.uncertainty, c.wantSd);
  }
  EXPECT_EQ(WithUncertainty(19.9734, 0.1527), "19.97 \u00b1 0.15");
  EXPECT_EQ(WithUncertainty(5.5, 0), "5.5");
}

std::string Value(const std::vector<StatisticsRow>& rows, const std::string& key) {
  for (const StatisticsRow& row : rows) {
    if (row.key == key) return row.value;
  }
  return "<missing>";
}

TEST(Rounding, StatisticsAsTheWindowShowsThem) {
  // 10, 12, 14 in channels of 0.5 s: mean 12, sd 2 (squares 8 over 2),
  // standard error 2/sqrt(3) = 1.155 -> 1.2; sd's own spread 2/sqrt(4) = 1.0;
  // Poisson sd sqrt(12) = 3.4641 with 1.155/(2*3.4641) = 0.167 -> 0.17;
  // ratio 2/3.4641 = 0.57735 with 0.57735/2 = 0.289 -> 0.29; rate 36/1.5 s = 24
  // with sqrt(36)/1.5 = 4.0.
  CountAccumulator series;
  for (uint32_t count : {10u, 12u, 14u}) series.Add(count);
  const CountStatistics stats = Summarize(series, 0.5);
  const std::vector<StatisticsRow> shown = StatisticsDisplayTable(stats, true);
  EXPECT_EQ(Value(shown, "mean"), "12.0 \u00b1 1.2");
  EXPECT_EQ(Value(shown, "sd"), "2.0");
  EXPECT_EQ(Value(shown, "poisson_sd"), "3.46");
  EXPECT_EQ(Value(shown, "sd_ratio"), "0.58");
  EXPECT_EQ(Value(shown, "rate"), "24.0 \u00b1 4.0");
  EXPECT_EQ(Value(shown, "rate_sd"), "4.0");
  // The rest, and everything a script reads, keeps full precision.
  EXPECT_EQ(Value(shown, "total"), "36");
  EXPECT_EQ(Value(StatisticsTable(stats, true), "poisson_sd"), "3.4641");
}

}  // namespace
}  // namespace ct
