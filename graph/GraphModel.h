#pragma once
// The rules of the graph view without a display: six curves, the two series
// selectors, which curves a run fills and shows, the six-graph limit, the
// 301-point window and the bounds that the view is fitted to.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ct {

constexpr int kCurveCount = 6;
// Past this channel number a curve drops its oldest point for each new one.
constexpr double kCurveWindowStart = 300.0;

struct CurveBounds {
  double minX = -1.0;
  double maxX = 1.0;
  double minY = -1.0;
  double maxY = 1.0;
};

bool operator==(const CurveBounds& a, const CurveBounds& b);

// The least and greatest of the values in a window that gains values at its
// end and loses its oldest ones (two monotonic queues): amortised O(1) a
// value, so that a curve's bounds never need a pass over its points.
class WindowExtent {
 public:
  void Clear();
  void Push(double value);
  void PopOldest();
  bool empty() const { return pushed_ == popped_; }
  // Only while not empty.
  double Least() const { return least_.front().second; }
  double Greatest() const { return greatest_.front().second; }

 private:
  // (number of the value, value): the candidates, oldest first.
  std::deque<std::pair<uint64_t, double>> least_;
  std::deque<std::pair<uint64_t, double>> greatest_;
  uint64_t pushed_ = 0;
  uint64_t popped_ = 0;
};

// One curve: point i is (xs[i], ys[i]). `bounds` follow the rule of the
// curve's layer: the points' extent widened by 0.5, -1 to 1 before the first
// point, and unchanged when the curve is emptied.
struct GraphSeries {
  std::vector<double> xs;
  std::vector<double> ys;
  CurveBounds bounds;
  WindowExtent xExtent;  // of xs, kept as points come and go
  WindowExtent yExtent;  // of ys
};

// What the start of a run (or of a triggered reading) did.
struct GraphRunPlan {
  bool emptied = false;        // all six curves were emptied ("Overwrite Graph")
  bool limitReached = false;   // a selector passed 5: the reading must stop
  std::vector<int> runCurves;  // the curves the run shows, in joining order
};

class GraphModel {
 public:
  GraphModel();

  // The curve each device slot plots into; 0 to 5, a greater value means curve 0.
  std::array<uint8_t, 2> seriesSelector{{0, 1}};

  void ResetSelectors();

  // Empties (overwrite) or advances the selectors for `deviceCount` devices,
  // checks the six-graph limit and shows the run's curves.
  GraphRunPlan BeginRun(int deviceCount, bool overwrite);

  // The curve that `device` (0 or 1) plots into; -1 for another slot.
  int CurveFor(int slot) const;

  // Appends one point to `curve`: with a channel number past 300 the oldest
  // point is drawn first. Lists of unequal length are an error: it is logged and
  // nothing changes (returns false).
  bool AppendPoint(int curve, float x, float y);

  // One completed channel: the device's curve gets (channel, count) in single
  // precision. Returns the curve changed, or -1 when nothing changed.
  int PlotChannel(int slot, uint32_t channel, uint32_t count);

  // Instrument `slot`'s sum of sweeps in place of its curve's points: point
  // i is (i, counts[i]) for every channel, in double precision (a sum passes
  // 2^24 counts long before 2^53), and without the 301-point window (the
  // plot draws a long curve per pixel column). Returns the curve, or -1 for
  // another slot.
  int ShowSum(int slot, const std::vector<uint64_t>& counts);

  // The range that fits every shown curve; none while no curve is shown.
  std::optional<CurveBounds> FitBounds() const;

  const GraphSeries& curve(int index) const { return curves_.at(static_cast<std::size_t>(index)); }
  GraphSeries& curve(int index) { return curves_.at(static_cast<std::size_t>(index)); }
  // The shown curves in the order they joined the plot.
  const std::vector<int>& shown() const { return shown_; }

 private:
  void Show(int curve);

  std::array<GraphSeries, kCurveCount> curves_;
  std::vector<int> shown_;
};

// The picture format of a screenshot, from the extension of the chosen path
// (the text after the last dot of the file name, any case): "jpeg" and "jpg"
// give Jpeg, "png" gives Png, anything else (also none) gives Bmp.
enum class PictureType { Bmp, Jpeg, Png };
PictureType PictureTypeForPath(const std::string& path);

}  // namespace ct
