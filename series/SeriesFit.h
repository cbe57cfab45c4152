#pragma once
// The fits of a lab's counting series: one point is `counts` pulses counted
// over `seconds` (an observed rate), at a value the student typed (the
// sources in place, an absorber's thickness, a distance). Each fit
// maximises the Poisson likelihood of the counts, not of the rates, so a
// point counted longer weighs more and a point of few counts is judged as
// Poisson counts are; its uncertainties are the square roots of the
// diagonal of the inverse Fisher information at the optimum, and the
// deviance against its degrees of freedom gives the p-value of the model.
// Plain C++, no display: shared by `ct_probe series` and the series file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ct {

struct SeriesPoint {
  std::string label;   // "1", "12", "2.5 mm", ...
  uint64_t counts = 0;
  double seconds = 0;  // > 0
};

// The goodness of fit every model reports.
struct SeriesFitQuality {
  double deviance = 0;
  std::size_t dof = 0;  // points - parameters
  double pValue = 1;    // upper tail of chi-squared(dof); 1 at dof 0 (an exact fit: nothing to test)
};

// Dead time by the two-source method: labels "1" (source 1), "2" (source 2),
// "12" (both) and optionally "b" (background; without it none is assumed);
// a label may be counted several times. With the true rates
// n = m/(1 - m tau) of the observed rates m (non-paralysable), the sources
// add: n1 + n2 = n12 + nb. The likelihood's optimum is the exact root tau of
// that equation at the pooled rates (the four rates and the four true ones
// determine each other), found between 0 and 1/m12; its uncertainty is the
// Fisher information of the pooled counts carried through the root. When
// m1 + m2 <= m12 + mb there is no root above 0: "the sources' counts are
// consistent with no dead time"; when m12 is not the largest rate, the
// rows cannot come from one counter and two sources at all. A counter with dead time tau counts less
// variably than Poisson: the variance of its count at observed rate m is the
// Poisson one times (1 - m tau)^2 (a renewal process), which the
// uncertainty and the deviance (each row's in units of it) take in; with
// Poisson variances tau's uncertainty would come out several times too
// large at the rates a two-source measurement uses.
struct DeadTimeResult {
  std::string failure;  // empty: a result; else the reason in words
  double deadTime = 0;  // seconds
  double deadTimeSd = 0;
  SeriesFitQuality quality;
};
DeadTimeResult FitDeadTime(const std::vector<SeriesPoint>& points);

extern const char* const kNoDeadTimeText;  // "the sources' counts are consistent with no dead time"

// The value of a label: a number, optionally followed by a unit ("2.5 mm",
// "10cm"); false if it does not start with one.
bool ParseLabelValue(const std::string& label, double& value, std::string& unit);

// Absorption: rate = R0 e^(-mu x) + B at thickness x (the labels' number, one
// unit for all), R0, mu and B free; the half-value layer ln 2/mu with its
// uncertainty ln 2 sd(mu)/mu^2.
//
// The background of both curves, as the decay fit's: it may go below 0, but
// only so far that every point still expects more than no counts (B above
// minus the least point's signal, less a small margin). A background whose
// true rate is 0 is then estimated without bias, a little below 0 about half
// the time (held at 0 instead, the other parameters would spread wider than
// their uncertainties). Where that limit binds (a far point of 0 counts, common
// at distance), B is held on it: the fit's steps stop there,
// `backgroundAtBound` says so, B's uncertainty is 0 and the others' come from
// the information of the parameters left free. B still counts as fitted in
// the degrees of freedom.
struct AbsorptionResult {
  std::string failure;
  std::string unit;  // of x, from the labels ("" if they have none)
  double mu = 0, muSd = 0;  // per unit of x
  double halfValueLayer = 0, halfValueLayerSd = 0;
  double initialRate = 0, initialRateSd = 0;  // R0, counts per second
  double backgroundRate = 0, backgroundRateSd = 0;  // sd 0 at the bound
  bool backgroundAtBound = false;
  SeriesFitQuality quality;
};
// With `deadTime` > 0 (seconds) the model is the true rate, and each point
// expects the counts of a non-paralysable counter, n/(1 + n tau) per second:
// R0 and B are then true rates. The estimate is the Poisson likelihood's;
// its covariance is the sandwich with each point's dispersion (1 - m tau)^2
// (see FitDeadTime), and the deviance is taken in units of it.
AbsorptionResult FitAbsorption(const std::vector<SeriesPoint>& points, double deadTime = 0);

// Distance: rate = A/(d + d0)^n + B at distance d, n fixed at 2 (the inverse
// square law) or free as a check of it; d + d0 stays above 0 at every point;
// B bounded as for FitAbsorption.
struct DistanceResult {
  std::string failure;
  std::string unit;
  double amplitude = 0, amplitudeSd = 0;  // A, counts per second times unit^n
  double d0 = 0, d0Sd = 0;
  double exponent = 2, exponentSd = 0;    // sd 0 when fixed
  bool exponentFree = false;
  double backgroundRate = 0, backgroundRateSd = 0;  // sd 0 at the bound
  bool backgroundAtBound = false;
  SeriesFitQuality quality;
};
// `deadTime` as for FitAbsorption.
DistanceResult FitDistance(const std::vector<SeriesPoint>& points, bool freeExponent, double deadTime = 0);

// The keys and values `ct_probe series` prints, in its order, as "%.6g":
// dead_time, dead_time_sd | mu, mu_sd, half_value_layer, half_value_layer_sd,
// initial_rate, background_rate | d0, d0_sd, exponent, [exponent_sd,]
// background_rate; then deviance, dof, p_value; and for a background held on
// its bound, background = "<B>, at its bound" (as `ct_probe fit` says it).
// Empty for a failed fit.
using SeriesKeyValues = std::vector<std::pair<std::string, std::string>>;
SeriesKeyValues SeriesFitKeys(const DeadTimeResult& result);
SeriesKeyValues SeriesFitKeys(const AbsorptionResult& result);
SeriesKeyValues SeriesFitKeys(const DistanceResult& result);

}  // namespace ct
