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
// (5 % for an exact chi-squared); the goodness of fit takes the channels in
// runs that expect 5 counts or more (more for long readings), so channels
// of a count or less do not push the p-values to 1.
// Then the ordinary cases: no background with 5, 12 and 24 half-lives of
// channels (the best free background then lies below 0 about half the
// time, shown as below_0, and on its limit where the last channel would
// expect no counts, shown as at_bound; a failed fit is named on standard
// error), a background of 0.02/s, a strong start on a tube with a dead time
// of 200 us (fitted with it; beside it the pulls and mean half-life of the
// fit without it), and readings of 10^6 channels that the
// fit groups; for the first of those (GROUPED_CHECKS, default 50) the
// fit of every channel on its own is run too, and the largest difference of
// the two half-lives in standard deviations is printed. A reading of 2e6
// channels of 1 ms expecting a count or less (at most 200 of them, each
// costs a fifth of a second to draw) shows the same for long short-channel
// readings: p_below_0.05 should lie between 1 % and 10 %.
//
// Last of the cases: no background on 50,000 channels of 10 ms with a
// half-life of 5 s, a tail of some 45,000 empty channels.
//
// Beside each pull: the mean fitted half-life (fit_mean, against true),
// and on the short readings the pull a profile-likelihood interval would
// give (lr_pull: the signed root of the deviance's rise from the optimum to
// the true half-life, rate and background at their best there; 600 channels
// or fewer, where the background stays off its limit). Where the
// counts are few the likelihood in T is skewed, and the symmetric
// uncertainty's pull has a mean of about -0.8 / sqrt(N) with N = (T / sd)^2,
// while lr_pull stays centred. On every case the pull of asymmetric errors
// (interval_pull): the fit's own profile-likelihood interval of the
// half-life (half_life_lower, half_life_upper) taken on the side the truth
// lies, (T_fit - T) / (T_fit - T_lower) for a fit above the truth and
// (T_fit - T) / (T_upper - T_fit) below it, with the share within 1: the
// honesty of the interval a student quotes. On the short readings with the
// background off its limit, the fit's interval ends against this file's
// own profile (interval_vs_own_profile_max, in sd).
//
// Last, the time of one fit of long readings (the window refits on a worker
// thread, at most once a second).
//
//   ct_bench_decay_pulls [DECAYS [GROUPED_CHECKS [NAME]]]   (default 1000 per case, 50; NAME: only
//                                                            the cases whose name holds it)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DecayFit.h"
#include "DeviceLink.h"
#include "SimulatedCounterTimer.h"

namespace {

constexpr uint32_t kTicksPerChannel = 5;  // 1 ms channels
constexpr double kWidth = 0.001;

// One reading of `channels` channels from the simulator with options `simulate`.
std::vector<uint32_t> SimulatedReading(const std::string& simulate, std::size_t channels,
                                       uint32_t ticksPerChannel = kTicksPerChannel) {
  ct::SimulatorOptions options;
  std::string error;
  if (!ct::ParseSimulatorOptions(simulate, options, error)) {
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
      if (++ticks == ticksPerChannel) {
        counts.push_back(sum);
        sum = 0;
        ticks = 0;
      }
    }
  }
  return counts;
}

// Least squares of ln(c - B w) against time over channels where that is positive.
double LogLineHalfLife(const std::vector<uint32_t>& counts, double background, double width) {
  double n = 0, st = 0, sy = 0, stt = 0, sty = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double net = counts[i] - background * width;
    if (net <= 0) continue;
    const double t = double(i) * width, y = std::log(net);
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
  bool drawn = false;  // counts drawn from the model here, not read from the simulator (long readings)
  double deadTime = 0;  // the simulated tube's (non-paralysable), and the fit's
  uint32_t ticksPerChannel = kTicksPerChannel;  // the channel width, in 0.2 ms ticks
  double Width() const { return ticksPerChannel / 5000.0; }
};

