// Are the decay fit's uncertainties honest? Many seeded decays of the
// simulated counter-timer (batch mode, through the device link as the
// programs read it), folded into channels and fitted: the pulls
// (T_fit - T_true) / sd should have mean near 0 and spread near 1, and about
// 68 % of them should lie within 1. Prints the figures for a strong source
// with the background free and fixed, and for a weak one where most channels
// hold a few counts or none; beside them the mean half-life of a straight
// line through the logarithms of the counts (background subtracted, empty
// channels skipped), the spreadsheet way, to show its bias, and the mean
// deviance per degree of freedom with the share of p-values below 0.05
// (5 % for an exact chi-squared; channels of few counts push both up).
//
// Last, the time of one fit of long readings (the window refits on a worker
// thread, at most once a second).
//
//   ct_bench_decay_pulls [DECAYS]      (default 1000 per case)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DecayFit.h"
#include "DeviceLink.h"
#include "SimulatedCounterTimer.h"

namespace {

constexpr uint32_t kTicksPerChannel = 5;  // 1 ms channels
constexpr double kWidth = 0.001;

// One reading of `channels` channels from the simulator with `spec`.
std::vector<uint32_t> SimulatedReading(const std::string& spec, std::size_t channels) {
  ct::SimulatorOptions options;
  std::string error;
  if (!ct::ParseSimulatorOptions(spec, options, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  ct::DeviceLink link(ct::MakeSimulatedBackend(options));
  link.FindDevices();
  ct::DeviceSettings& s = link.settings[0];
  s.commandLetter = 'R';
  s.highVoltage = 500;
  s.discriminatorLevel = 1740;
  s.channelCount = 0;
  s.channelWidth = 10;
  s.unitLetter = 'm';
  s.triggerMode = '0';
  s.reserved1 = '0';
  s.reserved2 = '0';
  link.BuildCommand(0, 'R');
  link.ExchangeReport(0);
  std::vector<uint32_t> counts;
  uint32_t sum = 0, ticks = 0;
  uint16_t values[ct::kMaxTicksPerReply];
  while (counts.size() < channels) {
    link.BuildCommand(0, 'G');
    link.ExchangeReport(0);
    const std::size_t n = link.DecodeReplyTicks(0, values);
    for (std::size_t i = 0; i < n && counts.size() < channels; ++i) {
      sum += values[i];
      if (++ticks == kTicksPerChannel) {
        counts.push_back(sum);
        sum = 0;
        ticks = 0;
      }
    }
  }
  return counts;
}

// Least squares of ln(c - B w) against time over channels where that is positive.
double LogLineHalfLife(const std::vector<uint32_t>& counts, double background) {
  double n = 0, st = 0, sy = 0, stt = 0, sty = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double net = counts[i] - background * kWidth;
    if (net <= 0) continue;
    const double t = double(i) * kWidth, y = std::log(net);
    n += 1;
    st += t;
    sy += y;
    stt += t * t;
    sty += t * y;
  }
  const double slope = (n * sty - st * sy) / (n * stt - st * st);
  return -std::log(2.0) / slope;
}

struct Case {
  const char* name;
  double rate, halfLife, background;
  std::size_t channels;
  bool fixBackground;
};

void Run(const Case& c, int decays) {
  double sum = 0, sum2 = 0, within = 0, sdSum = 0, lineSum = 0, devianceRatio = 0, lowP = 0;
  int fitted = 0, failed = 0;
  for (int k = 0; k < decays; ++k) {
    char spec[160];
    std::snprintf(spec, sizeof spec, "1,batch=478,seed=%d,rate=%g,decay=%g,background=%g", 1000 + k, c.rate,
                  c.halfLife, c.background);
    const std::vector<uint32_t> counts = SimulatedReading(spec, c.channels);
    ct::DecayFitOptions options;
    options.widthSeconds = kWidth;
    if (c.fixBackground) options.fixedBackground = c.background;
    const ct::DecayFitResult r = ct::FitDecay(counts, options);
    if (!r.ok()) {
      ++failed;
      continue;
    }
    const double pull = (r.fit.halfLife - c.halfLife) / r.halfLifeSd;
    sum += pull;
    sum2 += pull * pull;
    within += std::fabs(pull) <= 1 ? 1 : 0;
    sdSum += r.halfLifeSd;
    lineSum += LogLineHalfLife(counts, c.background);
    devianceRatio += r.deviance / double(r.dof);
    lowP += r.pValue < 0.05 ? 1 : 0;
    ++fitted;
  }
  const double mean = sum / fitted;
  const double spread = std::sqrt((sum2 - fitted * mean * mean) / (fitted - 1));
  std::printf("%-34s fits=%d failed=%d pull_mean=%+.3f (+-%.3f) pull_sd=%.3f (+-%.3f) within_1sd=%.1f%% "
              "mean_sd=%.4g s true=%.4g s log_line_mean=%.4g s deviance_per_dof=%.3f p_below_0.05=%.1f%%\n",
              c.name, fitted, failed, mean, spread / std::sqrt(double(fitted)), spread,
              spread / std::sqrt(2.0 * (fitted - 1)), 100.0 * within / fitted, sdSum / fitted, c.halfLife,
              lineSum / fitted, devianceRatio / fitted, 100.0 * lowP / fitted);
}

}  // namespace

int main(int argc, char** argv) {
  const int decays = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (decays < 2) {
    std::fprintf(stderr, "usage: ct_bench_decay_pulls [DECAYS >= 2]\n");
    return 2;
  }
  const Case cases[] = {
      {"strong, background free", 20000, 0.1, 1000, 500, false},
      {"strong, background fixed", 20000, 0.1, 1000, 500, true},
      {"weak (few counts), background free", 3000, 0.1, 200, 600, false},
  };
  for (const Case& c : cases) Run(c, decays);
  for (std::size_t channels : {10000u, 100000u, 1000000u}) {
    // 1 ms channels, 50 counts at the start, half-life a tenth of the reading.
    char spec[160];
    std::snprintf(spec, sizeof spec, "1,batch=478,seed=1,rate=50000,decay=%g,background=5000",
                  double(channels) * kWidth / 10);
    const std::vector<uint32_t> counts = SimulatedReading(spec, channels);
    ct::DecayFitOptions fit;
    fit.widthSeconds = kWidth;
    const auto start = std::chrono::steady_clock::now();
    const ct::DecayFitResult r = ct::FitDecay(counts, fit);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fit of %zu channels: %.3f s (%s)\n", counts.size(), seconds,
                r.ok() ? "fitted" : ct::FailureText(r.failure).c_str());
  }
  return 0;
}
