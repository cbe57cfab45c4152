/*
 * Does the range arithmetic of a plot: it maps data ranges to pixels and back, picks tick values,
 * formats labels, clips lines and thins long curves to one stroke per pixel column. Apart from
 * BlockExtents, which accumulates extents as points are appended, these are free functions working
 * on their arguments alone. FitView comes first, since the mapping functions divide by the spans
 * it makes usable. ColumnPolyline narrows a curve to the view with VisibleRange, then
 * ForEachColumn asks BlockExtents for each column's least and greatest value; both steps rely on x
 * not decreasing.
 */
#include "PlotMath.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace mp {

Bounds Union(const Bounds& a, const Bounds& b) {
  return Bounds{std::min(a.minX, b.minX), std::max(a.maxX, b.maxX), std::min(a.minY, b.minY),
                std::max(a.maxY, b.maxY)};
}

// Only x is padded; y ends exactly at the bar ends. One point (2, 5) with low 1 and high 2 gives x
// 1.5 to 2.5 and y 4 to 7. No points, or lists of unequal length, give the default Bounds.
Bounds ErrorBarBounds(const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>& lows,
                      const std::vector<double>& highs) {
  const std::size_t n = xs.size();
  if (n == 0 || ys.size() != n || lows.size() != n || highs.size() != n) return Bounds{};
  // A negative, infinite or NaN length counts as 0, so the point itself still takes part in the
  // bounds.
  auto length = [](double v) { return std::isfinite(v) && v > 0.0 ? v : 0.0; };
  Bounds b{xs[0], xs[0], ys[0] - length(lows[0]), ys[0] + length(highs[0])};
  for (std::size_t i = 1; i < n; ++i) {
    b.minX = std::min(b.minX, xs[i]);
    b.maxX = std::max(b.maxX, xs[i]);
    b.minY = std::min(b.minY, ys[i] - length(lows[i]));
    b.maxY = std::max(b.maxY, ys[i] + length(highs[i]));
  }
  b.minX -= 0.5;
  b.maxX += 0.5;
  return b;
}

namespace {

// Widens [lo, hi] when it has no usable span.
void WidenSpan(double& lo, double& hi) {
  // One unusable end discards both, as the other end alone says nothing about the span.
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    lo = -1.0;
    hi = 1.0;
    return;
  }
  if (lo > hi) std::swap(lo, hi);
  if (hi - lo > 0.0) return;
  // An empty span at 4 becomes 2 to 6; at 0, where half the value would still be no span, it
  // becomes -1 to 1.
  const double pad = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.5;
  lo -= pad;
  hi += pad;
}

// An area with no width or height left counts as one pixel, which keeps PixelToX, PixelToY and Pan
// from dividing by zero.
double SafeSize(double size) { return size > 0.0 ? size : 1.0; }

}  // namespace

View FitView(const Bounds& b) {
  View v = b;
  WidenSpan(v.minX, v.maxX);
  WidenSpan(v.minY, v.maxY);
  return v;
}

double XToPixel(const View& v, const Area& a, double x) {
  return a.left + (x - v.minX) * SafeSize(a.width) / (v.maxX - v.minX);
}

// Pixels grow downwards, so maxY lands on the area's top: with y from 0 to 10, top 20 and height
// 100, y = 7.5 gives pixel 45.
double YToPixel(const View& v, const Area& a, double y) {
  return a.top + (v.maxY - y) * SafeSize(a.height) / (v.maxY - v.minY);
}

double PixelToX(const View& v, const Area& a, double px) {
  return v.minX + (px - a.left) * (v.maxX - v.minX) / SafeSize(a.width);
}

double PixelToY(const View& v, const Area& a, double py) {
  return v.maxY - (py - a.top) * (v.maxY - v.minY) / SafeSize(a.height);
}

