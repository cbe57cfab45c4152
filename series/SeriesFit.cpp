#include "SeriesFit.h"

#include <Eigen/Dense>
#include <boost/math/distributions/chi_squared.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>

#include "NumberText.h"

namespace ct {

const char* const kNoDeadTimeText = "the sources' counts are consistent with no dead time";

namespace {

double PoissonDeviance(double counts, double mean) {
  return 2 * (mean - counts + (counts > 0 ? counts * std::log(counts / mean) : 0));
}

double UpperTail(double deviance, std::size_t dof) {
  if (dof == 0) return 1;
  return boost::math::cdf(boost::math::complement(boost::math::chi_squared(static_cast<double>(dof)), deviance));
}

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

void AddQuality(SeriesKeyValues& keys, const SeriesFitQuality& q) {
  keys.emplace_back("deviance", Number(q.deviance));
  keys.emplace_back("dof", std::to_string(q.dof));
  keys.emplace_back("p_value", Number(q.pValue));
}

// As `ct_probe fit` says it of the decay fit's background: a line of its own
// after the others.
void AddBound(SeriesKeyValues& keys, bool atBound, double background) {
  if (atBound) keys.emplace_back("background", Number(background) + ", at its bound");
}

bool ValidPoints(const std::vector<SeriesPoint>& points, std::string& failure) {
  for (const SeriesPoint& p : points) {
    if (!(p.seconds > 0) || !std::isfinite(p.seconds)) {
      failure = "the point '" + p.label + "' has no counting time";
      return false;
    }
  }
  return true;
}

// The background rate's place in the curves' parameters, (R0, mu, B) and
// (A, d0, B[, n]).
constexpr Eigen::Index kBackground = 2;

// A rate model of one abscissa x: the rate and its gradient in the
// parameters; false where the parameters are outside the model's domain.
using RateModel = std::function<bool(double x, const Eigen::VectorXd& p, double& rate, Eigen::VectorXd& gradient)>;

struct Curve {
  std::vector<double> x;
  std::vector<double> counts;
  std::vector<double> seconds;
  double deadTime = 0;  // of the counter, non-paralysable: its counts vary less than Poisson's
};

// A counter with dead time tau counts as a renewal process: its count over
// a time at observed rate m has the variance of a Poisson count times
// (1 - m tau)^2 (the intervals' squared coefficient of variation). The
// uncertainties and the deviance's test take that in.
double Dispersion(double observedRate, double deadTime) {
  const double f = 1 - observedRate * deadTime;
  return f * f;
}

// The deviance of `p`, with the score (half the deviance's gradient, with
// its sign for a step down) and the Fisher information; false if a point
// would expect no counts or the model refuses `p`.
bool Evaluate(const Curve& curve, const RateModel& model, const Eigen::VectorXd& p, double& deviance,
              Eigen::VectorXd* score, Eigen::MatrixXd* fisher) {
  const Eigen::Index k = p.size();
  deviance = 0;
  if (score != nullptr) *score = Eigen::VectorXd::Zero(k);
  if (fisher != nullptr) *fisher = Eigen::MatrixXd::Zero(k, k);
  Eigen::VectorXd gradient(k);
  for (std::size_t i = 0; i < curve.x.size(); ++i) {
    double rate = 0;
    if (!model(curve.x[i], p, rate, gradient) || !(rate > 0) || !std::isfinite(rate)) return false;
    const double mean = rate * curve.seconds[i];
    const Eigen::VectorXd dmean = gradient * curve.seconds[i];
    deviance += PoissonDeviance(curve.counts[i], mean);
    if (score != nullptr) *score += (curve.counts[i] / mean - 1) * dmean;
    if (fisher != nullptr) *fisher += dmean * dmean.transpose() / mean;
  }
  return std::isfinite(deviance);
}

// The observed rate of a non-paralysable counter of dead time `deadTime`
// whose true rate `model` gives: m = n/(1 + n tau).
RateModel WithDeadTime(RateModel model, double deadTime) {
  if (deadTime <= 0) return model;
  return [model, deadTime](double x, const Eigen::VectorXd& p, double& rate, Eigen::VectorXd& gradient) {
    double n = 0;
    if (!model(x, p, n, gradient) || !(n > 0)) return false;
    const double d = 1 + n * deadTime;
    rate = n / d;
    gradient /= d * d;
    return true;
  };
}

// A free background may go below 0, as far as every point still expects
// more than no counts: down to minus (1 - kPositiveMargin) of the least
// signal (the rate less B) over the points. A background whose true rate is
// 0 is then estimated without bias, a little below 0 about half the time;
// held at 0 instead, the other parameters' spread grows past their
// uncertainties. The margin keeps the least point's expectation clear of 0
// under rounding.
constexpr double kPositiveMargin = 1e-3;

// The least signal over `xs` under `p` (its B ignored), with its gradient in
// the other parameters; false where the model refuses `p`.
bool LeastSignal(const RateModel& trueRate, const std::vector<double>& xs, Eigen::VectorXd p, double& least,
                 Eigen::VectorXd& gradient) {
  p(kBackground) = 0;
  Eigen::VectorXd g(p.size());
  least = std::numeric_limits<double>::infinity();
  for (double x : xs) {
    double signal = 0;
    if (!trueRate(x, p, signal, g)) return false;
    if (signal < least) {
      least = signal;
      gradient = g;
    }
  }
  gradient(kBackground) = 0;
  return std::isfinite(least);
}

// The background of the height s above its least value, and back.
double BackgroundOfHeight(double height, double least) { return height - (1 - kPositiveMargin) * least; }
double HeightOfBackground(double background, double least) { return background + (1 - kPositiveMargin) * least; }

// `trueRate` in the parameters with the background's height s in place of
// B: the fit keeps s at 0 or above, a fixed bound, while B's own bound moves
// with the other parameters.
RateModel OverHeight(const RateModel& trueRate, const std::vector<double>& xs) {
  return [trueRate, xs](double x, const Eigen::VectorXd& q, double& rate, Eigen::VectorXd& gradient) {
    double least = 0;
    Eigen::VectorXd leastGradient;
    if (!LeastSignal(trueRate, xs, q, least, leastGradient)) return false;
    Eigen::VectorXd p = q;
    p(kBackground) = BackgroundOfHeight(q(kBackground), least);
    if (!trueRate(x, p, rate, gradient)) return false;
    const double byBackground = gradient(kBackground);
    gradient -= (1 - kPositiveMargin) * byBackground * leastGradient;
    gradient(kBackground) = byBackground;
    return true;
  };
}

// The fitted heights' parameters `q` and covariance in terms of B: B's
// variance and covariances by the Jacobian of B(q), 0 at the bound (B is
// then no free parameter; the others' are the free ones' already).
void BackgroundFromHeight(const RateModel& trueRate, const std::vector<double>& xs, Eigen::VectorXd& q,
                          Eigen::MatrixXd& covariance, bool atBound) {
  double least = 0;
  Eigen::VectorXd leastGradient;
  LeastSignal(trueRate, xs, q, least, leastGradient);
  Eigen::MatrixXd jacobian = Eigen::MatrixXd::Identity(q.size(), q.size());
  jacobian.row(kBackground) = -(1 - kPositiveMargin) * leastGradient.transpose();
  jacobian(kBackground, kBackground) = 1;
  q(kBackground) = BackgroundOfHeight(q(kBackground), least);
  covariance = jacobian * covariance * jacobian.transpose();
  if (atBound) {
    covariance.row(kBackground).setZero();
    covariance.col(kBackground).setZero();
  }
}

// The Fisher information's block of the parameters `keep` (true: free).
Eigen::MatrixXd Block(const Eigen::MatrixXd& m, const std::vector<Eigen::Index>& keep) {
  Eigen::MatrixXd out(keep.size(), keep.size());
  for (std::size_t i = 0; i < keep.size(); ++i)
    for (std::size_t j = 0; j < keep.size(); ++j) out(i, j) = m(keep[i], keep[j]);
  return out;
}

// Levenberg-Marquardt on the deviance with the Fisher information as its
// curvature (damped Fisher scoring), from `p`; then the covariance.
// Parameter `bounded` (none: -1) is a background rate, kept at 0 or above: a
// step that would take it below stops it at 0, and while it sits at 0 with
// the likelihood rising only below, it is held there and the others move
// alone (an active bound). `atBound` says the optimum holds it there; its
// row and column of the covariance are then 0, the others' taken from the
// free parameters' information.
bool MaximiseLikelihood(const Curve& curve, const RateModel& model, Eigen::VectorXd& p, Eigen::MatrixXd& covariance,
                        double& deviance, Eigen::Index bounded, bool& atBound) {
  const Eigen::Index k = p.size();
  if (bounded >= 0) p(bounded) = std::max(p(bounded), 0.0);
  Eigen::VectorXd score;
  Eigen::MatrixXd fisher;
  if (!Evaluate(curve, model, p, deviance, &score, &fisher)) return false;
  const auto held = [&] { return bounded >= 0 && p(bounded) <= 0 && score(bounded) <= 0; };
  const auto freeOnes = [&] {
    std::vector<Eigen::Index> keep;
    for (Eigen::Index i = 0; i < k; ++i)
      if (i != bounded || !held()) keep.push_back(i);
    return keep;
  };
  double damping = 1e-3;
  for (int iteration = 0; iteration < 500; ++iteration) {
    const std::vector<Eigen::Index> keep = freeOnes();
    const Eigen::MatrixXd f = Block(fisher, keep);
    Eigen::VectorXd s(keep.size());
    for (std::size_t i = 0; i < keep.size(); ++i) s(i) = score(keep[i]);
    bool stepped = false;
    while (damping < 1e12) {
      Eigen::MatrixXd damped = f;
      damped.diagonal() += damping * f.diagonal().cwiseMax(1e-300);
      const Eigen::VectorXd reduced = damped.ldlt().solve(s);
      Eigen::VectorXd trial = p;
      for (std::size_t i = 0; i < keep.size(); ++i) trial(keep[i]) += reduced(i);
      if (bounded >= 0) trial(bounded) = std::max(trial(bounded), 0.0);
      double trialDeviance = 0;
      if (reduced.allFinite() && Evaluate(curve, model, trial, trialDeviance, nullptr, nullptr) &&
          trialDeviance <= deviance) {
        const double gain = deviance - trialDeviance;
        p = trial;
        deviance = trialDeviance;
        damping = std::max(damping / 10, 1e-12);
        Evaluate(curve, model, p, deviance, &score, &fisher);
        stepped = true;
        if (gain <= 1e-12 * (1 + deviance)) iteration = 1000;
        break;
      }
      damping *= 10;
    }
    if (!stepped) break;
  }
  atBound = held();
  const std::vector<Eigen::Index> keep = freeOnes();
  const Eigen::MatrixXd f = Block(fisher, keep);
  Eigen::VectorXd s(keep.size());
  for (std::size_t i = 0; i < keep.size(); ++i) s(i) = score(keep[i]);
  // At the optimum the free parameters' score vanishes up to rounding; a
  // large one means the steps stalled short of it.
  const Eigen::LDLT<Eigen::MatrixXd> ldlt(f);
  if (ldlt.info() != Eigen::Success || !(ldlt.vectorD().array() > 0).all()) return false;
  Eigen::MatrixXd freeCovariance = ldlt.solve(Eigen::MatrixXd::Identity(f.rows(), f.cols()));
  const double decrease = s.dot(freeCovariance * s);
  if (!freeCovariance.allFinite() || !(decrease < 1e-6 * (1 + deviance))) return false;
  if (curve.deadTime > 0) {
    // The Poisson fit's estimate stays; its covariance is the sandwich
    // F^-1 (sum phi dmu dmu^T / mu) F^-1 with each point's dispersion phi,
    // and the deviance is judged in units of phi.
    Eigen::MatrixXd middle = Eigen::MatrixXd::Zero(k, k);
    Eigen::VectorXd gradient(k);
    double scaled = 0;
    for (std::size_t i = 0; i < curve.x.size(); ++i) {
      double rate = 0;
      model(curve.x[i], p, rate, gradient);
      const double phi = Dispersion(rate, curve.deadTime);
      const double mean = rate * curve.seconds[i];
      const Eigen::VectorXd dmean = gradient * curve.seconds[i];
      middle += phi * dmean * dmean.transpose() / mean;
      scaled += PoissonDeviance(curve.counts[i], mean) / phi;
    }
    freeCovariance = freeCovariance * Block(middle, keep) * freeCovariance;
    deviance = scaled;
  }
  covariance = Eigen::MatrixXd::Zero(k, k);
  for (std::size_t i = 0; i < keep.size(); ++i)
    for (std::size_t j = 0; j < keep.size(); ++j) covariance(keep[i], keep[j]) = freeCovariance(i, j);
  return covariance.allFinite();
}

// Starting values for rate = P g(x) + B: weighted least squares on the
// observed rates, weights as Poisson variances would give them.
bool LinearStart(const Curve& curve, const std::vector<double>& g, double& amplitude, double& background) {
  Eigen::Matrix2d a = Eigen::Matrix2d::Zero();
  Eigen::Vector2d b = Eigen::Vector2d::Zero();
  for (std::size_t i = 0; i < g.size(); ++i) {
    const double rate = curve.counts[i] / curve.seconds[i];
    const double weight = curve.seconds[i] / std::max(rate, 1 / curve.seconds[i]);
    const Eigen::Vector2d row(g[i], 1);
    a += weight * row * row.transpose();
    b += weight * rate * row;
  }
  const Eigen::Vector2d solution = a.fullPivLu().solve(b);
  amplitude = solution(0);
  background = solution(1);
  return solution.allFinite() && amplitude > 0;
}

// For a model P g(x; theta) + B with one nonlinear theta: the theta of a
// grid whose linear start has the least deviance; false if none has one.
bool ScanStart(const Curve& curve, const std::vector<double>& thetas,
               const std::function<double(double x, double theta)>& g, const RateModel& model, Eigen::VectorXd& start) {
  double best = std::numeric_limits<double>::infinity();
  for (double theta : thetas) {
    std::vector<double> values;
    for (double x : curve.x) values.push_back(g(x, theta));
    double amplitude = 0, background = 0;
    if (!LinearStart(curve, values, amplitude, background)) continue;
    Eigen::VectorXd p(3);
    p << amplitude, theta, background;
    double deviance = 0;
    if (Evaluate(curve, model, p, deviance, nullptr, nullptr) && deviance < best) {
      best = deviance;
      start = p;
    }
  }
  return std::isfinite(best);
}

// A start in B (ScanStart's) as the height above B's least value, at 0 or
// above.
bool StartHeight(const RateModel& trueRate, const std::vector<double>& xs, Eigen::VectorXd& p) {
  double least = 0;
  Eigen::VectorXd gradient;
  if (!LeastSignal(trueRate, xs, p, least, gradient)) return false;
  p(kBackground) = std::max(0.0, HeightOfBackground(p(kBackground), least));
  return true;
}

bool CurveFromPoints(const std::vector<SeriesPoint>& points, std::size_t parameters, Curve& curve, std::string& unit,
                     std::string& failure) {
  if (!ValidPoints(points, failure)) return false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    double value = 0;
    std::string pointUnit;
    if (!ParseLabelValue(points[i].label, value, pointUnit)) {
      failure = "the label '" + points[i].label + "' is not a number with an optional unit";
      return false;
    }
    if (i == 0) unit = pointUnit;
    if (pointUnit != unit) {
      failure = "the labels mix units ('" + unit + "' and '" + pointUnit + "')";
      return false;
    }
    curve.x.push_back(value);
    curve.counts.push_back(static_cast<double>(points[i].counts));
    curve.seconds.push_back(points[i].seconds);
  }
  std::vector<double> distinct = curve.x;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (points.size() <= parameters || distinct.size() < parameters) {
    failure = "too few points: " + std::to_string(parameters + 1) + " or more are needed, at " +
              std::to_string(parameters) + " or more values";
    return false;
  }
  return true;
}

std::vector<double> LogGrid(double from, double to, int steps) {
  std::vector<double> grid;
  for (int i = 0; i <= steps; ++i) grid.push_back(from * std::pow(to / from, double(i) / steps));
  return grid;
}

}  // namespace

