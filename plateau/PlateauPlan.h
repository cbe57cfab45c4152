#pragma once
// The voltages and times of a plateau scan, as the user gives them.
#include <cstdint>
#include <string>
#include <vector>

#include "PlateauAnalysis.h"

namespace ct {

constexpr int kMaxPlateauVoltage = 9999;   // four digits, like the settings file
constexpr std::size_t kMaxPlateauSteps = 200;
constexpr double kDefaultSettleSeconds = 2;

struct PlateauPlan {
  int from = 0;              // volts
  int to = 0;
  int step = 0;
  double seconds = 0;        // counting time per step
  double settle = kDefaultSettleSeconds;  // wall-clock wait after each H
  double maxSlope = kDefaultMaxSlope;     // percent per 100 V
};

// "" when the plan can be run, else what is wrong with it, for the user.
std::string CheckPlateauPlan(const PlateauPlan& plan);

// from, from + step, ... up to and including `to`; empty for a plan that
// CheckPlateauPlan refuses.
std::vector<int> PlateauVoltages(const PlateauPlan& plan);

// The instrument ticks counted at each step: round(seconds x 5000).
uint64_t PlateauTicks(const PlateauPlan& plan);

}  // namespace ct
