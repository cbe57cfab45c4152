#pragma once
// How the windows show a measured value: no more digits than its
// uncertainty allows. The uncertainty keeps two significant digits and the
// value is rounded to the same decimal place ("19.97 ± 0.15"). Files, the
// clipboard and `ct_probe` keep full precision for scripts; this is for
// reading on screen only.
#include <string>
#include <vector>

namespace ct {

struct RoundedValue {
  std::string value;
  std::string uncertainty;  // "" when there is none to round to
};

// `value` rounded to the place of the second significant digit of `sd`.
// An uncertainty that is 0, negative or not finite, or a value that is not
// finite, leaves both as FormatReal prints them (%.6g), the uncertainty ""
// when it is not positive.
RoundedValue RoundToUncertainty(double value, double sd);

// "value ± uncertainty", or the value alone when there is no uncertainty.
std::string WithUncertainty(double value, double sd);

struct StatisticsRow;
// In `rows`, the row keyed `key` becomes WithUncertainty(value, sd) and the
// row keyed `sdKey` (if any) the rounded uncertainty.
void RoundRows(std::vector<StatisticsRow>& rows, const std::string& key, const std::string& sdKey, double value,
               double sd);
// The row keyed `key` becomes `value` alone, rounded to the place `sd` allows.
void RoundValueRow(std::vector<StatisticsRow>& rows, const std::string& key, double value, double sd);

}  // namespace ct
