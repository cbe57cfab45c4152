#pragma once
// Range, tick and zoom arithmetic of the plot widget. Plain numbers, no
// display: the wx classes in MathPlot.h draw what these functions compute.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mp {

// A rectangle of data space: least and greatest x and y.
struct Bounds {
  double minX = -1.0;
  double maxX = 1.0;
  double minY = -1.0;
  double maxY = 1.0;
};

// The smallest bounds holding both.
Bounds Union(const Bounds& a, const Bounds& b);

// The bounds of points (xs[i], ys[i]) with vertical bars from ys[i] - lows[i]
// to ys[i] + highs[i]: the least and greatest x widened by 0.5, and the ends
// of the bars (a negative or non-finite length counts as none). -1 to 1 on
// both axes for no points or lists of unequal length.
Bounds ErrorBarBounds(const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>& lows,
                      const std::vector<double>& highs);

// The bounds shown by the plot: x grows to the right, y grows upwards.
using View = Bounds;

// The pixel rectangle that a view is mapped onto (the area inside the margins).
struct Area {
  double left = 0;
  double top = 0;
  double width = 1;
  double height = 1;
};

// A view that shows `b` exactly. An empty or inverted span, or one that is not
// finite, is widened so that the mapping stays defined.
View FitView(const Bounds& b);

double XToPixel(const View& v, const Area& a, double x);
double YToPixel(const View& v, const Area& a, double y);
double PixelToX(const View& v, const Area& a, double px);
double PixelToY(const View& v, const Area& a, double py);

// Zooms by `factor` (> 1 in, < 1 out) keeping the data point under pixel
// (px, py) where it is. A factor that is not positive and finite changes nothing.
View Zoom(const View& v, const Area& a, double px, double py, double factor);

// Moves the view so that the content follows a mouse drag of (dx, dy) pixels.
View Pan(const View& v, const Area& a, double dx, double dy);

// A logarithmic y axis: the view holds decimal logarithms of y (so zoom and
// pan stay linear on the screen). The bounds with their y in decades; a
// least y that is not positive becomes `floor` (> 0), a greatest one
// `floor` times ten.
Bounds LogYBounds(const Bounds& b, double floor);

// y on a logarithmic axis: log10(y), and for y not positive a value a whole
// view below `lo` (decades), so that what stands on zero is cut at the edge.
double LogAxisValue(double y, double lo, double hi);

// Tick values (in y, not decades) for a logarithmic axis over decades lo..hi
// of `pixels`, at least `minPixels` apart where they can be: 1, 2 and 5
// times each power of ten (when that gives three or more), else every power of ten (or every second, fifth
// ... when even those crowd), else, within less than a decade, multiples of
// a 1-2-5 step of y.
std::vector<double> LogTickValues(double lo, double hi, double pixels, double minPixels);

// A tick step of 1, 2 or 5 times a power of ten, the smallest such step that
// keeps at least `minPixels` between ticks when `span` covers `pixels`, and
// never below `minStep` (0: no lower limit). Returns 0 when nothing fits.
double TickStep(double span, double pixels, double minPixels, double minStep = 0.0);

// The multiples of `step` from `lo` to `hi` inclusive (with some rounding
// slack), at most `limit` of them; none for a step that is not positive.
std::vector<double> TickPositions(double lo, double hi, double step, std::size_t limit = 1000);

// Checks that `format` is a printf format for one double: exactly one
// conversion among f, F, e, E, g, G (with flags, width and precision), any
// other '%' written as "%%".
bool IsValidLabelFormat(const std::string& format);

// The finest step that `format` tells apart: 10^-precision for "%.Nf"
// ("%.0f" -> 1), 0 when the format does not fix it.
double LabelResolution(const std::string& format);

// The label of `value` under `format` (falls back to "%g" for an invalid
// format). A negative zero such as "-0" is written without its sign.
std::string FormatLabel(const std::string& format, double value);

// A segment from (x0, y0) to (x1, y1) clipped to the rectangle; nullopt when
// nothing of it lies inside. Keeps pixel coordinates within integer range
// however far a zoom throws the points.
struct Segment {
  double x0, y0, x1, y1;
};
std::optional<Segment> ClipSegment(const Segment& s, double left, double top, double right, double bottom);