bool ParseLabelValue(const std::string& label, double& value, std::string& unit) {
  const size_t begin = label.find_first_not_of(' ');
  if (begin == std::string::npos) return false;
  // The number is the longest leading part that reads as one.
  for (size_t end = label.size(); end > begin; --end) {
    double v = 0;
    if (!ParseReal(label.substr(begin, end - begin), v)) continue;
    std::string rest = label.substr(end);
    const size_t first = rest.find_first_not_of(' ');
    rest = first == std::string::npos ? "" : rest.substr(first, rest.find_last_not_of(' ') - first + 1);
    value = v;
    unit = rest;
    return true;
  }
  return false;
}

DeadTimeResult FitDeadTime(const std::vector<SeriesPoint>& points) {
  DeadTimeResult result;
  if (!ValidPoints(points, result.failure)) return result;
  std::map<std::string, std::pair<double, double>> pooled;  // label: counts, seconds
  for (const SeriesPoint& p : points) {
    if (p.label != "1" && p.label != "2" && p.label != "12" && p.label != "b") {
      result.failure = "the label '" + p.label + "' is none of 1, 2, 12 and b";
      return result;
    }
    pooled[p.label].first += static_cast<double>(p.counts);
    pooled[p.label].second += p.seconds;
  }
  for (const char* needed : {"1", "2", "12"}) {
    if (pooled.count(needed) == 0) {
      result.failure = std::string("no point is labelled ") + needed;
      return result;
    }
  }
  const bool background = pooled.count("b") != 0;
  const auto rate = [&](const char* label) {
    const auto it = pooled.find(label);
    return it == pooled.end() ? 0.0 : it->second.first / it->second.second;
  };
  const double m1 = rate("1"), m2 = rate("2"), m12 = rate("12"), mb = rate("b");

  const auto trueRate = [](double m, double tau) { return m / (1 - m * tau); };
  const auto excess = [&](double tau) {
    return trueRate(m1, tau) + trueRate(m2, tau) - trueRate(m12, tau) - trueRate(mb, tau);
  };
  if (!(m12 > std::max({m1, m2, mb}))) {
    // A counter with dead time still counts more of more pulses: the rows
    // are mislabelled or the geometry changed between them.
    result.failure = "both sources together count no more than one point alone: check the labels and the geometry";
    return result;
  }
  if (!(excess(0) > 0)) {
    result.failure = kNoDeadTimeText;
    return result;
  }
  // excess falls from above 0 at tau = 0 to minus infinity at 1/m12, where
  // the largest observed rate's true rate diverges; bisection keeps to
  // that interval, where the root is the one physical solution.
  double low = 0, high = 1 / m12;
  for (int i = 0; i < 200 && high - low > 1e-15 * high; ++i) {
    const double mid = 0.5 * (low + high);
    (excess(mid) > 0 ? low : high) = mid;
  }
  const double tau = 0.5 * (low + high);
  // The rows of a label agree with their pooled rate or not: that is all the
  // deviance can judge, the pooled rates being fitted exactly.
  for (const SeriesPoint& p : points) {
    const double m = rate(p.label.c_str());
    result.quality.deviance += PoissonDeviance(static_cast<double>(p.counts), m * p.seconds) / Dispersion(m, tau);
  }
  result.quality.dof = points.size() - (background ? 4 : 3);
  result.quality.pValue = UpperTail(result.quality.deviance, result.quality.dof);
  // d tau / d m from the implicit equation; var(m) = m (1 - m tau)^2 /
  // seconds (a Poisson rate's, times the dead-time counter's dispersion).
  const auto dn_dm = [&](double m) { return 1 / ((1 - m * tau) * (1 - m * tau)); };
  const auto dn_dtau = [&](double m) { return m * m / ((1 - m * tau) * (1 - m * tau)); };
  const double slope = dn_dtau(m1) + dn_dtau(m2) - dn_dtau(m12) - dn_dtau(mb);
  double variance = 0;
  const struct {
    const char* label;
    double m, sign;
  } terms[] = {{"1", m1, 1}, {"2", m2, 1}, {"12", m12, -1}, {"b", mb, -1}};
  for (const auto& t : terms) {
    const auto it = pooled.find(t.label);
    if (it == pooled.end()) continue;
    const double d = -t.sign * dn_dm(t.m) / slope;
    variance += d * d * t.m * Dispersion(t.m, tau) / it->second.second;
  }
  result.deadTime = tau;
  result.deadTimeSd = std::sqrt(variance);
  return result;
}

