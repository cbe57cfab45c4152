#include "DecayFit.h"
#include "Rounding.h"

#include <Eigen/Dense>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/tools/toms748_solve.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace ct {

namespace {

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// How much better than a flat reading the decay must fit (a likelihood-ratio
// test of two more parameters at 0.1 %: the chi-squared(2) quantile).
constexpr double kDecaySignificance = 13.815510557964274;

// Half-lives tried for the starting values, spread evenly in the logarithm
// from a quarter channel to this many times the fit range.
constexpr int kStartScanPoints = 80;
constexpr double kStartScanLongest = 30.0;
constexpr std::size_t kStartScanGroups = 2000;

// Grouping of a long reading: no group wider than this share of the
// half-life, and never fewer groups than kLeastGroups, so a reading of up to
// twice that many channels is fitted channel by channel.
constexpr double kGroupShareOfHalfLife = 1.0 / 20.0;
constexpr std::size_t kLeastGroups = 2000;

// The minimiser: steps until the predicted fall of the deviance is below
// kConverged (parameters then lie within about 1e-8 of their standard
// deviation of the optimum), at most kMaxSteps steps.
constexpr double kConverged = 1e-16;
constexpr int kMaxSteps = 400;

// A free background may go below 0 as long as every channel still expects
// more than no counts: down to minus (1 - kPositiveMargin) of the decay rate
// left in the last channel of the range, the least of all channels. The
// margin keeps that channel's expectation clear of 0 under rounding.
constexpr double kPositiveMargin = 1e-3;

// A channel expecting fewer counts than this adds nothing to the Fisher
// information that a double can hold: far out in a tail without background,
// its share in s (w^2 / mu) overflows while its share in A and lambda
// underflows, and inf times 0 would spoil the whole matrix.
constexpr double kNegligibleExpectation = 1e-200;

// x - ln(1 + x) for x > -1, never below 0. Where x is small the two nearly
// cancel, and the series x^2/2 - x^3/3 + x^4/4 - ... (to x^20, past rounding
// for |x| < 0.1) keeps the result to its last digits.
double ExcessOverLog1p(double x) {
  if (std::fabs(x) >= 0.1) return x - std::log1p(x);
  double sum = 0;
  for (int k = 20; k >= 2; --k) sum = 1.0 / k - x * sum;
  return x * x * sum;
}

// Poisson deviance of one channel: 2 [mu - c + c ln(c / mu)], the last term 0
// for c = 0. Written as 2c h((mu - c) / c), h(x) = x - ln(1 + x): the plain
// sum of mu - c and c ln(c / mu) loses about eps c to cancellation (1e-7 at
// 3e8 counts, more than the minimiser's steps and below 0 at an exact fit),
// while h stays at a few eps of itself and is never negative.
double DevianceTerm(double c, double mu) {
  if (c <= 0) return 2.0 * mu;
  if (!(mu > 0)) return kInf;
  return 2.0 * c * ExcessOverLog1p((mu - c) / c);
}

// The goodness of fit over runs of adjacent channels rather than single
// ones. What a channel adds to the deviance on average depends on what it
// expects (0.47 at 0.1 counts, 0.84 at 0.3, 1.15 at 1, 1.05 at 5, 1 only
// for many), so over a long reading of short channels the deviance is far
// from chi-squared(N - 3): below it by half whatever the model, and every
// p-value is 1. Channels are taken in order
// into a group until its expectation reaches the least (LeastGroupExpectation);
// a shorter rest at the end joins the group before it (or is the only
// group). A group's count is Poisson with the summed expectation, so its
// term is the channel term of those sums.
//
// Groups of 5 are not enough for a long reading: a group expecting mu still
// adds about 1 + 1/(6 mu) on average (1.047 at 5), and over 40000 groups of
// 2e5 counts that excess is 6 standard deviations of chi-squared, a p-value
// near 0 for a right model. So the least grows with the total expectation M
// until the excess, about M / (6 mu^2), stays below a fifth of the spread,
// sqrt(2 M / mu): mu >= (M / 2.88)^(1/3), 5 up to M = 360, 42 at M = 2e5.
constexpr double kLeastGroupExpectation = 5.0;
constexpr double kGroupExcessShare = 0.2;

double LeastGroupExpectation(double totalExpected) {
  return std::max(kLeastGroupExpectation, std::cbrt(totalExpected / (72 * kGroupExcessShare * kGroupExcessShare)));
}

class GoodnessGroups {
 public:
  explicit GoodnessGroups(double least) : least_(least) {}

  // `phi`: the channel's variance as a share of Poisson's, (1 - m tau/w)^2
  // for a counter with dead time, 1 without; a group's deviance is scaled
  // by its mean share, so that it keeps its chi-squared spread.
  void Add(double c, double mu, double phi = 1) {
    count_ += c;
    expected_ += mu;
    variance_ += mu * phi;
    if (expected_ < least_) return;
    Close();
    closedCount_ = count_;
    closedExpected_ = expected_;
    closedVariance_ = variance_;
    closed_ = true;
    count_ = expected_ = variance_ = 0;
  }

  // The deviance of the groups and their number, once every channel is in.
  double Deviance(std::size_t* groups) {
    if (count_ > 0 || expected_ > 0 || !closed_) {
      closedCount_ += count_;
      closedExpected_ += expected_;
      closedVariance_ += variance_;
      closed_ = true;
      count_ = expected_ = variance_ = 0;
    }
    Close();
    *groups = groups_;
    return deviance_;
  }

