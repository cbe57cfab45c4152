#include "DecayFit.h"
#include "Rounding.h"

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
constexpr std::size_t kStartScanGroups = 2000;

// Poisson deviance of one channel: 2 [mu - c + c ln(c / mu)], the last term 0 for c = 0.
double DevianceTerm(double c, double mu) {
  if (c <= 0) return 2.0 * mu;
  return 2.0 * (mu - c + c * std::log(c / mu));
}

// The decay part of channel i per unit of A: e^(-lambda i w) (1 - e^(-lambda w)) / lambda.
double DecayShape(double lambda, double channel, double w) {
  return std::exp(-lambda * channel * w) * -std::expm1(-lambda * w) / lambda;
}

// The channels to fit, as counts in channels of width w whose first starts
// at channel `firstChannel` of the reading (in units of w, so a problem of
// grouped channels may start at a fraction), with the background free or fixed.
struct DecayProblem {
  std::vector<double> counts;
  double firstChannel = 0;
  double w = 0;
  bool backgroundFree = true;
  double fixedBackground = 0;

  double Background(const Eigen::VectorXd& x) const { return backgroundFree ? x[2] : fixedBackground; }

  // DecayShape of every channel, and with `slopes` its derivative by lambda:
  // one exp for all, the channels' factors as a running product.
  void Shapes(double lambda, std::vector<double>& shapes, std::vector<double>* slopes = nullptr) const {
    const std::size_t n = counts.size();
    shapes.resize(n);
    if (slopes) slopes->resize(n);
    const double q = std::exp(-lambda * w);
    const double part = -std::expm1(-lambda * w) / lambda;
    double e = std::exp(-lambda * firstChannel * w);
    for (std::size_t k = 0; k < n; ++k) {
      shapes[k] = e * part;
      if (slopes) {
        const double t = (firstChannel + double(k)) * w;
        (*slopes)[k] = e * (-t * part + w * q / lambda - part / lambda);
      }
      e *= q;
    }
  }

  double Deviance(double a, double lambda, double b) const {
    std::vector<double> g;
    Shapes(lambda, g);
    double d = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
      const double mu = a * g[k] + b * w;
      if (!(mu > 0)) return std::numeric_limits<double>::infinity();
      d += DevianceTerm(counts[k], mu);
    }
    return d;
  }
};

// The fit range of `counts`, or for starting values of a long one, its
// channels summed in groups of `group` (a remainder of fewer is left out).
DecayProblem MakeProblem(const uint32_t* counts, std::size_t first, std::size_t channels, double w,
                         const std::optional<double>& fixedBackground, std::size_t group = 1) {
  DecayProblem p;
  p.w = w * double(group);
  p.firstChannel = double(first) / double(group);
  p.backgroundFree = !fixedBackground;
  p.fixedBackground = fixedBackground.value_or(0.0);
  p.counts.reserve(channels / group);
  for (std::size_t k = 0; k + group <= channels; k += group) {
    double sum = 0;
    for (std::size_t j = 0; j < group; ++j) sum += counts[first + k + j];
    p.counts.push_back(sum);
  }
  return p;
}

// Deviance residuals r_i = sign(mu_i - c_i) sqrt(deviance term): their sum of
// squares is the deviance, which Levenberg-Marquardt then minimises.
struct DevianceResiduals : Eigen::DenseFunctor<double> {
  explicit DevianceResiduals(const DecayProblem& p)
      : Eigen::DenseFunctor<double>(p.backgroundFree ? 3 : 2, static_cast<int>(p.counts.size())), problem(p) {}

