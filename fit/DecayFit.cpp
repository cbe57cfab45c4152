#include "DecayFit.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/LevenbergMarquardt>
#include <boost/math/distributions/chi_squared.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ct {

namespace {

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Expectations below this are taken as this: a trial step of the minimiser
// may drive the background negative, and the deviance needs mu > 0.
constexpr double kLeastExpectation = 1e-300;

// How much better than a flat reading the decay must fit (a likelihood-ratio
// test of two more parameters at 0.1 %: the chi-squared(2) quantile).
constexpr double kDecaySignificance = 13.815510557964274;

// Half-lives tried for the starting values, spread evenly in the logarithm
// from a quarter channel to this many times the fit range.
constexpr int kStartScanPoints = 80;
constexpr double kStartScanLongest = 30.0;

// Poisson deviance of one channel: 2 [mu - c + c ln(c / mu)], the last term 0 for c = 0.
double DevianceTerm(double c, double mu) {
  if (c <= 0) return 2.0 * mu;
  return 2.0 * (mu - c + c * std::log(c / mu));
}

// The decay part of channel i per unit of A: e^(-lambda i w) (1 - e^(-lambda w)) / lambda.
double DecayShape(double lambda, double channel, double w) {
  return std::exp(-lambda * channel * w) * -std::expm1(-lambda * w) / lambda;
}

// d/dlambda of DecayShape.
double DecayShapeSlope(double lambda, double channel, double w) {
  const double t = channel * w;
  const double e = std::exp(-lambda * t);
  const double part = -std::expm1(-lambda * w);
  return e * (-t * part / lambda + w * std::exp(-lambda * w) / lambda - part / (lambda * lambda));
}

// The counts and the fit range, with the fitted parameters
// x = (ln A, ln lambda[, B]): logarithms keep A and lambda positive and give
// the minimiser steps of like size.
struct DecayProblem {
  const uint32_t* counts;
  std::size_t first;
  std::size_t channels;
  double w;
  bool backgroundFree;
  double fixedBackground;

  double Background(const Eigen::VectorXd& x) const { return backgroundFree ? x[2] : fixedBackground; }

  double Deviance(double a, double lambda, double b) const {
    double d = 0;
    for (std::size_t k = 0; k < channels; ++k) {
      const double i = double(first + k);
      const double mu = a * DecayShape(lambda, i, w) + b * w;
      if (!(mu > 0)) return std::numeric_limits<double>::infinity();
      d += DevianceTerm(counts[first + k], mu);
    }
    return d;
  }
};

// Deviance residuals r_i = sign(mu_i - c_i) sqrt(deviance term): their sum of
// squares is the deviance, which Levenberg-Marquardt then minimises.
struct DevianceResiduals : Eigen::DenseFunctor<double> {
  explicit DevianceResiduals(const DecayProblem& p)
      : Eigen::DenseFunctor<double>(p.backgroundFree ? 3 : 2, static_cast<int>(p.channels)), problem(p) {}

  int operator()(const InputType& x, ValueType& r) const {
    const double a = std::exp(x[0]);
    const double lambda = std::exp(x[1]);
    const double b = problem.Background(x);
    for (std::size_t k = 0; k < problem.channels; ++k) {
      const double c = problem.counts[problem.first + k];
      const double mu = std::max(a * DecayShape(lambda, double(problem.first + k), problem.w) + b * problem.w,
                                 kLeastExpectation);
      const double term = std::max(DevianceTerm(c, mu), 0.0);
      r[Eigen::Index(k)] = (mu >= c ? 1.0 : -1.0) * std::sqrt(term);
    }
    return 0;
  }

  int df(const InputType& x, JacobianType& j) const {
    const double a = std::exp(x[0]);
    const double lambda = std::exp(x[1]);
    const double b = problem.Background(x);
    const double w = problem.w;
    for (std::size_t k = 0; k < problem.channels; ++k) {
      const double i = double(problem.first + k);
      const double c = problem.counts[problem.first + k];
      const double mu = std::max(a * DecayShape(lambda, i, w) + b * w, kLeastExpectation);
      const double term = std::max(DevianceTerm(c, mu), 0.0);
      const double r = std::sqrt(term);
      // dr/dmu = (1 - c/mu) / r, which tends to 1/sqrt(mu) where mu meets c.
      const double slope = r > 1e-6 ? std::fabs(1.0 - c / mu) / r : 1.0 / std::sqrt(mu);
      const Eigen::Index row = Eigen::Index(k);
      j(row, 0) = slope * a * DecayShape(lambda, i, w);
      j(row, 1) = slope * lambda * a * DecayShapeSlope(lambda, i, w);
      if (problem.backgroundFree) j(row, 2) = slope * w;
    }
    return 0;
  }

