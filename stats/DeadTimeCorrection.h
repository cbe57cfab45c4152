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

// The statistics window's rows beside the measured rate: dead_time (in
// microseconds), corrected_rate and corrected_rate_sd, as full-precision
// values (Copy, Save..., traces) or, with `display`, to the digits the
// uncertainty allows. All "" for a dead time of 0 (none set); the corrected
// ones "" too when the channel width is unknown, and kNotCorrectableText
// when m tau >= 1.
std::vector<StatisticsRow> DeadTimeRows(const CountStatistics& stats, double deadTimeSeconds, bool display);
extern const char* const kNotCorrectableText;  // "above what this dead time can count"

}  // namespace ct
