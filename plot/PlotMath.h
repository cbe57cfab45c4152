#pragma once
// Range, tick and zoom arithmetic of the plot widget. Plain numbers, no
// display: the wx classes in MathPlot.h draw what these functions compute.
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

}  // namespace mp