// Seeded Poisson draws of the model's channels: a reading of 10^6 channels
// through the simulated device link takes seconds, a thousand of them too long.
std::vector<uint32_t> DrawnReading(const Case& c, int seed) {
  std::mt19937_64 random{uint64_t(seed)};
  const ct::DecayParameters truth{c.rate, c.halfLife, c.background};
  std::vector<uint32_t> counts(c.channels);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    counts[i] = std::poisson_distribution<uint32_t>(ct::ExpectedCounts(truth, double(i), c.Width()))(random);
  }
  return counts;
}

// The least deviance at half-life `halfLife` over the rate (and the
// background when free), from (a, b): Newton on the deviance's own
// curvature, each step halved until the deviance falls with every
// expectation positive. Against the fit's optimum it gives the signed root
// of the likelihood ratio, sign(T_fit - T) sqrt(D(T) - D(T_fit)): the pull
// that a profile-likelihood interval would give, for beside the pull of the
// fit's symmetric uncertainty.
double ProfileDeviance(const std::vector<uint32_t>& counts, double width, double halfLife, double a, double b,
                       bool freeBackground) {
  std::vector<double> shape(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) shape[i] = ct::ExpectedCounts({1, halfLife, 0}, double(i), width);
  const auto deviance = [&](double a, double b) {
    double d = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const double mu = a * shape[i] + b * width, c = counts[i];
      if (!(mu > 0)) return HUGE_VAL;
      d += c > 0 ? 2 * (mu - c + c * std::log(c / mu)) : 2 * mu;
    }
    return d;
  };
  double d = deviance(a, b);
  if (!(d < HUGE_VAL)) {
    b = std::max(b, 0.0);  // the fit's background below 0 may not hold at another half-life
    d = deviance(a, b);
  }
  for (int step = 0; step < 200; ++step) {
    double ga = 0, gb = 0, haa = 0, hab = 0, hbb = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const double mu = a * shape[i] + b * width, c = counts[i];
      ga += 2 * (1 - c / mu) * shape[i];
      gb += 2 * (1 - c / mu) * width;
      haa += 2 * c * shape[i] * shape[i] / (mu * mu);
      hab += 2 * c * shape[i] * width / (mu * mu);
      hbb += 2 * c * width * width / (mu * mu);
    }
    double da = -ga / haa, db = 0;
    const double det = haa * hbb - hab * hab;
    if (freeBackground && det > 0) {
      da = -(hbb * ga - hab * gb) / det;
      db = -(haa * gb - hab * ga) / det;
    }
    double f = 1, trial = HUGE_VAL;
    for (; f > 1e-12; f /= 2) {
      trial = deviance(a + f * da, b + f * db);
      if (trial <= d) break;
    }
    if (!(trial <= d)) break;
    a += f * da;
    b += f * db;
    const double fell = d - trial;
    d = trial;
    if (fell < 1e-12) break;
  }
  return d;
}

// One end of the profile-likelihood interval of the half-life: where the
// profiled deviance has risen by 1 from `least` (its value at the fit),
// on the side `direction` (+1 above, -1 below), by bisection after steps of
// the fit's uncertainty that double until the rise passes 1.
double IntervalEnd(const std::vector<uint32_t>& counts, double width, const ct::DecayFitResult& r,
                   bool freeBackground, double least, int direction) {
  const auto rise = [&](double halfLife) {
    return ProfileDeviance(counts, width, halfLife, r.fit.initialRate, r.fit.backgroundRate, freeBackground) - least;
  };
  double inner = r.fit.halfLife, step = r.halfLifeSd, outer = inner + direction * step;
  for (int k = 0; k < 60; ++k) {
    if (direction < 0 && outer <= 0) outer = inner / 2;
    if (rise(outer) >= 1) break;
    inner = outer;
    step *= 2;
    outer = inner + direction * step;
  }
  for (int k = 0; k < 40; ++k) {
    const double middle = (inner + outer) / 2;
    (rise(middle) < 1 ? inner : outer) = middle;
  }
  return (inner + outer) / 2;
}

