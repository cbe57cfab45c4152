#include "PlateauAnalysis.h"

#include <cmath>

#include <boost/math/distributions/chi_squared.hpp>

#include "DeviceSettings.h"

namespace ct {

PlateauStep MakePlateauStep(int voltage, uint64_t counts, uint64_t ticks) {
  return MakePlateauStepOfSeconds(voltage, counts, static_cast<double>(ticks) / kTicksPerSecond);
}

PlateauStep MakePlateauStepOfSeconds(int voltage, uint64_t counts, double seconds) {
  PlateauStep step;
  step.voltage = voltage;
  step.counts = counts;
  step.seconds = seconds;
  if (step.seconds > 0) {
    step.rate = static_cast<double>(counts) / step.seconds;
    step.rateSd = std::sqrt(static_cast<double>(counts)) / step.seconds;
  }
  return step;
}

PlateauLine FitPlateauLine(const std::vector<PlateauStep>& steps, std::size_t first, std::size_t last) {
  // Centred sums: rates of 10^5/s and voltages of 10^3 V would lose digits
  // in the raw normal equations.
  double sw = 0, meanV = 0, meanR = 0;
  for (std::size_t k = first; k <= last; ++k) {
    const double w = 1 / (steps[k].rateSd * steps[k].rateSd);
    sw += w;
    meanV += w * steps[k].voltage;
    meanR += w * steps[k].rate;
  }
  meanV /= sw;
  meanR /= sw;
  double sxx = 0, sxy = 0;
  for (std::size_t k = first; k <= last; ++k) {
    const double w = 1 / (steps[k].rateSd * steps[k].rateSd);
    const double dv = steps[k].voltage - meanV;
    sxx += w * dv * dv;
    sxy += w * dv * (steps[k].rate - meanR);
  }
  const double b = sxx > 0 ? sxy / sxx : 0;
  PlateauLine line;
  line.rate = meanR;
  line.slope = meanR > 0 ? 1e4 * b / meanR : 0;
  // The variance of b is 1 / sxx when the weights are the inverse variances.
  line.slopeSd = meanR > 0 && sxx > 0 ? 1e4 / std::sqrt(sxx) / meanR : 0;
  line.degrees = static_cast<int>(last - first) - 1;
  for (std::size_t k = first; k <= last; ++k) {
    const double residual = (steps[k].rate - meanR - b * (steps[k].voltage - meanV)) / steps[k].rateSd;
    line.chiSquare += residual * residual;
  }
  return line;
}

double PlateauChiSquareLimit(int degrees) {
  return boost::math::quantile(boost::math::complement(boost::math::chi_squared(degrees), kPlateauLineLevel));
}

bool OnOneFlatLine(const std::vector<PlateauStep>& steps, std::size_t first, std::size_t last, double maxSlope) {
  if (last < first + 2) return false;
  for (std::size_t k = first; k <= last; ++k) {
    // A step without counts has no rate to weigh: never part of a plateau.
    if (!(steps[k].rateSd > 0)) return false;
  }
  const PlateauLine line = FitPlateauLine(steps, first, last);
  return std::fabs(line.slope) <= maxSlope && line.chiSquare <= PlateauChiSquareLimit(line.degrees);
}

PlateauResult AnalysePlateau(const std::vector<PlateauStep>& steps, double maxSlope) {
  PlateauResult result;
  // Longest first, lowest first: the first run that holds is the answer.
  for (std::size_t length = steps.size(); length >= 3 && !result.found; --length) {
    for (std::size_t first = 0; first + length <= steps.size(); ++first) {
      if (OnOneFlatLine(steps, first, first + length - 1, maxSlope)) {
        result.found = true;
        result.first = first;
        result.last = first + length - 1;
        break;
      }
    }
  }
  if (!result.found) return result;
  result.start = steps[result.first].voltage;
  result.end = steps[result.last].voltage;
  const PlateauLine line = FitPlateauLine(steps, result.first, result.last);
  result.slope = line.slope;
  result.slopeSd = line.slopeSd;
  // A third of the way along, to the whole volt; (2 start + end) / 3 is
  // never halfway between two whole volts. Not snapped to a scan voltage:
  // at coarse steps that would turn a small shift of the end into a whole step.
  result.recommended = static_cast<int>(std::llround((2.0 * result.start + result.end) / 3.0));
  return result;
}

}  // namespace ct