// Keeps the data point under (px, py) at its pixel by dividing its distances to all four edges by
// the same factor. With x from 0 to 10, the point at 2 and factor 2, the view becomes 1 to 6, and
// 2 is still a fifth of the way across.
View Zoom(const View& v, const Area& a, double px, double py, double factor) {
  // The negated comparison refuses NaN along with zero and negative factors.
  if (!(factor > 0.0) || !std::isfinite(factor)) return v;
  const double x = PixelToX(v, a, px);
  const double y = PixelToY(v, a, py);
  View z;
  z.minX = x - (x - v.minX) / factor;
  z.maxX = x + (v.maxX - x) / factor;
  z.minY = y - (y - v.minY) / factor;
  z.maxY = y + (v.maxY - y) / factor;
  // A span that vanishes in floating point would make the mapping divide by zero.
  if (!(z.maxX > z.minX) || !(z.maxY > z.minY)) return v;
  return z;
}

// dx and dy are pixels the content moves right and down. Over 100 pixels showing x from 0 to 10,
// dx = 10 gives -1 to 9; y shifts with the opposite sign because its pixels run downwards.
View Pan(const View& v, const Area& a, double dx, double dy) {
  const double shiftX = dx * (v.maxX - v.minX) / SafeSize(a.width);
  const double shiftY = dy * (v.maxY - v.minY) / SafeSize(a.height);
  return View{v.minX - shiftX, v.maxX - shiftX, v.minY + shiftY, v.maxY + shiftY};
}

// Turns the y bounds into decades and leaves x alone: y from 0 to 1000 with floor 0.5 becomes
// about -0.3 to 3. With no positive y at all, the range is the one decade above the floor.
Bounds LogYBounds(const Bounds& b, double floor) {
  if (!(floor > 0.0) || !std::isfinite(floor)) floor = 1.0;
  Bounds d = b;
  const double lo = b.minY > 0.0 ? b.minY : floor;
  const double hi = b.maxY > 0.0 ? b.maxY : floor * 10.0;
  // The floor can lie above the greatest y, as with maxY 0.1 and floor 0.5, so the two are put in
  // order here.
  d.minY = std::log10(std::min(lo, hi));
  d.maxY = std::log10(std::max(lo, hi));
  return d;
}

// lo and hi are decades, y is a plain value. A y without a finite logarithm is placed at least one
// decade below the view, so a curve runs off the bottom edge instead of yielding NaN: for 0 to 3
// it returns -3.
double LogAxisValue(double y, double lo, double hi) {
  if (y > 0.0 && std::isfinite(y)) return std::log10(y);
  return lo - std::max(hi - lo, 1.0);
}

// lo and hi are decades, but the returned ticks are y values. Three ways are tried in turn: 1, 2
// and 5 in each decade, whole decades, then even steps of y.
std::vector<double> LogTickValues(double lo, double hi, double pixels, double minPixels) {
  std::vector<double> values;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo) || !(pixels > 0.0) || !(minPixels > 0.0)) {
    return values;
  }
  const double span = hi - lo;
  const double room = pixels / minPixels;  // how many ticks fit
  // Starting at the decade below lo keeps the 2 and 5 of a decade the view enters midway: from lo
  // = 0.2, the 1 is dropped but 2, at 0.301, is kept.
  const double first = std::floor(lo);
  const double slack = 1e-9;
  if (span * 3.0 <= room) {
    for (double k = first; k <= hi + slack; k += 1.0) {
      for (double m : {1.0, 2.0, 5.0}) {
        const double v = m * std::pow(10.0, k);
        const double d = std::log10(v);
        if (d >= lo - slack && d <= hi + slack) values.push_back(v);
      }
    }
    // Two ticks say little about a scale: within a decade even steps say more.
    if (values.size() >= 3) return values;
    values.clear();
  }
  // The least step of 1 keeps ticks on whole decades. Decades 0 to 12 with room for 5 ticks get
  // step 5, hence 1, 1e5 and 1e10.
  const double step = TickStep(span, pixels, minPixels, 1.0);
  if (step > 0.0) {
    for (double d : TickPositions(lo, hi, step)) values.push_back(std::pow(10.0, d));
    if (values.size() >= 2) return values;
    values.clear();
  }
  // Less than a decade: even steps of y, spaced for the crowded top end.
  const double ylo = std::pow(10.0, lo);
  const double yhi = std::pow(10.0, hi);
  // Pixels per decade times the slope of log10 at yhi. Even steps of y lie closest together at the
  // top, so spacing that suffices there suffices lower down.
  const double topPixelsPerY = pixels / span / (yhi * std::log(10.0));
  const double linear = TickStep(yhi - ylo, (yhi - ylo) * topPixelsPerY, minPixels);
  for (double v : TickPositions(ylo, yhi, linear)) {
    if (v > 0.0) values.push_back(v);
  }
  return values;
}

