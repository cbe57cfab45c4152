/*
 * Checks a scan's plan and derives its voltages and its counting time in ticks. CheckPlateauPlan()
 * returns the first objection as text for the user, or "" for a usable plan, and PlateauVoltages()
 * relies on it before it builds the list.
 */
#include "PlateauPlan.h"

#include <cmath>

#include "DeviceSettings.h"

namespace ct {

namespace {

// Counting times beyond a day per step are a typing error, and the tick
// count must stay an exact integer in a double.
constexpr double kMaxSeconds = 86400;

}  // namespace

std::string CheckPlateauPlan(const PlateauPlan& plan) {
  if (plan.from < 0 || plan.to < 0) return "voltages cannot be negative";
  if (plan.from > kMaxPlateauVoltage || plan.to > kMaxPlateauVoltage) {
    return "voltages go up to " + std::to_string(kMaxPlateauVoltage) + " V";
  }
  if (plan.from > plan.to) return "the first voltage (from) is above the last (to)";
  if (plan.step <= 0) return "the voltage step must be 1 V or more";
  // The step was checked above, so this cannot divide by zero. 300 to 1000 V by 200 V gives 700 /
  // 200 + 1 = 4 steps: 300, 500, 700 and 900 V, with 1000 V not reached.
  const long long steps = (static_cast<long long>(plan.to) - plan.from) / plan.step + 1;
  if (steps > static_cast<long long>(kMaxPlateauSteps)) {
    return "the scan has " + std::to_string(steps) + " steps; at most " +
           std::to_string(kMaxPlateauSteps) + " are allowed";
  }
  if (!(plan.seconds > 0) || plan.seconds > kMaxSeconds) {
    return "the counting time per step must be above 0 s and at most 86400 s";
  }
  // A time above 0 can still round to no tick at all, which only the converted value shows.
  if (PlateauTicks(plan) == 0) return "the counting time per step must be at least 0.0002 s";
  if (!(plan.settle >= 0) || plan.settle > kMaxSeconds) {
    return "the settle time must be 0 s or more and at most 86400 s";
  }
  if (!(plan.maxSlope >= 0) || !std::isfinite(plan.maxSlope)) {
    return "the largest slope must be 0 or more percent per 100 V";
  }
  return "";
}

std::vector<int> PlateauVoltages(const PlateauPlan& plan) {
  std::vector<int> voltages;
  if (!CheckPlateauPlan(plan).empty()) return voltages;
  for (int v = plan.from; v <= plan.to; v += plan.step) voltages.push_back(v);
  return voltages;
}

uint64_t PlateauTicks(const PlateauPlan& plan) {
  // Checked here too, since a caller may not have checked the plan; a NaN fails the first test and
  // never reaches llround.
  if (!(plan.seconds > 0) || plan.seconds > kMaxSeconds) return 0;
  return static_cast<uint64_t>(std::llround(plan.seconds * kTicksPerSecond));
}

}  // namespace ct