AbsorptionResult FitAbsorption(const std::vector<SeriesPoint>& points, double deadTime) {
  AbsorptionResult result;
  Curve curve;
  if (!CurveFromPoints(points, 3, curve, result.unit, result.failure)) return result;
  curve.deadTime = deadTime;
  const RateModel trueRate = [](double x, const Eigen::VectorXd& p, double& rate, Eigen::VectorXd& gradient) {
    const double e = std::exp(-p(1) * x);
    rate = p(0) * e + p(2);
    gradient << e, -p(0) * x * e, 1;
    return p(0) > 0;
  };
  const auto [lowest, highest] = std::minmax_element(curve.x.begin(), curve.x.end());
  const double span = *highest - *lowest;
  Eigen::VectorXd p;
  if (!ScanStart(curve, LogGrid(0.01 / span, 100 / span, 400),
                 [](double x, double mu) { return std::exp(-mu * x); }, WithDeadTime(trueRate, deadTime), p) ||
      !StartHeight(trueRate, curve.x, p)) {
    result.failure = "the counts do not fall with the thickness";
    return result;
  }
  Eigen::MatrixXd covariance;
  double deviance = 0;
  if (!MaximiseLikelihood(curve, WithDeadTime(OverHeight(trueRate, curve.x), deadTime), p, covariance, deviance,
                          kBackground, result.backgroundAtBound)) {
    result.failure = "the fit did not converge";
    return result;
  }
  BackgroundFromHeight(trueRate, curve.x, p, covariance, result.backgroundAtBound);
  if (!(p(1) > 0)) {
    result.failure = "the counts do not fall with the thickness";
    return result;
  }
  result.initialRate = p(0);
  result.initialRateSd = std::sqrt(covariance(0, 0));
  result.mu = p(1);
  result.muSd = std::sqrt(covariance(1, 1));
  result.backgroundRate = p(2);
  result.backgroundRateSd = std::sqrt(covariance(2, 2));
  result.halfValueLayer = std::log(2.0) / result.mu;
  result.halfValueLayerSd = std::log(2.0) * result.muSd / (result.mu * result.mu);
  result.quality.deviance = deviance;
  result.quality.dof = points.size() - 3;
  result.quality.pValue = UpperTail(deviance, result.quality.dof);
  return result;
}