// Returns the smallest 1, 2 or 5 times a power of ten that keeps ticks minPixels apart. Span 10
// over 400 pixels with 50 per tick allows 8 ticks, so the rough step is 1.25 and the result 2. It
// returns 0 when not even one spacing fits, which TickPositions turns into no ticks.
double TickStep(double span, double pixels, double minPixels, double minStep) {
  if (!(span > 0.0) || !std::isfinite(span) || !(pixels > 0.0) || !(minPixels > 0.0)) return 0.0;
  const double maxTicks = pixels / minPixels;
  if (maxTicks < 1.0) return 0.0;
  const double rough = span / maxTicks;  // the finest step that keeps the spacing
  double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (;;) {
    bool found = false;
    for (double m : {1.0, 2.0, 5.0}) {
      // The small tolerance keeps an exact fit (span 10 over 10 ticks) at step 1.
      if (m * power >= rough * (1.0 - 1e-9)) {
        step = m * power;
        found = true;
        break;
      }
    }
    if (found) break;
    // Reached when the rough step exceeds 5 times the power: 7 finds nothing among 1, 2 and 5 and
    // gets 10 on the next pass.
    power *= 10.0;
  }
  if (minStep > 0.0 && step < minStep) step = minStep;
  return step;
}

// Ticks are multiples of step, not offsets from lo: 0.3 to 1.1 with step 0.5 gives 0.5 and 1. The
// slack keeps a tick that rounding has pushed just past either end.
std::vector<double> TickPositions(double lo, double hi, double step, std::size_t limit) {
  std::vector<double> ticks;
  if (!(step > 0.0) || !std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return ticks;
  const double slack = step * 1e-9;
  const double first = std::ceil((lo - slack) / step);
  // Multiplying k by step avoids the error that repeated addition would build up. The limit also
  // ends the loop when k is so large that adding 1 no longer changes it.
  for (double k = first; ticks.size() < limit; k += 1.0) {
    double t = k * step;
    if (t > hi + slack) break;
    if (std::fabs(t) < slack) t = 0.0;  // no "-0" from rounding
    ticks.push_back(t);
  }
  return ticks;
}

namespace {

// Parses the one conversion of a label format; returns its precision (-1 when
// none is given) or nullopt when the format is not one double conversion.
std::optional<int> ParseLabelFormat(const std::string& f) {
  int conversions = 0;
  int precision = -1;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    ++i;
    // A doubled percent sign prints as text and takes no argument, so it is not counted.
    if (i < f.size() && f[i] == '%') continue;
    while (i < f.size() && std::strchr("-+ #0", f[i]) != nullptr && f[i] != '\0') ++i;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i;
    int p = -1;
    if (i < f.size() && f[i] == '.') {
      ++i;
      p = 0;
      while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) {
        // The cap keeps a long run of digits from overflowing the int.
        p = std::min(p * 10 + (f[i] - '0'), 100);
        ++i;
      }
    }
    // The conversion letter must follow directly, so "%d", "%s", "%*f" and "%lf" are refused; the
    // first three would make snprintf expect something other than a lone double.
    if (i >= f.size() || std::strchr("fFeEgG", f[i]) == nullptr) return std::nullopt;
    // Only fixed notation has the same resolution at every value; e and g formats leave the
    // precision at -1. A bare "%f" prints 6 decimals.
    if (std::tolower(static_cast<unsigned char>(f[i])) == 'f') precision = p < 0 ? 6 : p;
    ++conversions;
  }
  if (conversions != 1) return std::nullopt;
  return precision;
}

}  // namespace