 private:
  void Close() {
    if (!closed_) return;
    const double term = DevianceTerm(closedCount_, closedExpected_);
    deviance_ += closedVariance_ == closedExpected_ || !(closedVariance_ > 0)
                     ? term
                     : term * (closedExpected_ / closedVariance_);
    ++groups_;
    closed_ = false;
  }

  double least_;
  double count_ = 0, expected_ = 0, variance_ = 0;                    // the group being filled
  double closedCount_ = 0, closedExpected_ = 0, closedVariance_ = 0;  // the last full group, held back for a short rest
  bool closed_ = false;
  double deviance_ = 0;
  std::size_t groups_ = 0;
};

// The decay part of channel i per unit of A: e^(-lambda i w) (1 - e^(-lambda w)) / lambda.
double DecayShape(double lambda, double channel, double w) {
  return std::exp(-lambda * channel * w) * -std::expm1(-lambda * w) / lambda;
}

// The counts a counter of dead time `tau` keeps of `mu` true counts in
// `width` seconds, and the factor 1/(1 + tau mu/width)^2 of its derivative.
double ObservedCounts(double mu, double width, double tau, double* derivative) {
  const double live = 1.0 / (1.0 + tau * mu / width);
  *derivative = live * live;
  return mu * live;
}

bool Cancelled(const DecayFitOptions& options) {
  return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

// Calls f(k, count) for channels first..first+n-1 of `pieces`, k from 0.
template <typename F>
void EachCount(const CountPieces& pieces, std::size_t first, std::size_t n, F&& f) {
  std::size_t skip = first;
  std::size_t k = 0;
  for (const CountPiece& piece : pieces) {
    if (k == n) return;
    if (skip >= piece.size) {
      skip -= piece.size;
      continue;
    }
    const std::size_t take = std::min(piece.size - skip, n - k);
    const uint32_t* data = piece.data + skip;
    for (std::size_t i = 0; i < take; ++i) f(k + i, double(data[i]));
    k += take;
    skip = 0;
  }
}

std::size_t CountOf(const CountPieces& pieces) {
  std::size_t n = 0;
  for (const CountPiece& piece : pieces) n += piece.size;
  return n;
}

// The channels to fit, as groups of `group` channels of width w seconds
// each (the last group may hold fewer), the first starting at channel
// `first` of the reading; the counts are the reading's own (group 1) or
// their sums. The background free or fixed.
struct DecayProblem {
  const CountPieces* pieces = nullptr;  // group 1: read in place
  std::vector<double> sums;             // group > 1: the groups' counts
  std::size_t first = 0;
  std::size_t channels = 0;             // channels in all groups
  std::size_t group = 1;
  std::size_t groups = 0;
  double w = 0;
  bool backgroundFree = true;
  double fixedBackground = 0;

  // The decay rate per unit of A left in the range's last channel, averaged
  // over it, and its derivative by lambda: the least over all channels (and
  // groups), so a background above -A times it keeps every expectation positive.
  double LastRate(double lambda, double* slope = nullptr) const {
    const double t = double(first + channels - 1) * w;
    const double e = std::exp(-lambda * t);
    const double part = -std::expm1(-lambda * w) / lambda;
    if (slope) *slope = e * (-t * part + w * std::exp(-lambda * w) / lambda - part / lambda) / w;
    return e * part / w;
  }

  // f(k, count, width, shape, slope): the count of group k, its width in
  // seconds, DecayShape of the group and its derivative by lambda. One exp
  // for all groups of full width, the groups' factors as a running product.
  template <typename F>
  void Each(double lambda, F&& f) const {
    const double width = w * double(group);
    const double q = std::exp(-lambda * width);
    const double part = -std::expm1(-lambda * width) / lambda;
    const double start = double(first) * w;
    double e = std::exp(-lambda * start);
    const std::size_t lastSize = channels - (groups - 1) * group;
    auto one = [&](std::size_t k, double c) {
      const double t = start + double(k) * width;
      if (k + 1 == groups && lastSize != group) {
        const double wl = w * double(lastSize);
        const double ql = std::exp(-lambda * wl);
        const double pl = -std::expm1(-lambda * wl) / lambda;
        f(k, c, wl, e * pl, e * (-t * pl + wl * ql / lambda - pl / lambda));
        return;
      }
      f(k, c, width, e * part, e * (-t * part + width * q / lambda - part / lambda));
      e *= q;
    };
    if (pieces) {
      EachCount(*pieces, first, channels, one);
    } else {
      for (std::size_t k = 0; k < groups; ++k) one(k, sums[k]);
    }
  }

  double Deviance(double a, double lambda, double b) const {
    double d = 0;
    Each(lambda, [&](std::size_t, double c, double width, double g, double) {
      d += DevianceTerm(c, a * g + b * width);
    });
    return d;
  }
};

// The channels first..first+channels-1 of `counts`, in groups of `group`
// channels (group 1: the counts in place, no copy).
DecayProblem MakeProblem(const CountPieces& counts, std::size_t first, std::size_t channels, double w,
                         const std::optional<double>& fixedBackground, std::size_t group) {
  DecayProblem p;
  p.first = first;
  p.channels = channels;
  p.group = std::max<std::size_t>(1, std::min(group, channels));
  p.groups = (channels + p.group - 1) / p.group;
  p.w = w;
  p.backgroundFree = !fixedBackground;
  p.fixedBackground = fixedBackground.value_or(0.0);
  if (p.group == 1) {
    p.pieces = &counts;
    return p;
  }
  p.sums.assign(p.groups, 0.0);
  // Sums of up to a group's channels fit a uint64 exactly; one division per channel is avoided.
  std::size_t k = 0, inGroup = 0;
  uint64_t sum = 0;
  EachCount(counts, first, channels, [&](std::size_t, double c) {
    sum += uint64_t(c);
    if (++inGroup == p.group) {
      p.sums[k++] = double(sum);
      sum = 0;
      inGroup = 0;
    }
  });
  if (inGroup > 0) p.sums[k] = double(sum);
  return p;
}

// The best rate (and background, when free) for one half-life: weighted least
// squares of the counts with weights 1 / max(c, 1), a background below zero
// taken as zero. Gives the deviance, infinite when the candidate is unusable.
struct StartCandidate {
  double a = 0;
  double lambda = 0;
  double b = 0;
  double deviance = kInf;
};

StartCandidate LinearStart(const DecayProblem& p, double lambda) {
  StartCandidate s;
  s.lambda = lambda;
  double sgg = 0, sg1 = 0, s11 = 0, sgc = 0, s1c = 0;
  p.Each(lambda, [&](std::size_t, double c, double width, double g, double) {
    const double weight = 1.0 / std::max(c, 1.0);
    sgg += weight * g * g;
    sg1 += weight * g * width;
    s11 += weight * width * width;
    sgc += weight * g * c;
    s1c += weight * width * c;
  });
  if (!(sgg > 0) || !std::isfinite(sgg)) return s;
  double a = 0;
  double b = p.fixedBackground;
  if (p.backgroundFree) {
    const double det = sgg * s11 - sg1 * sg1;
    if (det > 0) {
      a = (sgc * s11 - s1c * sg1) / det;
      b = (s1c * sgg - sgc * sg1) / det;
    }
    if (!(det > 0) || b < 0) {
      b = 0;
      a = sgc / sgg;
    }
  } else {
    a = (sgc - sg1 * b) / sgg;
  }
  if (!(a > 0) || !std::isfinite(a)) return s;
  s.a = a;
  s.b = b;
  s.deviance = p.Deviance(a, lambda, b);
  return s;
}

// The deviance of the best flat reading over the problem's groups: the mean
// rate with a free background, the fixed background otherwise.
double FlatDeviance(const DecayProblem& p) {
  double rate = p.fixedBackground;
  if (p.backgroundFree) {
    double sum = 0;
    p.Each(1.0, [&](std::size_t, double c, double, double, double) { sum += c; });
    rate = sum / (double(p.channels) * p.w);
  }
  double d = 0;
  p.Each(1.0, [&](std::size_t, double c, double width, double, double) { d += DevianceTerm(c, rate * width); });
  return d;
}

// The background of x[2] = s, the height of B above its least value:
// B = s - (1 - margin) A r(lambda), r the last channel's decay rate per A.
double BackgroundOf(const DecayProblem& p, double a, double lambda, double s) {
  return s - (1.0 - kPositiveMargin) * a * p.LastRate(lambda);
}

// The least predicted fall of the deviance (times 2) worth a step: twice
// kConverged, or the deviance's own rounding where that is larger. Each
// term carries the rounding of its expectation (a few eps of mu) as about
// 2 eps |mu - c|, and the sum of |mu - c| is about sqrt(groups * sum c) for
// Poisson counts; below that a trial step's fall is noise, and the line
// search would only damp.
double StopTolerance(const DecayProblem& p) {
  double total = 0;
  p.Each(1.0, [&](std::size_t, double c, double, double, double) { total += c; });
  return std::max(kConverged * 2, 1e-14 * std::sqrt(double(p.groups) * total));
}

// Damped Fisher scoring on the deviance in x = (ln A, ln lambda[, s]), s
// the background's height above its least value (BackgroundOf), kept at 0
// or above: a step that would take it below stops it at 0, and while it is
// at 0 with the deviance rising in s, it stays there (an active bound).
// True when it stopped at an optimum.
class Minimiser {
 public:
  // `holdHalfLife`: x[1] stays as given, and the rest is fitted around it
  // (the profile of the deviance in the half-life).
  Minimiser(const DecayProblem& problem, const DecayFitOptions& options, bool holdHalfLife = false)
      : p_(problem), options_(options), holdHalfLife_(holdHalfLife) {}

  double Deviance(const Eigen::Vector3d& x) { return Evaluate(x, false); }

  bool Run(Eigen::Vector3d& x) {
    const double tolerance = StopTolerance(p_);
    const int n = p_.backgroundFree ? 3 : 2;
    if (p_.backgroundFree) x[2] = std::max(x[2], 0.0);
    double d = Evaluate(x, true);
    if (!std::isfinite(d)) return false;
    double damping = 1e-3;
    for (int step = 0; step < kMaxSteps; ++step) {
      if (Cancelled(options_)) return false;
      // The bound is active while s sits on it and the deviance rises in s.
      const bool held = n == 3 && x[2] <= 0 && gradient_[2] >= 0;
      // Near the limit the last channels expect almost nothing and count
      // nothing: their expected information in s (w^2 / mu) is huge while
      // the deviance there is straight in s (2 mu). Scoring alone would then
      // creep towards the limit or away from it for hundreds of steps. When
      // the expected curvature in s is far above the deviance's own, a
      // Newton step in s alone on the latter (the deviance is convex in s),
      // stopped at the limit, goes first.
      if (n == 3 && !held && fisher_(2, 2) > 4 * curvatureInS_) {
        Eigen::Vector3d trial = x;
        if (curvatureInS_ > 0) {
          trial[2] = std::max(0.0, x[2] - gradient_[2] / curvatureInS_);
        } else if (gradient_[2] > 0) {
          trial[2] = 0;  // straight and rising in s: the limit is best
        }
        if (trial[2] == 0 && x[2] > 0) {
          // Next to the limit the fall of the deviance on the way down to it
          // (at most s times its slope) is far below the deviance's rounding,
          // so comparing the two deviances cannot tell which is lower. The
          // deviance is convex in s: if it still rises in s at the limit,
          // no point above the limit is lower, and the limit is the optimum in s.
          const Eigen::Vector3d keptGradient = gradient_;
          const Eigen::Matrix3d keptFisher = fisher_;
          const double keptCurvature = curvatureInS_;
          const double dBound = Evaluate(trial, true);
          if (std::isfinite(dBound) && gradient_[2] >= 0) {
            x = trial;
            d = dBound;
            continue;
          }
          gradient_ = keptGradient;
          fisher_ = keptFisher;
          curvatureInS_ = keptCurvature;
          if (dBound < d) {
            x = trial;
            d = Evaluate(x, true);
            continue;
          }
        } else if (trial[2] != x[2] && Evaluate(trial, false) < d) {
          x = trial;
          d = Evaluate(x, true);
          continue;
        }
      }
      // The parameters this step moves: ln A, ln lambda unless held, s unless held.
      int moved[3];
      int m = 0;
      moved[m++] = 0;
      if (!holdHalfLife_) moved[m++] = 1;
      if (n == 3 && !held) moved[m++] = 2;
      Eigen::MatrixXd h(m, m);
      Eigen::VectorXd g(m);
      for (int i = 0; i < m; ++i) {
        g[i] = gradient_[moved[i]];
        for (int j = 0; j < m; ++j) h(i, j) = fisher_(moved[i], moved[j]);
      }
      // Where the counts run above their expectations the deviance curves
      // more in s than the expected information says, and scoring would
      // overshoot s back and forth; the larger of the two keeps the step short.
      if (moved[m - 1] == 2) h(m - 1, m - 1) = std::max(h(m - 1, m - 1), curvatureInS_);
      const Eigen::LDLT<Eigen::MatrixXd> newton(h);
      if (newton.info() != Eigen::Success) return false;
      const double decrease = g.dot(newton.solve(g));  // predicted fall of the deviance, times 2
      if (!std::isfinite(decrease)) return false;
      if (decrease < tolerance) return true;
      for (;;) {
        Eigen::MatrixXd damped = h;
        for (int k = 0; k < m; ++k) damped(k, k) *= 1.0 + damping;
        const Eigen::VectorXd delta = -damped.ldlt().solve(g);
        Eigen::Vector3d trial = x;
        for (int i = 0; i < m; ++i) trial[moved[i]] += delta[i];
        if (n == 3) trial[2] = std::max(trial[2], 0.0);
        const double dTrial = Evaluate(trial, false);
        if (dTrial <= d) {
          const double fell = d - dTrial;
          x = trial;
          d = Evaluate(x, true);
          damping = std::max(damping / 4, 1e-9);
          // Rounding leaves nothing to gain: the deviance no longer falls.
          if (fell <= 1e-15 * (1 + d) && decrease < std::max(1e-8, tolerance)) return true;
          break;
        }
        damping *= 8;
        if (damping > 1e12) return decrease < std::max(1e-8, tolerance);
        if (Cancelled(options_)) return false;
      }
    }
    return false;
  }

 private:
  // The deviance at x, and with `derivatives` its gradient and its expected
  // second derivative (twice the Fisher information) in x.
  double Evaluate(const Eigen::Vector3d& x, bool derivatives) {
    const double a = std::exp(x[0]);
    const double lambda = std::exp(x[1]);
    if (!std::isfinite(a) || !std::isfinite(lambda) || !(lambda > 0)) return kInf;
    double rateSlope = 0;
    const double rate = (1.0 - kPositiveMargin) * a * p_.LastRate(lambda, &rateSlope);
    const double b = p_.backgroundFree ? x[2] - rate : p_.fixedBackground;
    // B's share in each derivative of mu: d(B)/d(ln A) and d(B)/d(ln lambda), per second of the channel.
    const double bByLogA = p_.backgroundFree ? -rate : 0.0;
    const double bByLogLambda = p_.backgroundFree ? -(1.0 - kPositiveMargin) * a * lambda * rateSlope : 0.0;
    double d = 0;
    Eigen::Vector3d grad = Eigen::Vector3d::Zero();
    Eigen::Matrix3d info = Eigen::Matrix3d::Zero();
    double curvatureInS = 0;
    const double tau = options_.deadTime;
    p_.Each(lambda, [&](std::size_t, double c, double width, double g, double slope) {
      double mu = a * g + b * width;
      double kept = 1;
      if (tau > 0 && mu > 0) mu = ObservedCounts(mu, width, tau, &kept);
      d += DevianceTerm(c, mu);
      if (!derivatives) return;
      Eigen::Vector3d dmu(a * g + bByLogA * width, a * lambda * slope + bByLogLambda * width, width);
      if (tau > 0) dmu *= kept;
      if (c > 0) {
        if (!(mu > 0)) return;  // the deviance is infinite already
        grad += (2.0 * (1.0 - c / mu)) * dmu;
        curvatureInS += 2.0 * c * dmu[2] * dmu[2] / (mu * mu);
      } else {
        // An empty channel's deviance is 2 mu, whatever mu is: its slope in s
        // (2 w) is what holds a background of nothing on its limit, even where
        // mu underflows (hundreds of half-lives of tail).
        grad += 2.0 * dmu;
      }
      if (mu > kNegligibleExpectation) info.noalias() += (2.0 / mu) * dmu * dmu.transpose();
    });
    if (derivatives) {
      gradient_ = grad;
      fisher_ = info;
      curvatureInS_ = curvatureInS;
    }
    return std::isfinite(d) ? d : kInf;
  }

  const DecayProblem& p_;
  const DecayFitOptions& options_;
  bool holdHalfLife_ = false;
  Eigen::Vector3d gradient_ = Eigen::Vector3d::Zero();
  Eigen::Matrix3d fisher_ = Eigen::Matrix3d::Zero();
  double curvatureInS_ = 0;  // the deviance's own second derivative in s (mu is linear in s)
};

// The inverse of the Fisher information, none when it is singular. Its
// entries span many orders of magnitude (A in counts per second against T in
// seconds: 1e16 apart for a strong source), far past what a rank test on the
// raw matrix tolerates, so it is judged and inverted scaled to a unit
// diagonal, as the correlations of the parameters, and scaled back.
std::optional<Eigen::MatrixXd> CovarianceOf(const Eigen::MatrixXd& information) {
  const Eigen::VectorXd diagonal = information.diagonal();
  if (!diagonal.allFinite() || !(diagonal.array() > 0).all()) return std::nullopt;
  const Eigen::VectorXd scale = diagonal.cwiseSqrt().cwiseInverse();
  const Eigen::MatrixXd correlation = scale.asDiagonal() * information * scale.asDiagonal();
  const Eigen::FullPivLU<Eigen::MatrixXd> lu(correlation);
  if (!lu.isInvertible()) return std::nullopt;
  return Eigen::MatrixXd(scale.asDiagonal() * lu.inverse() * scale.asDiagonal());
}

// The channels a group may hold for half-life `halfLife`.
std::size_t GroupFor(double halfLife, double w, std::size_t channels) {
  const double byHalfLife = std::floor(halfLife * kGroupShareOfHalfLife / w);
  const std::size_t byCount = channels / kLeastGroups;
  if (!(byHalfLife >= 1) || byCount < 1) return 1;
  return std::max<std::size_t>(1, std::min<std::size_t>(byCount, std::size_t(std::min(byHalfLife, 1e15))));
}

// The expected counts of all channels of the problem together.
double TotalExpected(const DecayProblem& p, double a, double lambda, double b) {
  const double span = double(p.channels) * p.w;
  const double decay = std::exp(-lambda * double(p.first) * p.w) * -std::expm1(-lambda * span) / lambda;
  return a * decay + b * span;
}

// The deviance, dof and p-value of the result from the groups; with no
// more groups than parameters the p-value is undefined (nan, dof shown nan).
void SetGoodness(DecayFitResult& result, GoodnessGroups& goodness, std::size_t parameters) {
  std::size_t groups = 0;
  result.deviance = goodness.Deviance(&groups);
  result.groups = groups;
  if (groups <= parameters) {
    result.dof = 0;
    result.pValue = kNaN;
    return;
  }
  result.dof = groups - parameters;
  const boost::math::chi_squared_distribution<double> chi2(double(result.dof));
  result.pValue = boost::math::cdf(boost::math::complement(chi2, result.deviance));
}

// The half-life interval is sought on the groups the fit was found in, and
// only where they are at most this many: each point of the profile costs a
// fit of A and B over all of them. More groups are a very short half-life
// in a very long reading (under a 10,000th of it); the interval is then nan.
constexpr std::size_t kIntervalGroups = 200000;
// How far from the fitted half-life the interval's ends are sought: an end
// further than this (in ln T, a factor 10^6) is open (0 or infinity).
constexpr double kIntervalReach = 13.815510557964274;  // ln 1e6

struct HalfLifeInterval {
  double lower = kNaN;
  double upper = kNaN;
};

// The half-lives where the profile deviance (at each half-life the least
// deviance over the rate and the background, the background kept where every
// channel expects a count) has risen by `rise` from its least: with rise 1
// the likelihood's 68.3 % interval, which is T +- sd where the deviance is
// quadratic in T and skewed where counts are few (a shorter half-life is
// ruled out sooner than a longer one). Sought in ln T, each end first
// bracketed by steps doubling from the standard deviation up to
// kIntervalReach, then by TOMS 748. nan when a point of the profile could not
// be fitted or the fit was cancelled.
HalfLifeInterval ProfileInterval(const CountPieces& counts, const DecayFitOptions& options, std::size_t channels,
                                 std::size_t group, const Eigen::Vector3d& optimum, double halfLifeSd,
                                 double rise) {
  // The likelihood the fit maximised, with its bound: the interval then
  // holds the fitted half-life, and an end far out along the bound (where
  // the background is as negative as the bound lets it be) is that model's.
  const DecayProblem p =
      MakeProblem(counts, options.first, channels, options.widthSeconds, options.fixedBackground, group);
  if (p.groups > kIntervalGroups) return {};
  const Eigen::Vector3d best = optimum;
  const double least = Minimiser(p, options).Deviance(best);
  if (!std::isfinite(least)) return {};
  const double logLn2 = std::log(kLn2);
  const double center = logLn2 - best[1];  // ln T at the optimum
  const double firstStep = std::clamp(halfLifeSd / std::exp(center), 1e-9, 1.0);
  bool failed = false;
  auto end = [&](double sign) {
    Eigen::Vector3d warm = best;
    // The profile deviance at ln T = u less its least and the rise: below 0 inside the interval.
    auto excess = [&](double u) {
      if (failed || Cancelled(options)) {
        failed = true;
        return 1.0;
      }
      const double lambda = std::exp(logLn2 - u);
      Eigen::Vector3d y = warm;
      y[1] = logLn2 - u;
      bool fitted = Minimiser(p, options, true).Run(y);
      if (!fitted) {
        // Once more from the counts' own best rate and background at this half-life.
        const StartCandidate start = LinearStart(p, lambda);
        if (std::isfinite(start.deviance)) {
          y = Eigen::Vector3d(std::log(start.a), y[1],
                              std::max(0.0, start.b + (1.0 - kPositiveMargin) * start.a * p.LastRate(lambda)));
          fitted = Minimiser(p, options, true).Run(y);
        }
      }
      const double d = Minimiser(p, options, true).Deviance(y);
      if (!fitted || !std::isfinite(d)) {
        failed = true;
        return 1.0;
      }
      warm = y;
      return d - least - rise;
    };
    double inside = center, fInside = -rise, step = firstStep;
    double outside = center + sign * step, fOutside = excess(outside);
    while (fOutside < 0 && !failed) {
      if (step >= kIntervalReach) return sign > 0 ? kInf : 0.0;
      inside = outside;
      fInside = fOutside;
      step = std::min(2 * step, kIntervalReach);
      outside = center + sign * step;
      fOutside = excess(outside);
    }
    if (failed) return kNaN;
    const double tolerance = 1e-7 * firstStep;
    boost::uintmax_t iterations = 100;
    try {
      const std::pair<double, double> root =
          sign > 0 ? boost::math::tools::toms748_solve(
                         excess, inside, outside, fInside, fOutside,
                         [&](double a, double b) { return std::fabs(b - a) <= tolerance; }, iterations)
                   : boost::math::tools::toms748_solve(
                         excess, outside, inside, fOutside, fInside,
                         [&](double a, double b) { return std::fabs(b - a) <= tolerance; }, iterations);
      if (failed || std::fabs(root.second - root.first) > tolerance) return kNaN;
      return std::exp(0.5 * (root.first + root.second));
    } catch (const std::exception&) {
      return kNaN;
    }
  };
  HalfLifeInterval interval;
  interval.lower = end(-1);
  interval.upper = end(+1);
  if (failed) return {};
  return interval;
}

}  // namespace

double ExpectedCounts(const DecayParameters& p, double channel, double widthSeconds) {
  const double lambda = kLn2 / p.halfLife;
  return p.initialRate * DecayShape(lambda, channel, widthSeconds) + p.backgroundRate * widthSeconds;
}

double ExpectedObservedCounts(const DecayParameters& p, double channel, double widthSeconds, double deadTime) {
  const double mu = ExpectedCounts(p, channel, widthSeconds);
  double kept = 1;
  return deadTime > 0 && mu > 0 ? ObservedCounts(mu, widthSeconds, deadTime, &kept) : mu;
}

DecayFitResult FitDecay(const CountPieces& counts, const DecayFitOptions& options) {
  DecayFitResult result;
  result.widthSeconds = options.widthSeconds;
  result.deadTime = options.deadTime;
  result.backgroundFixed = options.fixedBackground.has_value();
  if (!(options.widthSeconds > 0) || !std::isfinite(options.widthSeconds) ||
      (options.fixedBackground && (!(*options.fixedBackground >= 0) || !std::isfinite(*options.fixedBackground))) ||
      !(options.deadTime >= 0) || !std::isfinite(options.deadTime)) {
    result.failure = DecayFitFailure::BadOptions;
    return result;
  }
  const std::size_t n = CountOf(counts);
  const std::size_t last = options.last.value_or(n == 0 ? 0 : n - 1);
  if (n == 0 || last >= n || options.first > last) {
    result.failure = DecayFitFailure::BadRange;
    return result;
  }
  result.first = options.first;
  result.last = last;
  result.channels = last - options.first + 1;
  const std::size_t parameters = result.backgroundFixed ? 2 : 3;
  if (result.channels <= parameters) {
    result.failure = DecayFitFailure::TooFewChannels;
    return result;
  }
  result.dof = result.channels - parameters;
  const double w = options.widthSeconds;

  // Starting values from at most kStartScanGroups groups of channels: a scan
  // over a long reading costs as much as over a short one. The half-life
  // whose best linear rate and background fit the counts best, from a
  // quarter channel to many times the range.
  const std::size_t scanGroup = std::max<std::size_t>(1, result.channels / kStartScanGroups);
  const DecayProblem scanned =
      MakeProblem(counts, options.first, result.channels, w, options.fixedBackground, scanGroup);
  const double span = double(result.channels) * w;
  const double shortest = w / 4.0;
  const double longest = kStartScanLongest * span;
  StartCandidate start;
  for (int k = 0; k < kStartScanPoints; ++k) {
    const double halfLife = shortest * std::pow(longest / shortest, double(k) / (kStartScanPoints - 1));
    const StartCandidate s = LinearStart(scanned, kLn2 / halfLife);
    if (s.deviance < start.deviance) start = s;
  }
  const double flat = FlatDeviance(scanned);
  if (!std::isfinite(start.deviance) || !(flat - start.deviance >= kDecaySignificance)) {
    result.failure = DecayFitFailure::NoDecay;
    return result;
  }

  Eigen::Vector3d x(std::log(start.a), std::log(start.lambda),
                    start.b + (1.0 - kPositiveMargin) * start.a * scanned.LastRate(start.lambda));
  // A long reading is fitted in groups narrow beside the half-life; when the
  // fit finds a shorter half-life than the groups were made for, it groups
  // again and goes on from there.
  std::size_t group = options.groupLongReadings ? GroupFor(kLn2 / start.lambda, w, result.channels) : 1;
  bool stopped = false;
  for (int round = 0;; ++round) {
    const DecayProblem problem =
        MakeProblem(counts, options.first, result.channels, w, options.fixedBackground, group);
    stopped = Minimiser(problem, options).Run(x);
    const std::size_t narrower = GroupFor(kLn2 / std::exp(x[1]), w, result.channels);
    if (!stopped || group == 1 || narrower >= group || round == 4) break;
    group = narrower;
  }
  result.group = group;

  const double a = std::exp(x[0]);
  const double lambda = std::exp(x[1]);
  const DecayProblem single = MakeProblem(counts, options.first, result.channels, w, options.fixedBackground, 1);
  const double b = result.backgroundFixed ? *options.fixedBackground : BackgroundOf(single, a, lambda, x[2]);
  if (!stopped || Cancelled(options) || !std::isfinite(a) || !std::isfinite(lambda) || !(lambda > 0)) {
    result.failure = DecayFitFailure::NotConverged;
    return result;
  }
  result.backgroundAtBound = !result.backgroundFixed && x[2] <= 0;

  // Deviance, flat deviance and Fisher information in (A, T[, B]) over the
  // single channels, in one pass: sum of dmu_j dmu_k / mu over the range; the
  // two deviances only to tell a decay, the goodness of fit in its groups.
  // Sums of c ln c and c ln mu keep the pass at one log per channel that counted.
  const std::size_t freeCount = result.backgroundFixed || result.backgroundAtBound ? 2 : 3;
  const double halfLife = kLn2 / lambda;
  // At its bound B moves with A and T (B = -(1 - margin) A r): mu's
  // derivatives along that bound, dB/dA and dB/dT, so the information of A
  // and T is taken along it. Taken channel by channel rather than as J^T F J:
  // F's share in B of a channel that expects next to nothing is unbounded.
  double boundByA = 0, boundByT = 0;
  if (result.backgroundAtBound) {
    double rateSlope = 0;
    const double rate = single.LastRate(lambda, &rateSlope);
    boundByA = -(1.0 - kPositiveMargin) * rate;
    boundByT = -(1.0 - kPositiveMargin) * a * rateSlope * (-lambda / halfLife);
  }
  Eigen::Matrix3d fisher = Eigen::Matrix3d::Zero();
  Eigen::Matrix3d dispersed = Eigen::Matrix3d::Zero();  // with a dead time: sum phi dmu dmu^T / mu
  double deviance = 0, total = 0, cLogC = 0;
  GoodnessGroups goodness(LeastGroupExpectation(TotalExpected(single, a, lambda, b)));
  bool possible = true;
  const double tau = options.deadTime;
  single.Each(lambda, [&](std::size_t, double c, double width, double g, double slope) {
    double mu = a * g + b * width;
    double kept = 1;
    if (tau > 0 && mu > 0) mu = ObservedCounts(mu, width, tau, &kept);
    if (!(mu > 0)) {
      if (c > 0) possible = false;
      return;
    }
    deviance += mu - c;
    if (c > 0) {
      const double logC = std::log(c);
      deviance += c * (logC - std::log(mu));
      cLogC += c * logC;
    }
    total += c;
    double phi = 1;  // the channel's variance as a share of Poisson's
    if (tau > 0) {
      const double live = 1.0 - tau * mu / width;
      phi = live * live;
    }
    goodness.Add(c, mu, phi);
    if (!(mu > kNegligibleExpectation)) return;
    Eigen::Vector3d grad = result.backgroundAtBound
                               ? Eigen::Vector3d(g + width * boundByA,
                                                 a * slope * (-lambda / halfLife) + width * boundByT, 0.0)
                               : Eigen::Vector3d(g, a * slope * (-lambda / halfLife), width);
    if (tau > 0) {
      grad *= kept;
      dispersed.noalias() += phi * grad * grad.transpose() / mu;
    }
    fisher.noalias() += grad * grad.transpose() / mu;
  });
  deviance *= 2;
  double flatLevel = b * w;
  if (!result.backgroundFixed) flatLevel = total / double(result.channels);
  double flatDeviance = 0;
  if (flatLevel > 0) {
    flatDeviance = 2 * (double(result.channels) * flatLevel - total + cLogC - total * std::log(flatLevel));
  } else if (total > 0) {
    flatDeviance = kInf;
  }
  if (!possible || !std::isfinite(deviance) || Cancelled(options)) {
    result.failure = DecayFitFailure::NotConverged;
    return result;
  }
  if (!(flatDeviance - deviance >= kDecaySignificance)) {
    result.failure = DecayFitFailure::NoDecay;
    return result;
  }

  const Eigen::MatrixXd information = fisher.topLeftCorner(Eigen::Index(freeCount), Eigen::Index(freeCount));
  const std::optional<Eigen::MatrixXd> inverse = CovarianceOf(information);
  if (!inverse) {
    result.failure = DecayFitFailure::NotConverged;
    return result;
  }
  Eigen::MatrixXd covariance = *inverse;
  // A counter with dead time counts less variably than Poisson: the
  // sandwich of the Poisson information and the counts' own spread.
  if (tau > 0) {
    covariance = covariance * dispersed.topLeftCorner(Eigen::Index(freeCount), Eigen::Index(freeCount)) * covariance;
  }
  for (Eigen::Index k = 0; k < covariance.rows(); ++k) {
    if (!(covariance(k, k) > 0) || !std::isfinite(covariance(k, k))) {
      result.failure = DecayFitFailure::NotConverged;
      return result;
    }
  }

  result.fit = DecayParameters{a, halfLife, b};
  result.initialRateSd = std::sqrt(covariance(0, 0));
  result.halfLifeSd = std::sqrt(covariance(1, 1));
  result.backgroundRateSd = freeCount == 3 ? std::sqrt(covariance(2, 2)) : 0.0;
  SetGoodness(result, goodness, parameters);
  // A counter with dead time: the deviance's rise that matches the sandwich
  // variance where the deviance is quadratic (the quasi-likelihood's rule).
  const double rise = tau > 0 ? covariance(1, 1) / (*inverse)(1, 1) : 1.0;
  const HalfLifeInterval interval =
      ProfileInterval(counts, options, result.channels, group, x, result.halfLifeSd, rise);
  if (Cancelled(options)) {
    result.failure = DecayFitFailure::NotConverged;
    return result;
  }
  result.halfLifeLower = interval.lower;
  result.halfLifeUpper = interval.upper;
  return result;
}

std::string FailureText(DecayFitFailure failure) {
  switch (failure) {
    case DecayFitFailure::None:
      return "";
    case DecayFitFailure::BadOptions:
      return "the channel width or the background is not usable";
    case DecayFitFailure::BadRange:
      return "the fit range lies outside the channels";
    case DecayFitFailure::TooFewChannels:
      return "too few channels in the fit range";
    case DecayFitFailure::NoDecay:
      return "no decay in the counts (a flat reading)";
    case DecayFitFailure::NotConverged:
      return "the fit did not converge";
  }
  return "";
}

std::string BackgroundAtBoundText(const DecayFitResult& result) {
  return "background " + FormatReal(result.fit.backgroundRate) + ", at its bound";
}

std::vector<StatisticsRow> DecayFitTable(const DecayFitResult& r) {
  const bool ok = r.ok();
  auto real = [ok](double v) { return ok ? FormatReal(v) : FormatReal(kNaN); };
  return {
      {"channels", "Channels fitted", std::to_string(r.channels)},
      {"half_life", "Half-life (s)", real(r.fit.halfLife)},
      {"half_life_sd", "Half-life uncertainty (s)", real(r.halfLifeSd)},
      {"initial_rate", "Initial rate (1/s)", real(r.fit.initialRate)},
      {"initial_rate_sd", "Initial rate uncertainty (1/s)", real(r.initialRateSd)},
      {"background_rate", "Background rate (1/s)", real(r.fit.backgroundRate)},
      {"background_rate_sd", "Background rate uncertainty (1/s)", real(r.backgroundRateSd)},
      {"deviance", "Deviance", real(r.deviance)},
      {"dof", "Degrees of freedom", ok && !std::isnan(r.pValue) ? std::to_string(r.dof) : "nan"},
      {"p_value", "p-value", real(r.pValue)},
  };
}

std::vector<StatisticsRow> DecayFitDisplayTable(const DecayFitResult& r) {
  std::vector<StatisticsRow> rows = DecayFitTable(r);
  if (!r.ok()) return rows;
  RoundRows(rows, "half_life", "half_life_sd", r.fit.halfLife, r.halfLifeSd);
  RoundRows(rows, "initial_rate", "initial_rate_sd", r.fit.initialRate, r.initialRateSd);
  RoundRows(rows, "background_rate", "background_rate_sd", r.fit.backgroundRate, r.backgroundRateSd);
  return rows;
}

std::string HalfLifeIntervalText(const DecayFitResult& r, bool rounded) {
  if (!r.ok()) return FormatReal(kNaN);
  const auto end = [&](double value) {
    return rounded ? RoundToUncertainty(value, r.halfLifeSd).value : FormatReal(value);
  };
  return end(r.halfLifeLower) + " to " + end(r.halfLifeUpper);
}

std::string DecayFitCsv(const DecayFitResult& r, const uint32_t* counts, std::size_t n) {
  std::string text = "quantity,value\r\n";
  for (const StatisticsRow& row : DecayFitTable(r)) text += row.key + "," + row.value + "\r\n";
  if (!r.ok()) text += "fit,failed " + FailureText(r.failure) + "\r\n";
  if (r.ok() && r.backgroundAtBound) text += "background,\"" + FormatReal(r.fit.backgroundRate) + ", at its bound\"\r\n";
  text += "\r\nchannel,time,counts,expected,residual\r\n";
  if (r.channels == 0) return text;
  for (std::size_t i = r.first; i <= r.last && i < n; ++i) {
    const double mu = r.ok() ? ExpectedObservedCounts(r.fit, double(i), r.widthSeconds, r.deadTime) : kNaN;
    const double residual = r.ok() ? (counts[i] - mu) / std::sqrt(mu) : kNaN;
    text += std::to_string(i) + "," + FormatReal(double(i) * r.widthSeconds) + "," + std::to_string(counts[i]) +
            "," + FormatReal(mu) + "," + FormatReal(residual) + "\r\n";
  }
  return text;
}

}  // namespace ct
