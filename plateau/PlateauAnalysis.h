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
// The same from a counting time in seconds (a file's column).
PlateauStep MakePlateauStepOfSeconds(int voltage, uint64_t counts, double seconds);

constexpr double kDefaultMaxSlope = 10;  // percent per 100 V
// The level of the straight-line test: a truly straight stretch fails it in
// 0.1 % of scans. The search tries many runs, and at 1 % an unlucky run
// near the ends cut a plateau short of its last coarse step too often.
constexpr double kPlateauLineLevel = 0.001;

struct PlateauResult {
  bool found = false;      // false: "no plateau", none of the rest holds
  std::size_t first = 0;   // index of the knee's step
  std::size_t last = 0;    // index of the plateau's last step
  int start = 0;           // the knee, volts
  int end = 0;
  double slope = 0;        // percent per 100 V, of the weighted least-squares line over the plateau
  double slopeSd = 0;      // its standard deviation from the steps' counting spread
  int recommended = 0;     // a third of the way along it from the knee, whole volts
};

// The straight line through steps[first..last] by weighted least squares,
// each rate weighted by 1 / rateSd^2 (its Poisson variance).
struct PlateauLine {
  double rate = 0;       // the line at the weighted mean voltage (the weighted mean rate)
  double slope = 0;      // percent per 100 V: 10^4 x (rise per volt) / rate
  double slopeSd = 0;    // its standard deviation (the rate's much smaller spread left out)
  double chiSquare = 0;  // sum of the squared residuals over their variances
  int degrees = 0;       // steps - 2
};
// Needs at least three steps, each with counts.
PlateauLine FitPlateauLine(const std::vector<PlateauStep>& steps, std::size_t first, std::size_t last);

// The chi-squared value that `degrees` degrees of freedom exceed with
// probability kPlateauLineLevel.
double PlateauChiSquareLimit(int degrees);

// True when steps[first..last] (at least three, each with counts) lie on one
// straight line as far as counting statistics can tell (its chi-squared
// within PlateauChiSquareLimit) and that line's slope is within `maxSlope`
// percent per 100 V either way.
bool OnOneFlatLine(const std::vector<PlateauStep>& steps, std::size_t first, std::size_t last, double maxSlope);

// The plateau of steps ordered by voltage: the longest run of consecutive
// steps OnOneFlatLine (the lowest of equally long runs). More steps or longer
// counting only make the test sharper; the run is not broken by one pair of
// steps that happens to differ.
PlateauResult AnalysePlateau(const std::vector<PlateauStep>& steps, double maxSlope = kDefaultMaxSlope);

}  // namespace ct