bool IsValidLabelFormat(const std::string& format) { return ParseLabelFormat(format).has_value(); }

// The smallest difference the labels can show: 0.01 for "%.2f". The 0 for other formats means no
// least step when given to TickStep.
double LabelResolution(const std::string& format) {
  const auto precision = ParseLabelFormat(format);
  if (!precision || *precision < 0) return 0.0;
  return std::pow(10.0, -*precision);
}

std::string FormatLabel(const std::string& format, double value) {
  // snprintf takes its argument types from the format, so the format is checked before each use.
  const char* f = IsValidLabelFormat(format) ? format.c_str() : "%g";
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, f, value);
  std::string text(buffer);
  // Drops the sign of a value that rounded to zero: -0.001 with "%.2f" gives "0.00". Text without
  // a 0, such as "-inf", keeps its sign.
  if (!text.empty() && text.find('-') != std::string::npos &&
      text.find_first_of("123456789") == std::string::npos && text.find_first_of("0") != std::string::npos) {
    text.erase(text.find('-'), 1);
  }
  return text;
}

Bounds FromZeroY(const Bounds& b) {
  Bounds out = b;
  out.minY = 0.0;
  // With nothing above zero, the top becomes 1 so that the range from 0 still has a span.
  out.maxY = b.maxY > 0.0 && std::isfinite(b.maxY) ? b.maxY : 1.0;
  return out;
}

// Counts marks rather than covered area. A filled mark counts when its rectangle meets or touches
// the box, a line when some part of it survives clipping.
std::size_t MarksUnder(const std::vector<Mark>& marks, double left, double top, double right, double bottom) {
  std::size_t n = 0;
  for (const Mark& m : marks) {
    if (m.filled) {
      const double x0 = std::min(m.x0, m.x1), x1 = std::max(m.x0, m.x1);
      const double y0 = std::min(m.y0, m.y1), y1 = std::max(m.y0, m.y1);
      if (x0 <= right && x1 >= left && y0 <= bottom && y1 >= top) ++n;
    } else if (ClipSegment(Segment{m.x0, m.y0, m.x1, m.y1}, left, top, right, bottom)) {
      ++n;
    }
  }
  return n;
}

Corner LeastCoveredCorner(const Area& area, double width, double height, double inset,
                          const std::vector<Mark>& marks) {
  // A box that does not fit with its inset on both sides would overlap itself from corner to
  // corner, so counting is pointless and NE is returned.
  if (width + 2 * inset > area.width || height + 2 * inset > area.height) return Corner::NE;
  const double west = area.left + inset, east = area.left + area.width - inset - width;
  const double north = area.top + inset, south = area.top + area.height - inset - height;
  Corner best = Corner::NE;
  std::size_t fewest = 0;
  bool first = true;
  for (Corner c : {Corner::NE, Corner::NW, Corner::SE, Corner::SW}) {
    const double left = c == Corner::NE || c == Corner::SE ? east : west;
    const double top = c == Corner::NE || c == Corner::NW ? north : south;
    const std::size_t n = MarksUnder(marks, left, top, left + width, top + height);
    // The strict comparison lets the earlier corner win a tie: counts of 3, 1, 1 and 4 in the
    // order of the loop choose NW, and no marks at all choose NE.
    if (first || n < fewest) {
      best = c;
      fewest = n;
      first = false;
    }
  }
  return best;
}