DistanceResult FitDistance(const std::vector<SeriesPoint>& points, bool freeExponent, double deadTime) {
  DistanceResult result;
  result.exponentFree = freeExponent;
  Curve curve;
  if (!CurveFromPoints(points, freeExponent ? 4 : 3, curve, result.unit, result.failure)) return result;
  curve.deadTime = deadTime;
  const auto [lowest, highest] = std::minmax_element(curve.x.begin(), curve.x.end());
  if (!(*lowest > 0)) {
    result.failure = "the distances must be more than 0";
    return result;
  }
  // p = (A, d0, B[, n]).
  const RateModel trueRate = [](double d, const Eigen::VectorXd& p, double& rate, Eigen::VectorXd& gradient) {
    const double n = p.size() > 3 ? p(3) : 2.0;
    const double r = d + p(1);
    if (!(r > 0) || !(p(0) > 0)) return false;
    const double power = std::pow(r, -n);
    rate = p(0) * power + p(2);
    gradient(0) = power;
    gradient(1) = -n * p(0) * power / r;
    gradient(2) = 1;
    if (p.size() > 3) gradient(3) = -p(0) * power * std::log(r);
    return true;
  };
  // d0 from just above -d_min (the sensitive point behind the nearest
  // position) to a few times the farthest distance.
  std::vector<double> offsets;
  const double from = -*lowest, to = 3 * *highest;
  for (int i = 1; i < 600; ++i) offsets.push_back(from + (to - from) * std::pow(i / 600.0, 2));
  Eigen::VectorXd p;
  if (!ScanStart(curve, offsets, [](double d, double d0) { return 1 / ((d + d0) * (d + d0)); },
                 WithDeadTime(trueRate, deadTime), p) ||
      !StartHeight(trueRate, curve.x, p)) {
    result.failure = "the counts do not fall with the distance";
    return result;
  }
  const RateModel model = WithDeadTime(OverHeight(trueRate, curve.x), deadTime);
  Eigen::MatrixXd covariance;
  double deviance = 0;
  bool converged = MaximiseLikelihood(curve, model, p, covariance, deviance, kBackground, result.backgroundAtBound);
  if (converged && freeExponent) {
    // The height above the least signal keeps its value as n joins: the
    // least signal is the same curve's at n = 2.
    Eigen::VectorXd q(4);
    q << p(0), p(1), p(2), 2.0;
    p = q;
    converged = MaximiseLikelihood(curve, model, p, covariance, deviance, kBackground, result.backgroundAtBound);
  }
  if (!converged) {
    result.failure = "the fit did not converge";
    return result;
  }
  BackgroundFromHeight(trueRate, curve.x, p, covariance, result.backgroundAtBound);
  result.amplitude = p(0);
  result.amplitudeSd = std::sqrt(covariance(0, 0));
  result.d0 = p(1);
  result.d0Sd = std::sqrt(covariance(1, 1));
  result.backgroundRate = p(2);
  result.backgroundRateSd = std::sqrt(covariance(2, 2));
  if (freeExponent) {
    result.exponent = p(3);
    result.exponentSd = std::sqrt(covariance(3, 3));
  }
  result.quality.deviance = deviance;
  result.quality.dof = points.size() - static_cast<std::size_t>(p.size());
  result.quality.pValue = UpperTail(deviance, result.quality.dof);
  return result;
}

