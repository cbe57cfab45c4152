/*
 * Turns a measured rate and its Poisson spread into the corrected pair by dividing both by the
 * live fraction, then lays the result out as table rows. Both row builders go through
 * CorrectForDeadTime and check its ok flag before using the numbers.
 */
#include "DeadTimeCorrection.h"

#include <cmath>

#include "Rounding.h"

namespace ct {

CorrectedRate CorrectForDeadTime(double rate, double poissonRateSd, double deadTimeSeconds) {
  CorrectedRate c;
  // At 100000 counts/s and 2 µs, live is 0.8: the rate becomes 125000, and a spread of 100 becomes
  // 125.
  const double live = 1 - rate * deadTimeSeconds;
  // The negated test also turns away a NaN product, which live <= 0 would let through.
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

const char* const kNotCorrectableText = "above what this dead time can count";

std::vector<StatisticsRow> DeadTimeRows(const CountStatistics& stats, double deadTimeSeconds, bool display) {
  std::vector<StatisticsRow> rows = {{"dead_time", "Dead time (\u00b5s)", ""},
                                     {"corrected_rate", "Rate corrected for dead time (1/s)", ""},
                                     {"corrected_rate_sd", "Its uncertainty (1/s)", ""}};
  if (!(deadTimeSeconds > 0)) return rows;
  rows[0].value = FormatReal(deadTimeSeconds * 1e6);
  // A NaN rate fails both comparisons, so an unknown width leaves blanks instead of the
  // not-correctable text.
  if (!(stats.rate > 0) && !(stats.rateSd > 0)) return rows;  // no channel width, or nothing counted
  const CorrectedRate c = CorrectForDeadTime(stats.rate, stats.rateSd, deadTimeSeconds);
  if (!c.ok) {
    rows[1].value = kNotCorrectableText;
    return rows;
  }
  rows[1].value = FormatReal(c.rate);
  rows[2].value = FormatReal(c.rateSd);
  if (display) RoundRows(rows, "corrected_rate", "corrected_rate_sd", c.rate, c.rateSd);
  return rows;
}

}  // namespace ct
