#include "Rounding.h"

#include <cmath>
#include <cstdio>

#include "CountStatistics.h"

namespace ct {

namespace {

// `x` with `decimals` places after the point; a negative count rounds to
// tens, hundreds... and prints no point. Never "-0".
std::string Fixed(double x, int decimals) {
  if (decimals < 0) {
    const double unit = std::pow(10.0, -decimals);
    x = std::round(x / unit) * unit;
    decimals = 0;
  }
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, x);
  std::string s = text;
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

}  // namespace

RoundedValue RoundToUncertainty(double value, double sd) {
  if (!std::isfinite(value) || !std::isfinite(sd) || sd <= 0) {
    return {FormatReal(value), std::isfinite(sd) && sd > 0 ? FormatReal(sd) : std::string()};
  }
  // Place of the second significant digit; 0.996 rounds up to 1.0, whose
  // second digit sits one place further left.
  int decimals = 1 - static_cast<int>(std::floor(std::log10(sd)));
  const double scale = std::pow(10.0, decimals);
  if (std::round(sd * scale) >= 100) --decimals;
  return {Fixed(value, decimals), Fixed(sd, decimals)};
}

std::string WithUncertainty(double value, double sd) {
  const RoundedValue r = RoundToUncertainty(value, sd);
  return r.uncertainty.empty() ? r.value : r.value + " \u00b1 " + r.uncertainty;
}

void RoundRows(std::vector<StatisticsRow>& rows, const std::string& key, const std::string& sdKey, double value,
               double sd) {
  const RoundedValue r = RoundToUncertainty(value, sd);
  for (StatisticsRow& row : rows) {
    if (row.key == key) row.value = WithUncertainty(value, sd);
    if (row.key == sdKey && !r.uncertainty.empty()) row.value = r.uncertainty;
  }
}

void RoundValueRow(std::vector<StatisticsRow>& rows, const std::string& key, double value, double sd) {
  for (StatisticsRow& row : rows) {
    if (row.key == key) row.value = RoundToUncertainty(value, sd).value;
  }
}

}  // namespace ct
