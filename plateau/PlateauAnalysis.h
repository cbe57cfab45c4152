#pragma once
// What a plateau scan measured at one voltage, and where the plateau lies in
// the steps of one instrument.
#include <cstdint>
#include <vector>

namespace ct {

struct PlateauStep {
  int voltage = 0;         // volts
  uint64_t counts = 0;
  double seconds = 0;      // counting time
  double rate = 0;         // counts / seconds
  double rateSd = 0;       // sqrt(counts) / seconds, Poisson
};

// A step from its counts and its counting time in instrument ticks.
PlateauStep MakePlateauStep(int voltage, uint64_t counts, uint64_t ticks);

constexpr double kDefaultMaxSlope = 10;  // percent per 100 V

struct PlateauResult {
  bool found = false;      // false: "no plateau", none of the rest holds
  std::size_t first = 0;   // index of the knee's step
  std::size_t last = 0;    // index of the plateau's last step
  int start = 0;           // the knee, volts
  int end = 0;
  double slope = 0;        // percent per 100 V, of the least-squares line over the plateau
  double slopeSd = 0;      // its standard deviation from the steps' counting spread
  int recommended = 0;     // the scan voltage nearest a third of the way along it
};

// True when the rate from step a to the next step b changes no more than a
// slope of `maxSlope` percent per 100 V plus twice the standard deviation
// of the difference that counting alone gives; a step with no rate is
// never flat.
bool FlatBetween(const PlateauStep& a, const PlateauStep& b, double maxSlope);

// The plateau of steps ordered by voltage: the longest run of consecutive
// flat steps over at least three voltages (the first of equally long runs).
PlateauResult AnalysePlateau(const std::vector<PlateauStep>& steps, double maxSlope = kDefaultMaxSlope);

}  // namespace ct