  const DecayProblem& problem;
};

// The best rate (and background, when free) for one half-life: weighted least
// squares of the counts with weights 1 / max(c, 1), a background below zero
// taken as zero. Gives the deviance, infinite when the candidate is unusable.
struct StartCandidate {
  double a = 0;
  double lambda = 0;
  double b = 0;
  double deviance = std::numeric_limits<double>::infinity();
};

StartCandidate LinearStart(const DecayProblem& p, double lambda) {
  StartCandidate s;
  s.lambda = lambda;
  double sgg = 0, sg1 = 0, s11 = 0, sgc = 0, s1c = 0;
  for (std::size_t k = 0; k < p.channels; ++k) {
    const double c = p.counts[p.first + k];
    const double weight = 1.0 / std::max(c, 1.0);
    const double g = DecayShape(lambda, double(p.first + k), p.w);
    sgg += weight * g * g;
    sg1 += weight * g * p.w;
    s11 += weight * p.w * p.w;
    sgc += weight * g * c;
    s1c += weight * p.w * c;
  }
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

// The deviance of the best flat reading: the mean count with a free
// background, the fixed background otherwise.
double FlatDeviance(const DecayProblem& p) {
  double level = p.fixedBackground * p.w;
  if (p.backgroundFree) {
    double sum = 0;
    for (std::size_t k = 0; k < p.channels; ++k) sum += p.counts[p.first + k];
    level = sum / double(p.channels);
  }
  double d = 0;
  for (std::size_t k = 0; k < p.channels; ++k) {
    const double c = p.counts[p.first + k];
    if (!(level > 0)) {
      if (c > 0) return std::numeric_limits<double>::infinity();
      continue;
    }
    d += DevianceTerm(c, level);
  }
  return d;
}

}  // namespace

double ExpectedCounts(const DecayParameters& p, double channel, double widthSeconds) {
  const double lambda = kLn2 / p.halfLife;
  return p.initialRate * DecayShape(lambda, channel, widthSeconds) + p.backgroundRate * widthSeconds;
}

DecayFitResult FitDecay(const uint32_t* counts, std::size_t n, const DecayFitOptions& options) {
  DecayFitResult result;
  result.widthSeconds = options.widthSeconds;
  result.backgroundFixed = options.fixedBackground.has_value();
  if (!(options.widthSeconds > 0) || !std::isfinite(options.widthSeconds) ||
      (options.fixedBackground && (!(*options.fixedBackground >= 0) || !std::isfinite(*options.fixedBackground)))) {
    result.failure = DecayFitFailure::BadOptions;
    return result;
  }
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

  const DecayProblem problem{counts, options.first, result.channels, options.widthSeconds,
                             !result.backgroundFixed, options.fixedBackground.value_or(0.0)};

  // Starting values: the half-life whose best linear rate and background fit
  // the counts best, from a quarter channel to many times the range.
  const double span = double(result.channels) * options.widthSeconds;
  const double shortest = options.widthSeconds / 4.0;
  const double longest = kStartScanLongest * span;
  StartCandidate start;
  for (int k = 0; k < kStartScanPoints; ++k) {
    const double halfLife = shortest * std::pow(longest / shortest, double(k) / (kStartScanPoints - 1));
    const StartCandidate s = LinearStart(problem, kLn2 / halfLife);
    if (s.deviance < start.deviance) start = s;
  }
  const double flat = FlatDeviance(problem);
  if (!std::isfinite(start.deviance) || !(flat - start.deviance >= kDecaySignificance)) {
    result.failure = DecayFitFailure::NoDecay;
    return result;
  }

  Eigen::VectorXd x(parameters);
  x[0] = std::log(start.a);
  x[1] = std::log(start.lambda);
  if (!result.backgroundFixed) x[2] = start.b;
  DevianceResiduals functor(problem);
  Eigen::LevenbergMarquardt<DevianceResiduals> lm(functor);
  lm.setMaxfev(2000);
  // The defaults stop at a relative change of sqrt(eps) in the deviance,
  // which leaves the half-life uncertain in its fifth digit.
  lm.setFtol(1e-14);
  lm.setXtol(1e-12);
  const Eigen::LevenbergMarquardtSpace::Status status = lm.minimize(x);
  using Eigen::LevenbergMarquardtSpace::Status;
  const bool stopped = status == Status::RelativeReductionTooSmall || status == Status::RelativeErrorTooSmall ||
                       status == Status::RelativeErrorAndReductionTooSmall || status == Status::CosinusTooSmall ||
                       status == Status::FtolTooSmall || status == Status::XtolTooSmall ||
                       status == Status::GtolTooSmall;

  const double a = std::exp(x[0]);
  const double lambda = std::exp(x[1]);
  const double b = problem.Background(x);
  const double deviance = problem.Deviance(a, lambda, b);
  if (!stopped || !std::isfinite(a) || !std::isfinite(lambda) || !(lambda > 0) || !std::isfinite(deviance)) {
    result.failure = DecayFitFailure::NotConverged;
    return result;
  }
  if (!(flat - deviance >= kDecaySignificance)) {
    result.failure = DecayFitFailure::NoDecay;
    return result;
  }

  // Fisher information in (A, T, B): sum of dmu_j dmu_k / mu over the range.
  const double halfLife = kLn2 / lambda;
  Eigen::MatrixXd fisher = Eigen::MatrixXd::Zero(Eigen::Index(parameters), Eigen::Index(parameters));
  Eigen::VectorXd grad(parameters);
  for (std::size_t k = 0; k < problem.channels; ++k) {
    const double i = double(problem.first + k);
    const double mu = a * DecayShape(lambda, i, problem.w) + b * problem.w;
    grad[0] = DecayShape(lambda, i, problem.w);
    grad[1] = a * DecayShapeSlope(lambda, i, problem.w) * (-lambda / halfLife);
    if (!result.backgroundFixed) grad[2] = problem.w;
    fisher.noalias() += grad * grad.transpose() / mu;
  }
  const Eigen::FullPivLU<Eigen::MatrixXd> lu(fisher);
  if (!lu.isInvertible()) {
    result.failure = DecayFitFailure::NotConverged;
    return result;
  }
  const Eigen::MatrixXd covariance = lu.inverse();
  for (Eigen::Index k = 0; k < covariance.rows(); ++k) {
    if (!(covariance(k, k) > 0) || !std::isfinite(covariance(k, k))) {
      result.failure = DecayFitFailure::NotConverged;
      return result;
    }
  }

  result.fit = DecayParameters{a, halfLife, b};
  result.initialRateSd = std::sqrt(covariance(0, 0));
  result.halfLifeSd = std::sqrt(covariance(1, 1));
  result.backgroundRateSd = result.backgroundFixed ? 0.0 : std::sqrt(covariance(2, 2));
  result.deviance = deviance;
  const boost::math::chi_squared_distribution<double> chi2(double(result.dof));
  result.pValue = boost::math::cdf(boost::math::complement(chi2, std::max(deviance, 0.0)));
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
      {"dof", "Degrees of freedom", ok ? std::to_string(r.dof) : "nan"},
      {"p_value", "p-value", real(r.pValue)},
  };
}

std::string DecayFitCsv(const DecayFitResult& r, const uint32_t* counts, std::size_t n) {
  std::string text = "quantity,value\r\n";
  for (const StatisticsRow& row : DecayFitTable(r)) text += row.key + "," + row.value + "\r\n";
  if (!r.ok()) text += "fit,failed " + FailureText(r.failure) + "\r\n";
  text += "\r\nchannel,time,counts,expected,residual\r\n";
  if (r.channels == 0) return text;
  for (std::size_t i = r.first; i <= r.last && i < n; ++i) {
    const double mu = r.ok() ? ExpectedCounts(r.fit, double(i), r.widthSeconds) : kNaN;
    const double residual = r.ok() ? (counts[i] - mu) / std::sqrt(mu) : kNaN;
    text += std::to_string(i) + "," + FormatReal(double(i) * r.widthSeconds) + "," + std::to_string(counts[i]) +
            "," + FormatReal(mu) + "," + FormatReal(residual) + "\r\n";
  }
  return text;
}

}  // namespace ct
