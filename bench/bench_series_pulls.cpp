// Honesty of the series fits' uncertainties: pulls (fitted - true) / sd over
// many seeded series counted on the simulated counter-timer itself, through
// the device link (sources= changes the source at each R, deadtime= the
// tube's dead time), for each model. An honest fit gives pulls of mean 0
// and spread 1; the table prints both with the share within 1 and 2 sd and
// how many fits failed.
//
//   ct_bench_series_pulls [SERIES] [SEED]      (default 500 series per model, seed 1)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CommandReports.h"
#include "DeviceLink.h"
#include "DeviceSettings.h"
#include "SeriesFit.h"
#include "SimulatedCounterTimer.h"

namespace {

struct Pulls {
  std::vector<double> values;
  int failed = 0;
  void Print(const char* name, double truth) const {
    double sum = 0, squares = 0;
    int one = 0, two = 0;
    for (double p : values) {
      sum += p;
      squares += p * p;
      if (std::abs(p) <= 1) ++one;
      if (std::abs(p) <= 2) ++two;
    }
    const double n = static_cast<double>(values.size());
    const double mean = n > 0 ? sum / n : 0;
    const double sd = n > 1 ? std::sqrt((squares - sum * sum / n) / (n - 1)) : 0;
    std::printf("%-44s %10.6g %6zu %6d %+8.3f %7.3f %6.1f%% %6.1f%%\n", name, truth, values.size(), failed, mean, sd,
                100 * one / std::max(n, 1.0), 100 * two / std::max(n, 1.0));
  }
};

// The counts of one point of `seconds` on slot 0: R, G in batches, S.
uint64_t CountPoint(ct::DeviceLink& link, double seconds) {
  const uint64_t ticks = static_cast<uint64_t>(std::llround(seconds * ct::kTicksPerSecond));
  link.BuildCommand(0, ct::kRunCommand);
  link.ExchangeReport(0);
  uint64_t taken = 0, counts = 0;
  uint16_t values[ct::kMaxTicksPerReply];
  while (taken < ticks) {
    link.BuildCommand(0, ct::kGetCountsCommand);
    link.ExchangeReport(0);
    const size_t n = link.DecodeReplyTicks(0, values);
    for (size_t i = 0; i < n && taken < ticks; ++i, ++taken) counts += values[i];
  }
  link.BuildCommand(0, ct::kStopCommand);
  link.ExchangeReport(0);
  return counts;
}

// One series: point i counts seconds[i] at source rate rates[i] (through
// sources=), with the simulator's other keys in `keys`.
std::vector<ct::SeriesPoint> CountSeries(const std::string& keys, unsigned long long seed,
                                         const std::vector<std::string>& labels, const std::vector<double>& rates,
                                         const std::vector<double>& seconds) {
  std::string sources;
  for (double r : rates) sources += (sources.empty() ? "" : ":") + std::to_string(r);
  ct::SimulatorOptions options;
  std::string error;
  if (!ct::ParseSimulatorOptions("1,batch=478,seed=" + std::to_string(seed) + ",sources=" + sources + "," + keys,
                                 options, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  ct::DeviceLink link(ct::MakeSimulatedBackend(options));
  link.FindDevices();
  link.settings[0].triggerMode = '0';
  std::vector<ct::SeriesPoint> points;
  for (size_t i = 0; i < labels.size(); ++i) points.push_back({labels[i], CountPoint(link, seconds[i]), seconds[i]});
  return points;
}

}  // namespace

int main(int argc, char** argv) {
  const int series = argc > 1 ? std::atoi(argv[1]) : 500;
  const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  std::printf("%d series per model, seed %llu\n", series, seed);
  std::printf("%-44s %10s %6s %6s %8s %7s %7s %7s\n", "pull of", "true", "fits", "failed", "mean", "sd", "|p|<=1",
              "|p|<=2");

  // Dead time: 9000/s and 7000/s sources over 4/s, tau = 250 us non-paralysable.
  {
    const double tau = 0.00025;
    Pulls pulls;
    for (int i = 0; i < series; ++i) {
      const auto points = CountSeries("deadtime=0.00025,background=4", seed * 1000003 + i, {"1", "12", "2", "b"},
                                      {9000, 16000, 7000, 0}, {10, 10, 10, 20});
      const ct::DeadTimeResult r = ct::FitDeadTime(points);
      if (!r.failure.empty()) {
        ++pulls.failed;
        continue;
      }
      pulls.values.push_back((r.deadTime - tau) / r.deadTimeSd);
    }
    pulls.Print("dead time (2 sources, 10 s each, b 20 s)", tau);
  }

  // Absorption: R0 = 3000/s, mu = 0.35/mm over 6/s, 10 s per point, counted
  // with tau = 100 us; fitted with the dead time given and without it.
  {
    const std::vector<double> x = {0, 1, 2, 3, 4, 6, 8, 10};
    std::vector<std::string> labels;
    std::vector<double> rates, seconds;
    for (double v : x) {
      labels.push_back(std::to_string(v) + " mm");
      rates.push_back(3000 * std::exp(-0.35 * v));
      seconds.push_back(10);
    }
    Pulls told, hvl, untold;
    for (int i = 0; i < series; ++i) {
      const auto points = CountSeries("deadtime=0.0001,background=6", seed * 2000003 + i, labels, rates, seconds);
      const ct::AbsorptionResult r = ct::FitAbsorption(points, 0.0001);
      if (!r.failure.empty()) {
        ++told.failed;
        ++hvl.failed;
      } else {
        told.values.push_back((r.mu - 0.35) / r.muSd);
        hvl.values.push_back((r.halfValueLayer - std::log(2.0) / 0.35) / r.halfValueLayerSd);
      }
      const ct::AbsorptionResult u = ct::FitAbsorption(points);
      if (!u.failure.empty()) {
        ++untold.failed;
      } else {
        untold.values.push_back((u.mu - 0.35) / u.muSd);
      }
    }
    told.Print("absorption mu (dead time given)", 0.35);
    hvl.Print("absorption half-value layer (dead time given)", std::log(2.0) / 0.35);
    untold.Print("absorption mu (dead time not given)", 0.35);
  }

  // Absorption without background, far points of next to no counts (the
  // last expects 0.07): R0 = 200/s, mu = 0.8/mm, 10 s per point; the fits
  // whose background is held on its bound are counted beside.
  {
    const std::vector<double> x = {0, 1, 2, 3, 4, 6, 8, 10};
    std::vector<std::string> labels;
    std::vector<double> rates, seconds;
    for (double v : x) {
      labels.push_back(std::to_string(v) + " mm");
      rates.push_back(200 * std::exp(-0.8 * v));
      seconds.push_back(10);
    }
    Pulls mu;
    int atBound = 0;
    for (int i = 0; i < series; ++i) {
      const auto points = CountSeries("background=0", seed * 4000003 + i, labels, rates, seconds);
      const ct::AbsorptionResult r = ct::FitAbsorption(points);
      if (!r.failure.empty()) {
        ++mu.failed;
        continue;
      }
      if (r.backgroundAtBound) ++atBound;
      mu.values.push_back((r.mu - 0.8) / r.muSd);
    }
    mu.Print("absorption mu (no background, far points ~0)", 0.8);
    std::printf("  background held on its bound in %d of %zu fits\n", atBound, mu.values.size());
  }

  // Distance: A = 40000/s cm^2, d0 = 0.6 cm over 3/s, 10 s per point.
  {
    const std::vector<double> d = {2, 3, 4, 5, 6, 8, 10, 14};
    std::vector<std::string> labels;
    std::vector<double> rates, seconds;
    for (double v : d) {
      labels.push_back(std::to_string(v) + " cm");
      rates.push_back(40000 / ((v + 0.6) * (v + 0.6)));
      seconds.push_back(10);
    }
    Pulls d0, freeD0, exponent;
    for (int i = 0; i < series; ++i) {
      const auto points = CountSeries("background=3", seed * 3000003 + i, labels, rates, seconds);
      const ct::DistanceResult r = ct::FitDistance(points, false);
      if (!r.failure.empty()) {
        ++d0.failed;
      } else {
        d0.values.push_back((r.d0 - 0.6) / r.d0Sd);
      }
      const ct::DistanceResult f = ct::FitDistance(points, true);
      if (!f.failure.empty()) {
        ++freeD0.failed;
        ++exponent.failed;
      } else {
        freeD0.values.push_back((f.d0 - 0.6) / f.d0Sd);
        exponent.values.push_back((f.exponent - 2) / f.exponentSd);
      }
    }
    d0.Print("distance d0 (exponent 2)", 0.6);
    freeD0.Print("distance d0 (exponent free)", 0.6);
    exponent.Print("distance exponent (free)", 2);
  }
  return 0;
}
