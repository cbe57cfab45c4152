#pragma once
// The display-free model of ct_graph's "Series" window: the experiment, the
// points counted so far (one instrument's), the fit of them with the texts
// the window shows, the curve it plots, and the series' own file,
// Output/Series_<n> <stamp>.csv (SeriesFile). No wx: the unit tests drive
// it. The counting itself is SeriesCount's; the window hands each counted
// point to Add.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Logbook.h"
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
// when `exponentFree`); Free has none. With a counter's `deadTime` > 0 the
// absorption and distance curves are fitted as true rates (FitAbsorption),
// as `ct_probe series --dead-time`, and the curve drawn is what the counter
// counts of them, through the points.
SeriesFitShown FitSeriesShown(SeriesExperiment experiment, const std::vector<SeriesPoint>& points,
                              bool exponentFree, double deadTime = 0);

// How a series' logbook line ends, the `end` column: "series".
extern const char kEndSeries[];

class SeriesModel {
 public:
  SeriesModel() = default;
  // Ends the series (EndSeries).
  ~SeriesModel();
  SeriesModel(const SeriesModel&) = delete;
  SeriesModel& operator=(const SeriesModel&) = delete;

  // Gives each series' file its line in the logbook at `logbook`, written
  // by `program`, when the series ends.
  void KeepLogbook(const std::string& program, const std::string& logbook = LogbookPath());

  // The counter-timer's kept dead time in seconds (0: none), which the
  // absorption and distance fits take in; refits, and the file keeps it as
  // its `counter_dead_time` comment.
  void SetDeadTime(double seconds);
  double deadTime() const { return deadTime_; }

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
  // The next point begins a new series with a file of its own (EndSeries first).
  void NewSeries();
  // A series' file is replaced whole at each change, so its logbook line is
  // written once, when no change can follow: at NewSeries and when the
  // model goes (the window closes). One line per file, never two for the
  // same rows: `first_line` 2 (after the header), `lines` its rows, `ticks`
  // their ticks, `ticks_per_channel` a row's when all are alike (else 0),
  // `start` the first point's, `end` "series", the dead time it was fitted
  // with; width, unit and the record's columns stay empty or 0 (a series
  // counts with the settings file's record as it is). True when written or
  // nothing is to be written.
  bool EndSeries();

 private:
  bool Save();
  void Refit();
  bool UsesDeadTime() const;  // the experiment's fit takes the counter's dead time in
  std::unique_ptr<LogbookWriter> logbook_;
  std::string program_;
  std::string started_;  // the first point's local ISO 8601 time
  double deadTime_ = 0;
  SeriesExperiment experiment_ = SeriesExperiment::DeadTime;
  std::vector<SeriesPoint> points_;
  SeriesFitShown fit_;
  SeriesFile file_;
  int slot_ = 0;
  bool exponentFree_ = false;
};

}  // namespace ct