const char* only = nullptr;  // run only the cases whose name holds this

void Run(const Case& c, int decays, int groupedChecks = 0) {
  if (only && !std::strstr(c.name, only)) return;
  double sum = 0, sum2 = 0, within = 0, sdSum = 0, lineSum = 0, devianceRatio = 0, lowP = 0;
  double fitSum = 0, fitSum2 = 0, ratioSum = 0, ratioSum2 = 0, sidedSum = 0, sidedSum2 = 0, sidedWithin = 0;
  // The profile-likelihood pull: on the short readings whose background
  // stays off its limit only (ProfileDeviance keeps no limit of its own, and
  // on long readings it costs too much).
  const bool ratio = c.channels <= 600 && c.deadTime == 0;  // ProfileDeviance has no dead time
  int fitted = 0, failed = 0, atBound = 0, belowZero = 0, compared = 0, intervalCompared = 0;
  double intervalGap = 0;
  std::size_t group = 0;
  double groupedGap = 0;
  double withoutSum = 0;  // with a dead time: the fit that leaves it out
  std::vector<double> withoutHalfLives;
  int withoutFitted = 0;
  for (int k = 0; k < decays; ++k) {
    char simulate[160];
    std::snprintf(simulate, sizeof simulate, "1,batch=478,seed=%d,rate=%g,decay=%g,background=%g", 1000 + k,
                  c.rate, c.halfLife, c.background);
    if (c.deadTime > 0) {
      std::snprintf(simulate + std::strlen(simulate), sizeof simulate - std::strlen(simulate), ",deadtime=%g",
                    c.deadTime);
    }
    const std::vector<uint32_t> counts =
        c.drawn ? DrawnReading(c, 1000 + k) : SimulatedReading(simulate, c.channels, c.ticksPerChannel);
    const double width = c.Width();
    ct::DecayFitOptions options;
    options.widthSeconds = width;
    if (c.fixBackground) options.fixedBackground = c.background;
    if (c.deadTime > 0) {
      const ct::DecayFitResult without = ct::FitDecay(counts, options);
      if (without.ok()) {
        withoutSum += (without.fit.halfLife - c.halfLife) / without.halfLifeSd;
        withoutHalfLives.push_back(without.fit.halfLife);
        ++withoutFitted;
      }
    }
    options.deadTime = c.deadTime;
    const ct::DecayFitResult r = ct::FitDecay(counts, options);
    if (!r.ok()) {
      std::fprintf(stderr, "%s: decay %d (seed %d) failed: %s\n", c.name, k, 1000 + k,
                   ct::FailureText(r.failure).c_str());
      ++failed;
      continue;
    }
    atBound += r.backgroundAtBound ? 1 : 0;
    belowZero += r.fit.backgroundRate < 0 ? 1 : 0;
    group = std::max(group, r.group);
    if (k < groupedChecks) {
      options.groupLongReadings = false;
      const ct::DecayFitResult single = ct::FitDecay(counts, options);
      if (single.ok()) {
        groupedGap = std::max(groupedGap, std::fabs(r.fit.halfLife - single.fit.halfLife) / single.halfLifeSd);
        ++compared;
      }
    }
    const double pull = (r.fit.halfLife - c.halfLife) / r.halfLifeSd;
    sum += pull;
    sum2 += pull * pull;
    within += std::fabs(pull) <= 1 ? 1 : 0;
    sdSum += r.halfLifeSd;
    fitSum += r.fit.halfLife;
    fitSum2 += r.fit.halfLife * r.fit.halfLife;
    // The pull of asymmetric errors: the distance to the truth in units of
    // the half of the fit's own interval on the truth's side.
    {
      const double end = c.halfLife > r.fit.halfLife ? r.halfLifeUpper : r.halfLifeLower;
      const double sided = (r.fit.halfLife - c.halfLife) / std::fabs(end - r.fit.halfLife);
      sidedSum += sided;
      sidedSum2 += sided * sided;
      sidedWithin += std::fabs(sided) <= 1 ? 1 : 0;
    }
    if (ratio) {
      const double rise = ProfileDeviance(counts, width, c.halfLife, r.fit.initialRate, r.fit.backgroundRate,
                                          !c.fixBackground) -
                         ProfileDeviance(counts, width, r.fit.halfLife, r.fit.initialRate, r.fit.backgroundRate,
                                         !c.fixBackground);
      const double root = (r.fit.halfLife > c.halfLife ? 1 : -1) * std::sqrt(std::max(rise, 0.0));
      ratioSum += root;
      ratioSum2 += root * root;
      // The fit's interval against this file's own profile (its own Newton
      // steps, no bound: off the bound the two must agree).
      if (!r.backgroundAtBound) {
        const double least = ProfileDeviance(counts, width, r.fit.halfLife, r.fit.initialRate, r.fit.backgroundRate,
                                             !c.fixBackground);
        for (int side : {-1, 1}) {
          const double end = IntervalEnd(counts, width, r, !c.fixBackground, least, side);
          const double own = side > 0 ? r.halfLifeUpper : r.halfLifeLower;
          if (std::isfinite(end) && std::isfinite(own)) {
            intervalGap = std::max(intervalGap, std::fabs(own - end) / r.halfLifeSd);
            ++intervalCompared;
          }
        }
      }
    }
    lineSum += LogLineHalfLife(counts, c.background, width);
    devianceRatio += r.deviance / double(r.dof);
    lowP += r.pValue < 0.05 ? 1 : 0;
    ++fitted;
  }
  const double mean = sum / fitted;
  const double spread = std::sqrt((sum2 - fitted * mean * mean) / (fitted - 1));
  const double fitMean = fitSum / fitted;
  const double fitSpread = std::sqrt((fitSum2 - fitted * fitMean * fitMean) / (fitted - 1));
  std::printf("%-40s fits=%d failed=%d pull_mean=%+.3f (+-%.3f) pull_sd=%.3f (+-%.3f) within_1sd=%.1f%% "
              "mean_sd=%.4g s true=%.4g s log_line_mean=%.4g s deviance_per_dof=%.3f p_below_0.05=%.1f%% "
              "below_0=%.1f%% at_bound=%.1f%% group=%zu fit_mean=%.5g (+-%.2g) s",
              c.name, fitted, failed, mean, spread / std::sqrt(double(fitted)), spread,
              spread / std::sqrt(2.0 * (fitted - 1)), 100.0 * within / fitted, sdSum / fitted, c.halfLife,
              lineSum / fitted, devianceRatio / fitted, 100.0 * lowP / fitted, 100.0 * belowZero / fitted,
              100.0 * atBound / fitted, group, fitMean, fitSpread / std::sqrt(double(fitted)));
  if (ratio) {
    const double ratioMean = ratioSum / fitted;
    const double ratioSpread = std::sqrt((ratioSum2 - fitted * ratioMean * ratioMean) / (fitted - 1));
    std::printf(" lr_pull_mean=%+.3f (+-%.3f) lr_pull_sd=%.3f", ratioMean, ratioSpread / std::sqrt(double(fitted)),
                ratioSpread);
    std::printf(" interval_vs_own_profile_max=%.2g sd (%d ends)", intervalGap, intervalCompared);
  }
  const double sidedMean = sidedSum / fitted;
  const double sidedSpread = std::sqrt((sidedSum2 - fitted * sidedMean * sidedMean) / (fitted - 1));
  std::printf(" interval_pull_mean=%+.3f (+-%.3f) interval_pull_sd=%.3f interval_within_1=%.1f%%", sidedMean,
              sidedSpread / std::sqrt(double(fitted)), sidedSpread, 100.0 * sidedWithin / fitted);
  if (compared > 0) std::printf(" grouped_vs_single_max=%.4f sd (%d readings)", groupedGap, compared);
  if (withoutFitted > 0) {
    std::nth_element(withoutHalfLives.begin(), withoutHalfLives.begin() + withoutHalfLives.size() / 2,
                     withoutHalfLives.end());
    std::printf(" without_dead_time: fits=%d pull_mean=%+.3f median_half_life=%.4g s", withoutFitted,
                withoutSum / withoutFitted, withoutHalfLives[withoutHalfLives.size() / 2]);
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int decays = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int groupedChecks = argc > 2 ? std::atoi(argv[2]) : 50;
  if (argc > 3) only = argv[3];
  if (decays < 2 || groupedChecks < 0) {
    std::fprintf(stderr, "usage: ct_bench_decay_pulls [DECAYS >= 2 [GROUPED_CHECKS]]\n");
    return 2;
  }
  const Case cases[] = {
      {"strong, background free", 20000, 0.1, 1000, 500, false},
      {"strong, background fixed", 20000, 0.1, 1000, 500, true},
      {"weak (few counts), background free", 3000, 0.1, 200, 600, false},
  };
  for (const Case& c : cases) Run(c, decays);
  // 20 counts at the start of a 1 ms channel, half-life 100 channels.
  const Case ordinary[] = {
      {"no background, 5 half-lives", 20000, 0.1, 0, 500, false},
      {"no background, 12 half-lives", 20000, 0.1, 0, 1200, false},
      {"no background, 24 half-lives", 20000, 0.1, 0, 2400, false},
      {"background 0.02/s, 12 half-lives", 20000, 0.1, 0.02, 1200, false},
  };
  for (const Case& c : ordinary) Run(c, decays);
  // A strong start on a tube with dead time: 20,000/s true at the start, of
  // which a 200 us tube keeps 4000/s; fitted with the dead time in the
  // model, and beside it without (the bias it leaves). Channels of 0.1 s,
  // far longer than the dead time, as a lab's are; and of 1 ms (5 dead
  // times), where neighbouring channels are no longer independent (a pulse
  // late in one blinds the start of the next) and the model's spread holds
  // less well.
  Run({"strong start, dead time 200 us, 0.1 s ch", 20000, 10, 5, 300, false, false, 0.0002, 500}, decays);
  Run({"strong start, dead time 200 us, 1 ms ch", 20000, 0.1, 50, 500, false, false, 0.0002}, decays);
  // 10^6 channels of 1 ms, 5 half-lives, a background well above 0: the fit groups them.
  Run({"10^6 channels (drawn), grouped, bkg 20/s", 1000, 200, 20, 1000000, false, true}, decays, groupedChecks);
  // 2e6 channels of 1 ms, 1000/s at the start, T = 300 s, no background.
  Run({"2x10^6 short channels (drawn), no bkg", 1000, 300, 0, 2000000, false, true}, std::min(decays, 200));
  // No background, 10 ms channels, 100 half-lives: a tail of some 45,000
  // empty channels, grouped 10 to a group.
  Run({"no bkg, 50000 x 10 ms, T 5 s (drawn)", 2000, 5, 0, 50000, false, true, 0, 50}, decays, groupedChecks);
  for (std::size_t channels : {10000u, 100000u, 1000000u}) {
    if (only) break;
    // 1 ms channels, 50 counts at the start, half-life a tenth of the reading.
    char simulate[160];
    std::snprintf(simulate, sizeof simulate, "1,batch=478,seed=1,rate=50000,decay=%g,background=5000",
                  double(channels) * kWidth / 10);
    const std::vector<uint32_t> counts = SimulatedReading(simulate, channels);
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
