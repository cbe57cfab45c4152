// The statistics window's rows for the rate corrected for a dead time,
// against n = m/(1 - m tau) and sd(n) = sd(m)/(1 - m tau) worked out by hand
// in the comments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeadTimeCorrection.h"

namespace ct {
namespace {

std::vector<std::string> Values(const CountStatistics& stats, double tau, bool display) {
  std::vector<std::string> values;
  for (const StatisticsRow& row : DeadTimeRows(stats, tau, display)) values.push_back(row.value);
  return values;
}

TEST(DeadTimeRows, AreEmptyWithoutADeadTimeAndCorrectTheRateWithIt) {
  CountStatistics stats;
  stats.rate = 1000;
  stats.rateSd = 10;
  EXPECT_EQ(Values(stats, 0, true), (std::vector<std::string>{"", "", ""}));
  // m tau = 0.1: n = 1000/0.9 = 1111.11..., sd = 10/0.9 = 11.11...
  EXPECT_EQ(Values(stats, 1e-4, false), (std::vector<std::string>{"100", "1111.11", "11.1111"}));
  EXPECT_EQ(Values(stats, 1e-4, true), (std::vector<std::string>{"100", "1111 \u00b1 11", "11"}));
  // m tau = 1: no true rate gives this one.
  EXPECT_EQ(Values(stats, 1e-3, true), (std::vector<std::string>{"1000", kNotCorrectableText, ""}));
  // No channel width: no rate to correct, the dead time still shown.
  EXPECT_EQ(Values(CountStatistics(), 2e-4, true), (std::vector<std::string>{"200", "", ""}));
}

}  // namespace
}  // namespace ct
