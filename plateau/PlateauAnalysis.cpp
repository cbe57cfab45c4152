#include "PlateauAnalysis.h"

#include <cmath>
#include <cstdlib>

#include "DeviceSettings.h"

namespace ct {

PlateauStep MakePlateauStep(int voltage, uint64_t counts, uint64_t ticks) {
  PlateauStep step;
  step.voltage = voltage;
  step.counts = counts;
  step.seconds = static_cast<double>(ticks) / kTicksPerSecond;
  if (step.seconds > 0) {
    step.rate = static_cast<double>(counts) / step.seconds;
    step.rateSd = std::sqrt(static_cast<double>(counts)) / step.seconds;
  }
  return step;
}

bool FlatBetween(const PlateauStep& a, const PlateauStep& b, double maxSlope) {
  if (!(a.rate > 0) || a.seconds <= 0 || b.seconds <= 0) return false;
  const double allowed = (maxSlope / 100) * a.rate * (b.voltage - a.voltage) / 100;
  // sqrt(C(k) + C(k+1)) / t when both steps counted for the same time t.
  const double counting = 2 * std::sqrt(static_cast<double>(a.counts) / (a.seconds * a.seconds) +
                                        static_cast<double>(b.counts) / (b.seconds * b.seconds));
  return std::fabs(b.rate - a.rate) <= allowed + counting;
}

namespace {

// Least-squares slope of rate against voltage over steps[first..last], as
// 10^4 b / mean rate: percent per 100 V; `sd` gets its standard deviation
// from the rates' own, sqrt(sum dv^2 sd_k^2) / sxx on b (the mean rate's
// much smaller spread left out).
double SlopePercent(const std::vector<PlateauStep>& steps, std::size_t first, std::size_t last, double& sd) {
  const double n = static_cast<double>(last - first + 1);
  double meanV = 0, meanR = 0;
  for (std::size_t k = first; k <= last; ++k) {
    meanV += steps[k].voltage;
    meanR += steps[k].rate;
  }
  meanV /= n;
  meanR /= n;
  double sxy = 0, sxx = 0, variance = 0;
  for (std::size_t k = first; k <= last; ++k) {
    const double dv = steps[k].voltage - meanV;
    sxy += dv * (steps[k].rate - meanR);
    sxx += dv * dv;
    variance += dv * dv * steps[k].rateSd * steps[k].rateSd;
  }
  sd = 0;
  if (sxx <= 0 || meanR <= 0) return 0;
  sd = 1e4 * std::sqrt(variance) / sxx / meanR;
  return 1e4 * (sxy / sxx) / meanR;
}

}  // namespace

PlateauResult AnalysePlateau(const std::vector<PlateauStep>& steps, double maxSlope) {
  PlateauResult result;
  std::size_t bestFirst = 0, bestLength = 0;  // length in flat pairs
  std::size_t runFirst = 0, runLength = 0;
  for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
    if (FlatBetween(steps[k], steps[k + 1], maxSlope)) {
      if (runLength == 0) runFirst = k;
      ++runLength;
      if (runLength > bestLength) {  // strictly longer: the first of equal runs stays
        bestLength = runLength;
        bestFirst = runFirst;
      }
    } else {
      runLength = 0;
    }
  }
  if (bestLength < 2) return result;  // fewer than three voltages
  result.found = true;
  result.first = bestFirst;
  result.last = bestFirst + bestLength;
  result.start = steps[result.first].voltage;
  result.end = steps[result.last].voltage;
  result.slope = SlopePercent(steps, result.first, result.last, result.slopeSd);
  // Nearest to start + (end - start) / 3, compared in thirds of a volt so
  // that a tie is exact and goes to the lower voltage.
  const long long target3 = 2LL * result.start + result.end;
  long long bestDistance3 = -1;
  for (const PlateauStep& step : steps) {
    const long long distance3 = std::llabs(3LL * step.voltage - target3);
    if (bestDistance3 < 0 || distance3 < bestDistance3 ||
        (distance3 == bestDistance3 && step.voltage < result.recommended)) {
      bestDistance3 = distance3;
      result.recommended = step.voltage;
    }
  }
  return result;
}

}  // namespace ct
