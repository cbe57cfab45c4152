// Does the plateau analysis find the simulated tube's plateau in ordinary
// scans? Many scans of the simulator's detector model (discriminator level
// 1740, 350 to 900 V) at each step and counting time: each step's counts are
// drawn as Poisson numbers from DetectorModelRate times the counting time
// directly, not through the simulated HID link, which would give the same
// counts far more slowly. The tube's true plateau, where its local slope is
// at most 10 % per 100 V, runs from about 500 to 735 V. For each step and
// time it prints how often the plateau found starts between 450 and 530 V
// and ends between 690 and 800 V, how often it is shorter than 200 V or
// missing, the mean and standard deviation of its ends and of the
// recommended voltage, and beside it the spread the scan voltage nearest
// the recommendation would have.
//
//   ct_bench_plateau [SCANS] [SEED]      (default 2000 scans, seed 1)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "PlateauAnalysis.h"
#include "SimulatedCounterTimer.h"

namespace {

constexpr int kFrom = 350, kTo = 900, kLevel = 1740;
constexpr int kStartLow = 450, kStartHigh = 530, kEndLow = 690, kEndHigh = 800;

struct Spread {
  double sum = 0, sumSquares = 0;
  int n = 0;
  void Add(double x) {
    sum += x;
    sumSquares += x * x;
    ++n;
  }
  double Mean() const { return n > 0 ? sum / n : 0; }
  double Sd() const { return n > 1 ? std::sqrt(std::max(0.0, (sumSquares - sum * sum / n) / (n - 1))) : 0; }
};

// The scan voltage nearest the recommended one (the lower on a tie): shows
// how much a recommendation snapped to the scan's voltages would scatter.
int NearestScanVoltage(const std::vector<ct::PlateauStep>& steps, const ct::PlateauResult& r) {
  const int target3 = 2 * r.start + r.end;
  int best = steps.front().voltage;
  for (const ct::PlateauStep& s : steps) {
    if (std::abs(3 * s.voltage - target3) < std::abs(3 * best - target3)) best = s.voltage;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int scans = argc > 1 ? std::atoi(argv[1]) : 2000;
  const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  std::mt19937_64 random(seed);
  const int stepsV[] = {5, 10, 20, 25, 50};
  const int secondsList[] = {10, 30, 60};
  std::printf("%d scans each, %d to %d V, level %d, seed %llu; inside: start %d-%d V and end %d-%d V\n", scans,
              kFrom, kTo, kLevel, seed, kStartLow, kStartHigh, kEndLow, kEndHigh);
  std::printf("%6s %6s %8s %8s %7s %14s %14s %14s %11s\n", "step V", "sec", "inside%", "<200V%", "none%",
              "start mean/sd", "end mean/sd", "recomm mean/sd", "snapped sd");
  for (int stepV : stepsV) {
    for (int seconds : secondsList) {
      const uint64_t ticks = static_cast<uint64_t>(seconds) * 5000;
      int inside = 0, shortOnes = 0, none = 0;
      Spread start, end, recommended, nearestStep;
      std::vector<ct::PlateauStep> steps;
      for (int scan = 0; scan < scans; ++scan) {
        steps.clear();
        for (int v = kFrom; v <= kTo; v += stepV) {
          const double mean = ct::DetectorModelRate(static_cast<uint16_t>(v), kLevel) * seconds;
          const uint64_t counts = mean > 0 ? std::poisson_distribution<uint64_t>(mean)(random) : 0;
          steps.push_back(ct::MakePlateauStep(v, counts, ticks));
        }
        const ct::PlateauResult r = ct::AnalysePlateau(steps);
        if (!r.found) {
          ++none;
          continue;
        }
        if (r.start >= kStartLow && r.start <= kStartHigh && r.end >= kEndLow && r.end <= kEndHigh) ++inside;
        if (r.end - r.start < 200) ++shortOnes;
        start.Add(r.start);
        end.Add(r.end);
        recommended.Add(r.recommended);
        nearestStep.Add(NearestScanVoltage(steps, r));
      }
      std::printf("%6d %6d %8.1f %8.1f %7.1f %7.1f/%5.1f %7.1f/%5.1f %7.1f/%5.1f %11.1f\n", stepV, seconds,
                  100.0 * inside / scans, 100.0 * shortOnes / scans, 100.0 * none / scans, start.Mean(), start.Sd(),
                  end.Mean(), end.Sd(), recommended.Mean(), recommended.Sd(), nearestStep.Sd());
      std::fflush(stdout);
    }
  }
  return 0;
}