std::optional<Segment> ClipSegment(const Segment& s, double left, double top, double right, double bottom) {
  // Liang-Barsky: the part of the segment for parameters t in [t0, t1].
  const double dx = s.x1 - s.x0;
  const double dy = s.y1 - s.y0;
  double t0 = 0.0;
  double t1 = 1.0;
  // One entry per edge: left, right, top, bottom. A negative p means the segment runs inwards
  // across that edge, a positive one outwards; q is the start's distance inside it. From (0, 5) to
  // (10, 5) with the box's x from 2 to 6, left gives t0 = 0.2 and right t1 = 0.6, leaving x 2 to
  // 6.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {s.x0 - left, right - s.x0, s.y0 - top, bottom - s.y0};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this edge, the segment is wholly inside or outside it; lying on the edge counts
    // as inside. A segment of zero length passes through here for all four edges.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return std::nullopt;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      if (t > t1) return std::nullopt;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return std::nullopt;
      t1 = std::min(t1, t);
    }
  }
  if (!std::isfinite(t0) || !std::isfinite(t1)) return std::nullopt;
  Segment c = s;
  // An end already inside keeps its exact coordinates instead of being recomputed with rounding.
  if (t0 > 0.0) {
    c.x0 = s.x0 + t0 * dx;
    c.y0 = s.y0 + t0 * dy;
  }
  if (t1 < 1.0) {
    c.x1 = s.x0 + t1 * dx;
    c.y1 = s.y0 + t1 * dy;
  }
  return c;
}

// pending_ needs no reset, because Append starts it afresh whenever count_ is a multiple of the
// block size, 0 included.
void BlockExtents::Clear() {
  levels_.clear();
  count_ = 0;
}

void BlockExtents::Widen(Extent& e, double low, double high) {
  // The negated comparison is also true while e.low is NaN, so the first real value replaces it; a
  // plain "less than" would keep NaN for good.
  if (!std::isnan(low) && !(e.low <= low)) e.low = low;
  if (!std::isnan(high) && !(e.high >= high)) e.high = high;
}

void BlockExtents::Append(double low, double high) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (count_ % kSmallestBlock == 0) pending_ = Extent{nan, nan};
  Widen(pending_, low, high);
  ++count_;
  // Points of an unfinished block stay out of levels_, and ForEachRun reads them through raw.
  if (count_ % kSmallestBlock != 0) return;
  if (levels_.empty()) levels_.emplace_back();
  levels_[0].push_back(pending_);
  // Two neighbouring blocks complete the block of twice their size above them.
  for (std::size_t j = 0; levels_[j].size() % 2 == 0; ++j) {
    // The level is added before the reference below is taken, as growing levels_ may move its
    // elements. The fourth smallest block completes a pair here and then, one level up, another.
    if (j + 1 == levels_.size()) levels_.emplace_back();
    const std::vector<Extent>& level = levels_[j];
    Extent e = level[level.size() - 2];
    Widen(e, level.back().low, level.back().high);
    levels_[j + 1].push_back(e);
  }
}

// Covers begin to end in order and without gaps, taking the largest stored block that starts at p
// and fits. With smallest blocks of S points and 4S points appended, S to 4S is visited as one
// block of S and one of 2S. Points no block covers are visited singly through raw, which must use
// the same indices as Append.
void BlockExtents::ForEachRun(std::size_t begin, std::size_t end, std::size_t maxRun,
                              const std::function<std::pair<double, double>(std::size_t)>& raw,
                              const std::function<void(const Run&)>& visit) const {
  std::size_t p = begin;
  while (p < end) {
    bool taken = false;
    for (std::size_t j = levels_.size(); j-- > 0;) {
      const std::size_t size = kSmallestBlock << j;
      // Block k of a level starts at k times its size, so p must be a multiple of it; the last
      // test skips blocks not yet completed.
      if (size > maxRun || p % size != 0 || p + size > end || p / size >= levels_[j].size()) continue;
      const Extent& e = levels_[j][p / size];
      visit(Run{p, p + size - 1, e.low, e.high});
      p += size;
      taken = true;
      break;
    }
    if (taken) continue;
    const auto [low, high] = raw(p);
    visit(Run{p, p, low, high});
    ++p;
  }
}