  int operator()(const InputType& x, ValueType& r) const {
    const double a = std::exp(x[0]);
    const double lambda = std::exp(x[1]);
    const double b = problem.Background(x);
    problem.Shapes(lambda, shapes);
    for (std::size_t k = 0; k < problem.counts.size(); ++k) {
      const double c = problem.counts[k];
      const double mu = std::max(a * shapes[k] + b * problem.w, kLeastExpectation);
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
    problem.Shapes(lambda, shapes, &slopes);
    for (std::size_t k = 0; k < problem.counts.size(); ++k) {
      const double c = problem.counts[k];
      const double mu = std::max(a * shapes[k] + b * w, kLeastExpectation);
      const double term = std::max(DevianceTerm(c, mu), 0.0);
      const double r = std::sqrt(term);
      // dr/dmu = (1 - c/mu) / r, which tends to 1/sqrt(mu) where mu meets c.
      const double slope = r > 1e-6 ? std::fabs(1.0 - c / mu) / r : 1.0 / std::sqrt(mu);
      const Eigen::Index row = Eigen::Index(k);
      j(row, 0) = slope * a * shapes[k];
      j(row, 1) = slope * lambda * a * slopes[k];
      if (problem.backgroundFree) j(row, 2) = slope * w;
    }
    return 0;
  }

  const DecayProblem& problem;
  mutable std::vector<double> shapes, slopes;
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
  std::vector<double> shapes;
  p.Shapes(lambda, shapes);
  double sgg = 0, sg1 = 0, s11 = 0, sgc = 0, s1c = 0;
  for (std::size_t k = 0; k < p.counts.size(); ++k) {
    const double c = p.counts[k];
    const double weight = 1.0 / std::max(c, 1.0);
    const double g = shapes[k];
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
    for (double c : p.counts) sum += c;
    level = sum / double(p.counts.size());
  }
  double d = 0;
  for (double c : p.counts) {
    if (!(level > 0)) {
      if (c > 0) return std::numeric_limits<double>::infinity();
      continue;
    }
    d += DevianceTerm(c, level);
  }
  return d;
}

// Levenberg-Marquardt on the deviance residuals from x; true when it stopped
// at an optimum (not for want of evaluations or on bad input).
bool Minimise(const DecayProblem& problem, Eigen::VectorXd& x) {
  DevianceResiduals functor(problem);
  Eigen::LevenbergMarquardt<DevianceResiduals> lm(functor);
  lm.setMaxfev(2000);
  // The defaults stop at a relative change of sqrt(eps) in the deviance,
  // which leaves the half-life uncertain in its fifth digit.
  lm.setFtol(1e-14);
  lm.setXtol(1e-12);
  const Eigen::LevenbergMarquardtSpace::Status status = lm.minimize(x);
  using Eigen::LevenbergMarquardtSpace::Status;
  return status == Status::RelativeReductionTooSmall || status == Status::RelativeErrorTooSmall ||
         status == Status::RelativeErrorAndReductionTooSmall || status == Status::CosinusTooSmall ||
         status == Status::FtolTooSmall || status == Status::XtolTooSmall || status == Status::GtolTooSmall;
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

  const DecayProblem problem = MakeProblem(counts, options.first, result.channels, options.widthSeconds,
                                           options.fixedBackground);
  // Starting values from at most this many groups of channels: a scan over
  // a long reading costs as much as over a short one.
  const std::size_t group = std::max<std::size_t>(1, result.channels / kStartScanGroups);
  const DecayProblem coarse = group == 1 ? DecayProblem() : MakeProblem(counts, options.first, result.channels,
                                                                       options.widthSeconds,
                                                                       options.fixedBackground, group);
  const DecayProblem& scanned = group == 1 ? problem : coarse;

  // Starting values: the half-life whose best linear rate and background fit
  // the counts best, from a quarter channel to many times the range.
  const double span = double(result.channels) * options.widthSeconds;
  const double shortest = options.widthSeconds / 4.0;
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

  Eigen::VectorXd x(parameters);
  x[0] = std::log(start.a);
  x[1] = std::log(start.lambda);
  if (!result.backgroundFixed) x[2] = start.b;
  // A long reading is first fitted in its groups, which brings the full fit
  // close to its optimum in a few cheap steps.
  if (group > 1 && !Minimise(coarse, x)) {
    x[0] = std::log(start.a);
    x[1] = std::log(start.lambda);
    if (!result.backgroundFixed) x[2] = start.b;
  }
  const bool stopped = Minimise(problem, x);

  const double a = std::exp(x[0]);
  const double lambda = std::exp(x[1]);
  const double b = problem.Background(x);
  const double deviance = problem.Deviance(a, lambda, b);
  if (!stopped || !std::isfinite(a) || !std::isfinite(lambda) || !(lambda > 0) || !std::isfinite(deviance)) {
    result.failure = DecayFitFailure::NotConverged;
    return result;
  }
  if (!(FlatDeviance(problem) - deviance >= kDecaySignificance)) {
    result.failure = DecayFitFailure::NoDecay;
    return result;
  }

  // Fisher information in (A, T, B): sum of dmu_j dmu_k / mu over the range.
  const double halfLife = kLn2 / lambda;
  Eigen::MatrixXd fisher = Eigen::MatrixXd::Zero(Eigen::Index(parameters), Eigen::Index(parameters));
  Eigen::VectorXd grad(parameters);
  std::vector<double> shapes, slopes;
  problem.Shapes(lambda, shapes, &slopes);
  for (std::size_t k = 0; k < problem.counts.size(); ++k) {
    const double mu = a * shapes[k] + b * problem.w;
    grad[0] = shapes[k];
    grad[1] = a * slopes[k] * (-lambda / halfLife);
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

std::vector<StatisticsRow> DecayFitDisplayTable(const DecayFitResult& r) {
  std::vector<StatisticsRow> rows = DecayFitTable(r);
  if (!r.ok()) return rows;
  RoundRows(rows, "half_life", "half_life_sd", r.fit.halfLife, r.halfLifeSd);
  RoundRows(rows, "initial_rate", "initial_rate_sd", r.fit.initialRate, r.initialRateSd);
  RoundRows(rows, "background_rate", "background_rate_sd", r.fit.backgroundRate, r.backgroundRateSd);
  return rows;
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
