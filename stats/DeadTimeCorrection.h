#pragma once
// The true count rate behind a measured one, for a non-paralysable counter
// of dead time tau: n = m / (1 - m tau). Its uncertainty from the measured
// rate's Poisson one, sd(n) = sd(m) / (1 - m tau): the derivative
// 1/(1 - m tau)^2 times the counter's own, smaller, spread (its counts vary
// less than Poisson's by (1 - m tau)^2, as a renewal process's do).
#include <string>
#include <vector>

#include "CountStatistics.h"

namespace ct {

struct CorrectedRate {
  bool ok = false;  // false: m tau >= 1, a rate this counter cannot measure
  double rate = 0;
  double rateSd = 0;
};
CorrectedRate CorrectForDeadTime(double rate, double poissonRateSd, double deadTimeSeconds);

// corrected_rate and corrected_rate_sd ("%.6g"), for `ct_probe stats`; none
// when the rate cannot be corrected.
std::vector<StatisticsRow> CorrectedRateRows(const CountStatistics& stats, double deadTimeSeconds);

}  // namespace ct