// Needs xs not decreasing between begin and end. The result is a half-open range of indices into
// xs that includes points equal to lo or hi: for 1, 2, 2, 5 with lo 2 and hi 4 it is 1 to 3.
std::pair<std::size_t, std::size_t> VisibleRange(const std::vector<double>& xs, std::size_t begin,
                                                 std::size_t end, double lo, double hi) {
  const auto first = std::lower_bound(xs.begin() + begin, xs.begin() + end, lo);
  const auto last = std::upper_bound(first, xs.begin() + end, hi);
  return {std::size_t(first - xs.begin()), std::size_t(last - xs.begin())};
}

// Finds each column's end by binary search and its extent from stored blocks, so the cost follows
// the columns rather than the points. The blocks must match xs index for index.
void ForEachColumn(const std::vector<double>& xs, const BlockExtents& blocks, std::size_t begin, std::size_t end,
                   const View& view, const Area& area,
                   const std::function<std::pair<double, double>(std::size_t)>& raw,
                   const std::function<void(double, double, double)>& visit) {
  constexpr std::size_t kAnyLength = std::numeric_limits<std::size_t>::max();
  std::size_t i = begin;
  while (i < end) {
    const double column = std::round(XToPixel(view, area, xs[i]));
    // The column's points end where x reaches its right edge.
    const double edge = PixelToX(view, area, column + 0.5);
    std::size_t next = std::size_t(std::lower_bound(xs.begin() + i, xs.begin() + end, edge) - xs.begin());
    // Without this step i would not advance and the loop would never end.
    if (next <= i) next = i + 1;  // rounding at the edge: the point stands alone
    double low = std::numeric_limits<double>::quiet_NaN();
    double high = low;
    blocks.ForEachRun(i, next, kAnyLength, raw, [&](const BlockExtents::Run& r) {
      if (!std::isnan(r.low) && !(low <= r.low)) low = r.low;
      if (!std::isnan(r.high) && !(high >= r.high)) high = r.high;
    });
    // A column holding nothing but NaN is not visited.
    if (!std::isnan(low) && !std::isnan(high)) visit(column, low, high);
    i = next;
  }
}

// Gives at most two points per pixel column, plus one neighbour on either side of the view.
// yToPixel must keep or reverse order throughout, so that a column's extreme values are also its
// extreme pixels.
std::vector<PixelPoint> ColumnPolyline(const std::vector<double>& xs, const std::vector<double>& ys,
                                       const BlockExtents& blocks, std::size_t begin, std::size_t end,
                                       const View& view, const Area& area,
                                       const std::function<double(double)>& yToPixel) {
  std::vector<PixelPoint> out;
  if (begin >= end) return out;
  const auto [first, last] = VisibleRange(xs, begin, end, view.minX, view.maxX);
  // The points just outside the view keep the line running to its edges.
  auto single = [&](std::size_t i) {
    const double y = yToPixel(ys[i]);
    if (std::isfinite(y)) out.push_back(PixelPoint{XToPixel(view, area, xs[i]), y});
  };
  if (first > begin) single(first - 1);
  ForEachColumn(
      xs, blocks, first, last, view, area, [&](std::size_t i) { return std::make_pair(ys[i], ys[i]); },
      [&](double column, double low, double high) {
        const PixelPoint top{column, yToPixel(high)};
        const PixelPoint bottom{column, yToPixel(low)};
        if (!std::isfinite(top.y) || !std::isfinite(bottom.y)) return;
        // Starting at the end nearer the previous point keeps the joining line short: after y
        // pixel 100, a column from 40 to 90 is drawn from 90 to 40.
        const bool bottomFirst =
            !out.empty() && std::fabs(out.back().y - bottom.y) < std::fabs(out.back().y - top.y);
        out.push_back(bottomFirst ? bottom : top);
        // A flat column needs only one point.
        if (top.y != bottom.y) out.push_back(bottomFirst ? top : bottom);
      });
  if (last < end) single(last);
  return out;
}

}  // namespace mp