SeriesKeyValues SeriesFitKeys(const DeadTimeResult& r) {
  if (!r.failure.empty()) return {};
  SeriesKeyValues keys = {{"dead_time", Number(r.deadTime)}, {"dead_time_sd", Number(r.deadTimeSd)}};
  AddQuality(keys, r.quality);
  return keys;
}

SeriesKeyValues SeriesFitKeys(const AbsorptionResult& r) {
  if (!r.failure.empty()) return {};
  SeriesKeyValues keys = {{"mu", Number(r.mu)},
                          {"mu_sd", Number(r.muSd)},
                          {"half_value_layer", Number(r.halfValueLayer)},
                          {"half_value_layer_sd", Number(r.halfValueLayerSd)},
                          {"initial_rate", Number(r.initialRate)},
                          {"background_rate", Number(r.backgroundRate)}};
  AddQuality(keys, r.quality);
  AddBound(keys, r.backgroundAtBound, r.backgroundRate);
  return keys;
}

SeriesKeyValues SeriesFitKeys(const DistanceResult& r) {
  if (!r.failure.empty()) return {};
  SeriesKeyValues keys = {{"d0", Number(r.d0)}, {"d0_sd", Number(r.d0Sd)}, {"exponent", Number(r.exponent)}};
  if (r.exponentFree) keys.emplace_back("exponent_sd", Number(r.exponentSd));
  keys.emplace_back("background_rate", Number(r.backgroundRate));
  AddQuality(keys, r.quality);
  AddBound(keys, r.backgroundAtBound, r.backgroundRate);
  return keys;
}

}  // namespace ct
