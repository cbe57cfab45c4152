/*
 * Keeps a series of counted points, fits the chosen experiment to them and saves the points with
 * the fit's numbers. Free functions turn typed input into a point's label and a label into a row's
 * text or plot position; FitSeriesShown turns a fit into lines, keys and a curve to show.
 * SeriesModel runs Refit before Save, because Save writes the fit's keys beside the points. The
 * first Add sets the slot and the start time, and EndSeries closes the series with a logbook
 * entry.
 */
#include "SeriesModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <ctime>

#include "LocalTime.h"
#include "OutputFile.h"
#include "Rounding.h"

namespace ct {

namespace {

const char* const kExperimentNames[kSeriesExperiments] = {"Dead time: two sources", "Absorption", "Distance",
                                                          "Free"};
// Shares its index with kSourceLabels below: the names are shown, the labels are stored in the
// points. Index plus 1 is also the position on the plot, so both tables must keep this order.
const char* const kSourceNames[kDeadTimeSourceChoices] = {"source 1", "both", "source 2", "background"};
const char* const kSourceLabels[kDeadTimeSourceChoices] = {"1", "12", "2", "b"};
constexpr int kCurveSteps = 200;

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Real(const char* format, double value) {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Per(const std::string& unit) { return unit.empty() ? "" : " (1/" + unit + ")"; }
std::string In(const std::string& unit) { return unit.empty() ? "" : " (" + unit + ")"; }

// A background held on its bound has no uncertainty of its own: the line
// says where it is held, in the words `ct_probe series` uses.
std::string Background(double rate, double sd, bool atBound) {
  return atBound ? Real("%.6g", rate) + ", at its bound" : WithUncertainty(rate, sd);
}

void AddQuality(SeriesFitShown& shown, const SeriesFitQuality& q) {
  shown.lines.push_back({"Deviance / degrees of freedom", Real("%.3g", q.deviance) + " / " + std::to_string(q.dof)});
  shown.lines.push_back({"p-value", Real("%.3g", q.pValue)});
}

// The points' range of values, for the curve; false without two values.
bool ValueRange(const std::vector<SeriesPoint>& points, double& low, double& high) {
  // Labels that do not parse are skipped. The first that does sets both ends, and low and high
  // hold a usable range only when the result is true.
  bool any = false;
  for (const SeriesPoint& p : points) {
    double x = 0;
    std::string unit;
    if (!ParseLabelValue(p.label, x, unit)) continue;
    low = any ? std::min(low, x) : x;
    high = any ? std::max(high, x) : x;
    any = true;
  }
  return any && high > low;
}

template <typename Rate>
void Curve(SeriesFitShown& shown, const std::vector<SeriesPoint>& points, Rate rate) {
  double low = 0, high = 0;
  if (!ValueRange(points, low, high)) return;
  // Both ends are included, so 200 steps make 201 points: from 0 to 10 they lie 0.05 apart.
  for (int k = 0; k <= kCurveSteps; ++k) {
    const double x = low + (high - low) * k / kCurveSteps;
    const double y = rate(x);
    // The distance formula can divide by zero, or raise a negative number to a fractional power,
    // so such points are left out.
    if (!std::isfinite(y)) continue;
    shown.curveX.push_back(x);
    shown.curveY.push_back(y);
  }
}

}  // namespace

const char* SeriesExperimentName(SeriesExperiment experiment) {
  return kExperimentNames[static_cast<int>(experiment)];
}

const char* DeadTimeSourceName(int choice) {
  return choice >= 0 && choice < kDeadTimeSourceChoices ? kSourceNames[choice] : "";
}

const char* DeadTimeSourceLabel(int choice) {
  return choice >= 0 && choice < kDeadTimeSourceChoices ? kSourceLabels[choice] : "";
}

bool SeriesPointLabel(SeriesExperiment experiment, int sourceChoice, const std::string& value,
                      const std::string& unit, std::string& label, std::string& error) {
  if (experiment == SeriesExperiment::DeadTime) {
    if (sourceChoice < 0 || sourceChoice >= kDeadTimeSourceChoices) {
      error = "Choose which sources are in place";
      return false;
    }
    label = kSourceLabels[sourceChoice];
    return true;
  }
  const std::string number = Trimmed(value), unitText = Trimmed(unit);
  double x = 0;
  std::string rest;
  // Text left after the number, as in "5 mm", is refused here because the unit has a box of its
  // own.
  if (!ParseLabelValue(number, x, rest) || !rest.empty() || !std::isfinite(x)) {
    error = "The value takes a number, not '" + number + "'";
    return false;
  }
  if (unitText.empty() && experiment != SeriesExperiment::Free) {
    error = std::string(experiment == SeriesExperiment::Absorption ? "The thickness" : "The distance") +
            " needs its unit (mm, cm, mg/cm2, ...)";
    return false;
  }
  // The label must read back as this number and unit, and the file must
  // hold it.
  double check = 0;
  std::string checkUnit;
  label = unitText.empty() ? number : number + " " + unitText;
  // "5" and "mm" make "5 mm", which must parse to 5 and "mm" again. Exact comparison is right
  // here, since both numbers come from the same digits.
  if (!SeriesLabelIsValid(label) || !ParseLabelValue(label, check, checkUnit) || check != x ||
      checkUnit != unitText) {
    error = "The unit '" + unitText + "' cannot be kept in the series file";
    return false;
  }
  return true;
}

std::string SeriesRowValue(SeriesExperiment experiment, const std::string& label) {
  if (experiment == SeriesExperiment::DeadTime) {
    for (int k = 0; k < kDeadTimeSourceChoices; ++k) {
      if (label == kSourceLabels[k]) return kSourceNames[k];
    }
  }
  return label;
}

bool SeriesPlotX(SeriesExperiment experiment, const std::string& label, double& x) {
  if (experiment == SeriesExperiment::DeadTime) {
    for (int k = 0; k < kDeadTimeSourceChoices; ++k) {
      if (label == kSourceLabels[k]) {
        // Label "12" is drawn at 2 and "b" at 4, the numbers that SeriesAxisTitle explains.
        x = k + 1;
        return true;
      }
    }
    return false;
  }
  std::string unit;
  return ParseLabelValue(label, x, unit);
}

std::string SeriesAxisTitle(SeriesExperiment experiment, const std::string& unit) {
  switch (experiment) {
    case SeriesExperiment::DeadTime: return "Sources (1: source 1, 2: both, 3: source 2, 4: background)";
    case SeriesExperiment::Absorption: return "Thickness" + In(unit);
    case SeriesExperiment::Distance: return "Distance" + In(unit);
    default: return "Value" + In(unit);
  }
}

// After a failure only the failure text is filled in; keys, lines and curve stay empty. The window
// uses empty keys to tell that there is no fitted dead time to take.
SeriesFitShown FitSeriesShown(SeriesExperiment experiment, const std::vector<SeriesPoint>& points,
                              bool exponentFree, double deadTime) {
  SeriesFitShown shown;
  // The curve is fitted to true rates; the points are what the counter counted.
  const auto counted = [deadTime](double n) { return deadTime > 0 ? n / (1 + n * deadTime) : n; };
  const auto addDeadTime = [&] {
    if (deadTime > 0) shown.lines.push_back({"Counter's dead time (\u00b5s)", Real("%.6g", deadTime * 1e6)});
  };
  switch (experiment) {
    case SeriesExperiment::DeadTime: {
      // This fit finds the dead time, so it is not given the one that is kept, and it draws no
      // curve.
      const DeadTimeResult r = FitDeadTime(points);
      shown.failure = r.failure;
      if (!r.failure.empty()) break;
      shown.keys = SeriesFitKeys(r);
      shown.lines.push_back({"Dead time (\u00b5s)", WithUncertainty(r.deadTime * 1e6, r.deadTimeSd * 1e6)});
      AddQuality(shown, r.quality);
      break;
    }
    case SeriesExperiment::Absorption: {
      const AbsorptionResult r = FitAbsorption(points, deadTime);
      shown.failure = r.failure;
      if (!r.failure.empty()) break;
      shown.keys = SeriesFitKeys(r);
      shown.lines.push_back({"Attenuation coefficient \u03bc" + Per(r.unit), WithUncertainty(r.mu, r.muSd)});
      shown.lines.push_back({"Half-value layer" + In(r.unit), WithUncertainty(r.halfValueLayer, r.halfValueLayerSd)});
      shown.lines.push_back({"Initial rate (1/s)", WithUncertainty(r.initialRate, r.initialRateSd)});
      shown.lines.push_back({"Background rate (1/s)", Background(r.backgroundRate, r.backgroundRateSd, r.backgroundAtBound)});
      AddQuality(shown, r.quality);
      addDeadTime();
      // The fitted rate is turned back into what the counter would show: a true 1000 per second
      // with a dead time of 0.0001 s is drawn at 1000 / 1.1, about 909.
      Curve(shown, points,
            [&](double x) { return counted(r.initialRate * std::exp(-r.mu * x) + r.backgroundRate); });
      break;
    }
    case SeriesExperiment::Distance: {
      const DistanceResult r = FitDistance(points, exponentFree, deadTime);
      shown.failure = r.failure;
      if (!r.failure.empty()) break;
      shown.keys = SeriesFitKeys(r);
      shown.lines.push_back({"Offset d0" + In(r.unit), WithUncertainty(r.d0, r.d0Sd)});
      shown.lines.push_back(
          {"Exponent n", r.exponentFree ? WithUncertainty(r.exponent, r.exponentSd) : Real("%g", r.exponent) + " (fixed)"});
      shown.lines.push_back({"Amplitude A", WithUncertainty(r.amplitude, r.amplitudeSd)});
      shown.lines.push_back({"Background rate (1/s)", Background(r.backgroundRate, r.backgroundRateSd, r.backgroundAtBound)});
      AddQuality(shown, r.quality);
      addDeadTime();
      Curve(shown, points,
            [&](double d) { return counted(r.amplitude / std::pow(d + r.d0, r.exponent) + r.backgroundRate); });
      break;
    }
    // A free series has no fit: the result stays empty, without a failure text.
    default: break;
  }
  return shown;
}

const char kEndSeries[] = "series";

// Enters a series that is still open in the logbook, so closing the window does not lose its
// entry.
SeriesModel::~SeriesModel() { EndSeries(); }

// Until this is called there is no logbook, and EndSeries writes nothing.
void SeriesModel::KeepLogbook(const std::string& program, const std::string& logbook) {
  program_ = program;
  logbook_ = std::make_unique<LogbookWriter>(logbook);
}

void SeriesModel::Refit() { fit_ = FitSeriesShown(experiment_, points_, exponentFree_, deadTime_); }

void SeriesModel::SetDeadTime(double seconds) {
  if (seconds == deadTime_) return;
  deadTime_ = seconds;
  Refit();
  if (!points_.empty()) Save();
}

bool SeriesModel::SetExperiment(SeriesExperiment experiment) {
  // With points present only the experiment already set is accepted, and nothing changes.
  if (!points_.empty()) return experiment == experiment_;
  experiment_ = experiment;
  Refit();
  return true;
}

void SeriesModel::SetExponentFree(bool exponentFree) {
  exponentFree_ = exponentFree;
  Refit();
  if (!points_.empty()) Save();
}

bool SeriesModel::Add(int slot, const SeriesPoint& point) {
  // Also true after every earlier point was deleted: slot and start time are then taken anew.
  if (points_.empty()) {
    slot_ = slot;
    started_ = LocalIsoTime(std::time(nullptr));
  }
  points_.push_back(point);
  Refit();
  // False means that the file was not written; the point is in the series all the same.
  return Save();
}

bool SeriesModel::Delete(std::size_t index) {
  if (index >= points_.size()) return false;
  points_.erase(points_.begin() + static_cast<std::ptrdiff_t>(index));
  Refit();
  return Save();
}

void SeriesModel::NewSeries() {
  // Must come first, as the entry needs the points and the file's path, which the lines below
  // clear.
  EndSeries();
  points_.clear();
  Refit();
  file_.Forget();
}

bool SeriesModel::EndSeries() {
  // No logbook, no file or an entry already made: there is nothing to write, which counts as
  // success.
  if (!logbook_ || file_.path().empty() || started_.empty()) return true;
  LogbookEntry e;
  e.file = LogbookFileColumn(logbook_->path(), file_.path());
  e.firstLine = 2;
  e.lines = points_.size();
  e.instrument = slot_ + 1;
  e.program = program_;
  e.start = started_;
  e.stop = LocalIsoTime(std::time(nullptr));
  bool alike = !points_.empty();
  for (const SeriesPoint& p : points_) {
    // 5000 ticks to the second: 60 s are 300000. Rounding keeps a product just below a whole
    // number from losing a tick.
    const uint64_t ticks = static_cast<uint64_t>(std::llround(p.seconds * 5000));
    e.ticks += ticks;
    alike = alike && ticks == static_cast<uint64_t>(std::llround(points_.front().seconds * 5000));
  }
  // Set only when all points have the same length: three of 300000 ticks give 900000 / 3 = 300000.
  // An empty series is never alike, which also rules out a division by zero.
  if (alike) e.ticksPerChannel = static_cast<uint32_t>(std::min<uint64_t>(e.ticks / points_.size(), UINT32_MAX));
  e.end = kEndSeries;
  e.version = LogbookVersion();
  e.deadTime = DeadTimeColumn(UsesDeadTime() ? deadTime_ : 0);
  started_.clear();  // once per file
  // started_ is empty by now, so the destructor does not try a failed entry again.
  return logbook_->Append(e);
}

// The two experiments whose fits take the dead time in; for the others neither the file nor the
// logbook names one.
bool SeriesModel::UsesDeadTime() const {
  return experiment_ == SeriesExperiment::Absorption || experiment_ == SeriesExperiment::Distance;
}

bool SeriesModel::Save() {
  // A series whose file was never made has nothing to keep until a point is there.
  if (points_.empty() && file_.path().empty()) return true;
  // A copy, so that the dead time added for the file does not show up among the fit's own keys. A
  // series emptied by Delete also gets here, so its file loses the last point too.
  SeriesKeyValues keys = fit_.keys;
  if (UsesDeadTime() && deadTime_ > 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", deadTime_);
    keys.emplace_back(kSeriesDeadTimeKey, text);
  }
  return file_.Write(SeriesFilePath(slot_, FileTimeStamp()), points_, keys);
}

}  // namespace ct