// An axis of counts or rates: the bounds with y from 0 (none of its values
// lies below 0, whatever widening or error bars reach under it) up to the
// greatest y, or up to 1 when that is not above 0 (no data yet).
Bounds FromZeroY(const Bounds& b);

// Something drawn in the plot area, in pixels: a segment from (x0, y0) to
// (x1, y1) (a point when both ends are the same), or with `filled` the
// rectangle they span (a bar).
struct Mark {
  double x0, y0, x1, y1;
  bool filled = false;
};

// Corners of the plot area, in the order of the mpALIGN_ corner constants.
enum class Corner { NE = 0, NW = 1, SW = 2, SE = 3 };

// The number of marks that touch the box [left, right] x [top, bottom].
std::size_t MarksUnder(const std::vector<Mark>& marks, double left, double top, double right, double bottom);

// The corner of `area` where a box of width x height, `inset` pixels from
// both edges, lies over the fewest marks; of corners with equally few, the
// first of NE, NW, SE, SW. A box that cannot fit the area gets NE.
Corner LeastCoveredCorner(const Area& area, double width, double height, double inset,
                          const std::vector<Mark>& marks);

// Least and greatest value of aligned blocks of consecutive points (16, 32,
// 64 ... points, each starting at a multiple of its size), kept as points
// are appended, at amortised O(1) a point. Any range of points is then
// summed up from runs no longer than asked: O(log n) blocks at its two ends
// and whole blocks between, so that the cost of a drawing depends on the
// pixel columns it has, not on the points there are.
class BlockExtents {
 public:
  static constexpr std::size_t kSmallestBlock = 16;

  void Clear();
  // The next point's least and greatest value (both y for a curve; the ends
  // of its bar for an error bar). A NaN takes no part in a block's extent.
  void Append(double low, double high);
  std::size_t size() const { return count_; }

  // One run of consecutive points, first..last inclusive, with the least
  // and greatest value among them (NaN for a run of NaN points).
  struct Run {
    std::size_t first;
    std::size_t last;
    double low;
    double high;
  };
  // Visits runs that cover [begin, end) in order: whole blocks of at most
  // `maxRun` points where they fit, else single points whose values `raw`
  // gives (as the pair low, high).
  void ForEachRun(std::size_t begin, std::size_t end, std::size_t maxRun,
                  const std::function<std::pair<double, double>(std::size_t)>& raw,
                  const std::function<void(const Run&)>& visit) const;

 private:
  struct Extent {
    double low;
    double high;
  };
  static void Widen(Extent& e, double low, double high);

  std::vector<std::vector<Extent>> levels_;  // levels_[j]: blocks of kSmallestBlock << j points
  Extent pending_{};
  std::size_t count_ = 0;
};

// A point of a curve in pixels.
struct PixelPoint {
  double x;
  double y;
};

// Visits, in order, each pixel column that points i in [begin, end) of xs
// (not decreasing) fall in, x rounded to a whole pixel, with the least and
// greatest value of its points: whole blocks where they fit, else single
// points through `raw` (as for BlockExtents::ForEachRun). A column whose
// values are all NaN is left out. Costs O(columns log n), not O(n).
void ForEachColumn(const std::vector<double>& xs, const BlockExtents& blocks, std::size_t begin, std::size_t end,
                   const View& view, const Area& area,
                   const std::function<std::pair<double, double>(std::size_t)>& raw,
                   const std::function<void(double column, double low, double high)>& visit);

// The line through points i in [begin, end) of (xs, ys), x not decreasing,
// at the resolution of pixel columns: each column in view that points fall
// in gives one point at its least and one at its greatest pixel y, the one
// nearer the column before first, so that the line looks as the line
// through every point would, whatever their number; the points just
// outside the view are kept as they are. `blocks` hold the extents of ys;
// `yToPixel` maps a y value to pixels (a logarithmic axis included).
std::vector<PixelPoint> ColumnPolyline(const std::vector<double>& xs, const std::vector<double>& ys,
                                       const BlockExtents& blocks, std::size_t begin, std::size_t end,
                                       const View& view, const Area& area,
                                       const std::function<double(double)>& yToPixel);

// The points i in [begin, end) whose x lies in [lo, hi], as the index range
// [first, last), for xs not decreasing.
std::pair<std::size_t, std::size_t> VisibleRange(const std::vector<double>& xs, std::size_t begin,
                                                 std::size_t end, double lo, double hi);

}  // namespace mp
