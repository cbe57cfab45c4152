/*
 * Assigns readings to six curves and keeps the points and bounds of each. BeginRun moves the
 * selectors and extends the shown list; PlotChannel then appends single points, or ShowSum
 * replaces a whole curve, both finding it through CurveFor. Points also pass through two
 * WindowExtent queues, from which BoundsOf takes the bounds that FitBounds joins.
 */
#include "GraphModel.h"

#include <algorithm>
#include <cctype>

#include "FileSystem.h"
#include "Log.h"

namespace ct {

namespace {

// The selectors stop at 255 instead of wrapping to small values, which
// would quietly lift the six-graph limit after enough refused starts.
uint8_t Advance(unsigned value, unsigned by) { return static_cast<uint8_t>(std::min(value + by, 255u)); }

// The margin keeps a single point from giving a range of zero width: (0, 7) gives x from -0.5 to
// 0.5 and y from 6.5 to 7.5.
CurveBounds BoundsOf(const GraphSeries& s) {
  if (s.xExtent.empty() || s.yExtent.empty()) return CurveBounds{};
  return CurveBounds{s.xExtent.Least() - 0.5, s.xExtent.Greatest() + 0.5, s.yExtent.Least() - 0.5,
                     s.yExtent.Greatest() + 0.5};
}

}  // namespace

void WindowExtent::Clear() {
  least_.clear();
  greatest_.clear();
  pushed_ = 0;
  popped_ = 0;
}

// From front to back least_ rises and greatest_ falls, so the fronts are the extent. Pushing 5, 3,
// 4 leaves 3, 4 in least_ and 5, 4 in greatest_.
void WindowExtent::Push(double value) {
  // A value that a newer one matches or beats can never be the extent again.
  while (!least_.empty() && !(least_.back().second < value)) least_.pop_back();
  while (!greatest_.empty() && !(greatest_.back().second > value)) greatest_.pop_back();
  least_.emplace_back(pushed_, value);
  greatest_.emplace_back(pushed_, value);
  ++pushed_;
}

void WindowExtent::PopOldest() {
  if (empty()) return;
  // A later Push may already have removed the oldest value from a queue, so its number decides
  // whether the front goes.
  if (least_.front().first == popped_) least_.pop_front();
  if (greatest_.front().first == popped_) greatest_.pop_front();
  ++popped_;
}

bool operator==(const CurveBounds& a, const CurveBounds& b) {
  return a.minX == b.minX && a.maxX == b.maxX && a.minY == b.minY && a.maxY == b.maxY;
}

GraphModel::GraphModel() = default;

void GraphModel::ResetSelectors() { seriesSelector = {0, 1}; }

GraphRunPlan GraphModel::BeginRun(int deviceCount, bool overwrite) {
  GraphRunPlan plan;
  if (overwrite) {
    for (GraphSeries& s : curves_) {
      s.xs.clear();
      s.ys.clear();
      s.xExtent.Clear();
      s.yExtent.Clear();
    }
    plan.emptied = true;
    ResetSelectors();
  } else if (deviceCount == 1) {
    seriesSelector[0] = Advance(seriesSelector[0], 1);
  } else if (deviceCount == 2) {
    // Both selectors derive from the old first one: {0, 1} becomes {2, 3}, then {4, 5}, then {6,
    // 7}, which passes the limit.
    const unsigned old = seriesSelector[0];
    seriesSelector[0] = Advance(old, 2);
    seriesSelector[1] = Advance(old, 3);
  }

  plan.limitReached = seriesSelector[0] > 5 || seriesSelector[1] > 5;

  if (deviceCount == 1) {
    // Past the limit the run shows curve 0, the same fallback as in CurveFor.
    plan.runCurves = {seriesSelector[0] > 5 ? 0 : seriesSelector[0]};
  } else if (deviceCount == 2) {
    if (seriesSelector[0] == 2) {
      plan.runCurves = {2, 3};
    } else if (seriesSelector[0] == 4) {
      plan.runCurves = {4, 5};
    } else {
      plan.runCurves = {0, 1};
    }
  }
  for (int c : plan.runCurves) Show(c);
  return plan;
}

void GraphModel::Show(int curve) {
  if (std::find(shown_.begin(), shown_.end(), curve) == shown_.end()) shown_.push_back(curve);
}

int GraphModel::CurveFor(int slot) const {
  if (slot < 0 || slot > 1) return -1;
  const uint8_t s = seriesSelector[static_cast<std::size_t>(slot)];
  return s <= 5 ? s : 0;
}

bool GraphModel::AppendPoint(int curve, float x, float y) {
  GraphSeries& s = curves_.at(static_cast<std::size_t>(curve));
  if (s.xs.size() != s.ys.size()) {
    LogError("wxMathPlot error: X and Y vector are not of the same length!");
    return false;
  }
  // The channel number decides, not the point count: channels 0 to 300 fill 301 points, and
  // channel 301 then pushes out channel 0. The extents must drop their oldest value in the same
  // step to keep matching the points.
  if (x > kCurveWindowStart && !s.xs.empty()) {
    s.xs.erase(s.xs.begin());
    s.ys.erase(s.ys.begin());
    s.xExtent.PopOldest();
    s.yExtent.PopOldest();
  }
  s.xs.push_back(x);
  s.ys.push_back(y);
  s.xExtent.Push(x);
  s.yExtent.Push(y);
  s.bounds = BoundsOf(s);
  return true;
}

int GraphModel::PlotChannel(int slot, uint32_t channel, uint32_t count) {
  const int c = CurveFor(slot);
  if (c < 0) return -1;
  return AppendPoint(c, static_cast<float>(channel), static_cast<float>(count)) ? c : -1;
}

int GraphModel::ShowSum(int slot, const std::vector<uint64_t>& counts) {
  const int c = CurveFor(slot);
  if (c < 0) return -1;
  GraphSeries& s = curves_[static_cast<std::size_t>(c)];
  s.xs.resize(counts.size());
  s.ys.resize(counts.size());
  // Every point is replaced, so values left in the queues would distort the new bounds.
  s.xExtent.Clear();
  s.yExtent.Clear();
  for (std::size_t k = 0; k < counts.size(); ++k) {
    s.xs[k] = static_cast<double>(k);
    s.ys[k] = static_cast<double>(counts[k]);
    s.xExtent.Push(s.xs[k]);
    s.yExtent.Push(s.ys[k]);
  }
  // An empty sum (no sweep yet) keeps the bounds the curve had, as an
  // emptied curve does.
  if (!counts.empty()) s.bounds = BoundsOf(s);
  return c;
}

std::optional<CurveBounds> GraphModel::FitBounds() const {
  std::optional<CurveBounds> fit;
  for (int c : shown_) {
    const CurveBounds& b = curves_[static_cast<std::size_t>(c)].bounds;
    // Starting from the first shown curve keeps a default range from widening the fit.
    if (!fit) {
      fit = b;
      continue;
    }
    fit->minX = std::min(fit->minX, b.minX);
    fit->maxX = std::max(fit->maxX, b.maxX);
    fit->minY = std::min(fit->minY, b.minY);
    fit->maxY = std::max(fit->maxY, b.maxY);
  }
  return fit;
}

PictureType PictureTypeForPath(const std::string& path) {
  const std::string name = FileNameOf(path);
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden file's name, not an extension.
  if (dot == std::string::npos || dot == 0) return PictureType::Bmp;
  std::string ext = name.substr(dot + 1);
  // The unsigned char parameter matters because tolower is undefined for negative values other
  // than EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == "jpeg" || ext == "jpg") return PictureType::Jpeg;
  if (ext == "png") return PictureType::Png;
  return PictureType::Bmp;
}

}  // namespace ct
