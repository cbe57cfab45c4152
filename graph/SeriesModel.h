#pragma once
// The display-free model of ct_graph's "Series" window: the experiment, the
// points counted so far (one instrument's), the fit of them with the texts
// the window shows, the curve it plots, and the series' own file,
// Output/Series_<n> <stamp>.csv (SeriesFile). No wx: the unit tests drive
// it. The counting itself is SeriesCount's; the window hands each counted
// point to Add.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "SeriesFile.h"
#include "SeriesFit.h"

namespace ct {

enum class SeriesExperiment { DeadTime, Absorption, Distance, Free };
constexpr int kSeriesExperiments = 4;

// "Dead time: two sources", "Absorption", "Distance", "Free".
const char* SeriesExperimentName(SeriesExperiment experiment);

// What is in place for one point of a dead-time series, in the order the
// window offers them; the label each point gets is the one `ct_probe
// series --model dead-time` reads: "1", "12", "2", "b".
constexpr int kDeadTimeSourceChoices = 4;
const char* DeadTimeSourceName(int choice);   // "source 1", "both", "source 2", "background"
const char* DeadTimeSourceLabel(int choice);  // "1", "12", "2", "b"

// The label of the next point from what the window holds: for a dead time
// the sources' choice; otherwise the typed value, a number, with its unit
// ("2.5 mm"; a Free point may go without one). False with the reason.
bool SeriesPointLabel(SeriesExperiment experiment, int sourceChoice, const std::string& value,
                      const std::string& unit, std::string& label, std::string& error);

// What the rows show of a label: a dead-time point's sources in words
// ("both" for "12"), any other label as it is.
std::string SeriesRowValue(SeriesExperiment experiment, const std::string& label);

// Where a point goes on the plot's horizontal axis: a dead-time point at
// 1 (source 1), 2 (both), 3 (source 2) or 4 (background); the others at the
// label's number. False for a label with no place.
bool SeriesPlotX(SeriesExperiment experiment, const std::string& label, double& x);

// The horizontal axis' title: "Sources (1: source 1, 2: both, 3: source 2,
// 4: background)", "Thickness (mm)", "Distance (cm)", "Value".
std::string SeriesAxisTitle(SeriesExperiment experiment, const std::string& unit);

struct SeriesFitShown {
  std::string failure;  // why there is no fit ("" when there is one, or for Free)
  // The window's lines: a name with its unit and the value to the digits
  // its uncertainty allows ("Half-value layer (mm)", "4.31 ± 0.12").
  std::vector<std::pair<std::string, std::string>> lines;
  SeriesKeyValues keys;                 // what the file keeps, as `ct_probe series` prints it
  std::vector<double> curveX, curveY;   // the fitted rate across the points' range; empty for none
};

// The fit of `points` for `experiment` (a distance's exponent fitted too
// when `exponentFree`); Free has none.
SeriesFitShown FitSeriesShown(SeriesExperiment experiment, const std::vector<SeriesPoint>& points,
                              bool exponentFree);

class SeriesModel {
 public:
  SeriesExperiment experiment() const { return experiment_; }
  // Only between series: once a point is counted the experiment stays
  // until NewSeries. False when it cannot change now.
  bool SetExperiment(SeriesExperiment experiment);

  // A distance's exponent: 2 (false) or fitted; refits.
  bool exponentFree() const { return exponentFree_; }
  void SetExponentFree(bool exponentFree);

  int slot() const { return slot_; }  // the instrument of the series' first point
  const std::vector<SeriesPoint>& points() const { return points_; }
  const SeriesFitShown& fit() const { return fit_; }
  const std::string& path() const { return file_.path(); }  // "" before the first point
  const std::string& fileError() const { return file_.error(); }

  // Adds a point counted on `slot` and refits; the first point of a series
  // makes its file (never one that exists: " (2)" and so on instead), each
  // later change replaces that file's contents whole. False when the file
  // could not be written (logged with its path, kept in fileError()); the
  // point stays in the series all the same and the next change tries again.
  bool Add(int slot, const SeriesPoint& point);
  // Deletes the row at `index` and refits; false for no such row, or as Add
  // for the file.
  bool Delete(std::size_t index);
  // The next point begins a new series with a file of its own.
  void NewSeries();

 private:
  bool Save();
  SeriesExperiment experiment_ = SeriesExperiment::DeadTime;
  std::vector<SeriesPoint> points_;
  SeriesFitShown fit_;
  SeriesFile file_;
  int slot_ = 0;
  bool exponentFree_ = false;
};

}  // namespace ct
