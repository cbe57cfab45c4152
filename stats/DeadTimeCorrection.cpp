#include "DeadTimeCorrection.h"

#include <cmath>

namespace ct {

CorrectedRate CorrectForDeadTime(double rate, double poissonRateSd, double deadTimeSeconds) {
  CorrectedRate c;
  const double live = 1 - rate * deadTimeSeconds;
  if (!(live > 0) || !std::isfinite(rate)) return c;
  c.ok = true;
  c.rate = rate / live;
  c.rateSd = poissonRateSd / live;
  return c;
}

std::vector<StatisticsRow> CorrectedRateRows(const CountStatistics& stats, double deadTimeSeconds) {
  const CorrectedRate c = CorrectForDeadTime(stats.rate, stats.rateSd, deadTimeSeconds);
  if (!c.ok) return {};
  return {{"corrected_rate", "Rate corrected for dead time (1/s)", FormatReal(c.rate)},
          {"corrected_rate_sd", "Its uncertainty (1/s)", FormatReal(c.rateSd)}};
}

}  // namespace ct
