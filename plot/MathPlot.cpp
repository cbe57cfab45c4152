#include "MathPlot.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Points further out than this are clipped before they become wxCoord, so a
// deep zoom cannot overflow the toolkit's integer coordinates.
constexpr double kClipSlack = 16.0;

wxCoord ToCoord(double v) { return static_cast<wxCoord>(std::lround(v)); }

// The length of an error bar's half: a negative or non-finite one is none.
double BarLength(double v) { return std::isfinite(v) && v > 0.0 ? v : 0.0; }

// Pixel gap kept between neighbouring labels.
constexpr int kLabelGap = 16;

// Confines drawing to `rect` for the life of the object when `active`.
class ClipTo {
 public:
  ClipTo(wxDC& dc, const wxRect& rect, bool active) : dc_(dc), active_(active) {
    if (active_) dc_.SetClippingRegion(rect);
  }
  ~ClipTo() {
    if (active_) dc_.DestroyClippingRegion();
  }
  ClipTo(const ClipTo&) = delete;
  ClipTo& operator=(const ClipTo&) = delete;

 private:
  wxDC& dc_;
  bool active_;
};

void EnsureImageHandler(wxBitmapType type) {
  if (wxImage::FindHandler(type) != nullptr) return;
  if (type == wxBITMAP_TYPE_PNG) wxImage::AddHandler(new wxPNGHandler);
  if (type == wxBITMAP_TYPE_JPEG) wxImage::AddHandler(new wxJPEGHandler);
}

}  // namespace

wxRect mpDrawContext::AreaRect() const {
  return wxRect(ToCoord(area.left), ToCoord(area.top), ToCoord(area.width), ToCoord(area.height));
}

mpScale::mpScale(const wxString& name, int align, bool ticks) : align_(align), ticks_(ticks) { name_ = name; }

wxString mpScale::Label(double value) const { return wxString::FromUTF8(mp::FormatLabel(labelFormat_, value)); }

wxPen mpScale::GridPen() { return wxPen(wxColour(170, 170, 170), 1, wxPENSTYLE_DOT); }

namespace {

// The graphics context of a window frame that may be drawn on directly:
// device pixels are logical pixels.
wxGraphicsContext* ScreenContext(wxDC& dc, const mpDrawContext& ctx) {
  if (!ctx.screen) return nullptr;
  wxGraphicsContext* gc = dc.GetGraphicsContext();
  if (gc == nullptr || dc.GetContentScaleFactor() != 1.0 || !gc->GetTransform().IsIdentity()) return nullptr;
  return gc;
}

}  // namespace

void mpScale::DrawGrid(wxDC& dc, const mpDrawContext& ctx, const std::vector<GridLine>& lines) {
  if (lines.empty()) return;
  wxGraphicsContext* gc = ScreenContext(dc, ctx);
  if (gc == nullptr || gc->GetAntialiasMode() != wxANTIALIAS_NONE) {
    dc.SetPen(GridPen());
    for (const GridLine& l : lines) {
      if (l.down) {
        dc.DrawLine(l.x, l.y, l.x, l.y + l.length);
      } else {
        dc.DrawLine(l.x, l.y, l.x + l.length, l.y);
      }
    }
    return;
  }
  // Stroking the dotted pen, each dot with its round caps, is most of a
  // frame's cost with software rendering. Without antialiasing it comes
  // out as two pixels every four from the line's start, up to and with the
  // line's end pixel: a strip of such dots is laid down instead, cut to the
  // line's pixels.
  if (dotsRenderer_ != gc->GetRenderer()) {
    auto strip = [gc](bool down) {
      wxImage image(down ? 1 : kDotStrip, down ? kDotStrip : 1);
      image.InitAlpha();
      const wxColour colour = GridPen().GetColour();
      for (int i = 0; i < kDotStrip; ++i) {
        const int x = down ? 0 : i, y = down ? i : 0;
        image.SetRGB(x, y, colour.Red(), colour.Green(), colour.Blue());
        image.SetAlpha(x, y, i % 4 < 2 ? wxALPHA_OPAQUE : wxALPHA_TRANSPARENT);
      }
      return gc->CreateBitmapFromImage(image);
    };
    dotsAcross_ = strip(false);
    dotsDown_ = strip(true);
    dotsRenderer_ = gc->GetRenderer();
  }
  for (const GridLine& l : lines) {
    // Pieces of a whole number of strips keep the dots' phase.
    for (wxCoord at = 0; at <= l.length; at += kDotStrip) {
      const wxCoord run = std::min<wxCoord>(kDotStrip, l.length - at + 1);
      const wxCoord x = l.down ? l.x : l.x + at;
      const wxCoord y = l.down ? l.y + at : l.y;
      gc->PushState();
      if (l.down) {
        gc->Clip(x, y, 1, run);
        gc->DrawBitmap(dotsDown_, x, y, 1, kDotStrip);
      } else {
        gc->Clip(x, y, run, 1);
        gc->DrawBitmap(dotsAcross_, x, y, kDotStrip, 1);
      }
      gc->PopState();
    }
  }
}

void mpScale::KeepExtentsFor(const wxFont& font) {
  if (extentsFont_.IsOk() && font == extentsFont_ && extents_.size() < 1024) return;
  extents_.clear();
  charHeight_ = -1;
  extentsFont_ = font;
}

wxSize mpScale::TextExtent(wxDC& dc, const mpDrawContext& ctx, const wxString& text) {
  if (ScreenContext(dc, ctx) == nullptr) return dc.GetTextExtent(text);
  KeepExtentsFor(dc.GetFont());
  const auto known = extents_.find(text);
  if (known != extents_.end()) return known->second;
  const wxSize size = dc.GetTextExtent(text);
  extents_.emplace(text, size);
  return size;
}

int mpScale::CharHeight(wxDC& dc, const mpDrawContext& ctx) {
  if (ScreenContext(dc, ctx) == nullptr) return dc.GetCharHeight();
  KeepExtentsFor(dc.GetFont());
  if (charHeight_ < 0) charHeight_ = dc.GetCharHeight();
  return charHeight_;
}

void mpScale::DrawLabel(wxDC& dc, const mpDrawContext& ctx, const wxString& text, wxCoord x, wxCoord y,
                        double angle) {
  wxGraphicsContext* gc = ScreenContext(dc, ctx);
  if (gc == nullptr || text.empty() || text.find('\n') != wxString::npos ||
      dc.GetBackgroundMode() != wxBRUSHSTYLE_TRANSPARENT) {
    if (angle == 0.0) {
      dc.DrawText(text, x, y);
    } else {
      dc.DrawRotatedText(text, x, y, angle);
    }
    return;
  }
  if (keptText_.Draw(*gc, dc.GetFont(), dc.GetTextForeground(), text, x, y, angle)) return;
  gc->DrawText(text, x, y, angle * M_PI / 180.0);
}

mpScaleX::mpScaleX(const wxString& name, int align, bool ticks) : mpScale(name, align, ticks) {}

void mpScaleX::Plot(wxDC& dc, const mpDrawContext& ctx) {
  const wxRect area = ctx.AreaRect();
  const wxRect extent = drawOutsideMargins_ ? ctx.frame : area;
  dc.SetFont(DrawingFont());
  dc.SetTextForeground(pen_.GetColour());

  wxCoord axisY = area.GetBottom() + 1;
  if (align_ == mpALIGN_TOP) axisY = area.GetTop();
  if (align_ == mpALIGN_CENTER) axisY = ToCoord(std::clamp(ctx.y2p(0.0), double(area.GetTop()), double(area.GetBottom() + 1)));

  // Labels need room for the wider of the two ends of the range.
  const int labelWidth =
      std::max(TextExtent(dc, ctx, Label(ctx.view.minX)).x, TextExtent(dc, ctx, Label(ctx.view.maxX)).x);
  const double step = mp::TickStep(ctx.view.maxX - ctx.view.minX, ctx.area.width, labelWidth + kLabelGap,
                                   mp::LabelResolution(labelFormat_));
  const std::vector<double> ticks = mp::TickPositions(ctx.view.minX, ctx.view.maxX, step);

  std::vector<GridLine> grid;
  dc.SetPen(pen_);
  for (double t : ticks) {
    const wxCoord x = ToCoord(ctx.x2p(t));
    if (ticks_) {
      dc.DrawLine(x, axisY - 4, x, axisY + 1);
    } else {
      grid.push_back({x, extent.GetTop(), extent.GetHeight(), true});
    }
  }
  DrawGrid(dc, ctx, grid);
  dc.SetPen(pen_);
  dc.DrawLine(extent.GetLeft(), axisY, extent.GetRight() + 1, axisY);

  const int textHeight = CharHeight(dc, ctx);
  const bool above = align_ == mpALIGN_TOP;
  for (double t : ticks) {
    const wxString label = Label(t);
    const wxSize size = TextExtent(dc, ctx, label);
    // A label at an end of the axis is moved in rather than cut by the
    // edge of the window or picture.
    const wxCoord x = std::clamp(ToCoord(ctx.x2p(t)) - size.x / 2, ctx.frame.GetLeft(),
                                 std::max(ctx.frame.GetLeft(), ctx.frame.GetRight() - size.x));
    DrawLabel(dc, ctx, label, x, above ? axisY - 3 - size.y : axisY + 3);
  }
  if (!name_.empty()) {
    const wxSize size = TextExtent(dc, ctx, name_);
    const wxCoord x = area.GetLeft() + (area.GetWidth() - size.x) / 2;
    DrawLabel(dc, ctx, name_, x, above ? axisY - 6 - textHeight - size.y : axisY + 6 + textHeight);
  }
}

mpScaleY::mpScaleY(const wxString& name, int align, bool ticks) : mpScale(name, align, ticks) {}

void mpScaleY::Plot(wxDC& dc, const mpDrawContext& ctx) {
  const wxRect area = ctx.AreaRect();
  const wxRect extent = drawOutsideMargins_ ? ctx.frame : area;
  dc.SetFont(DrawingFont());
  dc.SetTextForeground(pen_.GetColour());

  wxCoord axisX = area.GetLeft();
  if (align_ == mpALIGN_RIGHT) axisX = area.GetRight() + 1;
  if (align_ == mpALIGN_CENTER) axisX = ToCoord(std::clamp(ctx.x2p(0.0), double(area.GetLeft()), double(area.GetRight() + 1)));

  const int textHeight = CharHeight(dc, ctx);
  // Tick values in y; on a logarithmic axis the view holds their decades.
  std::vector<double> ticks;
  if (ctx.logY) {
    ticks = mp::LogTickValues(ctx.view.minY, ctx.view.maxY, ctx.area.height, textHeight * 2);
  } else {
    const double step = mp::TickStep(ctx.view.maxY - ctx.view.minY, ctx.area.height, textHeight * 2,
                                     mp::LabelResolution(labelFormat_));
    ticks = mp::TickPositions(ctx.view.minY, ctx.view.maxY, step);
  }

  std::vector<GridLine> grid;
  dc.SetPen(pen_);
  for (double t : ticks) {
    const wxCoord y = ToCoord(ctx.y2p(t));
    if (ticks_) {
      dc.DrawLine(axisX, y, axisX + 5, y);
    } else {
      grid.push_back({extent.GetLeft(), y, extent.GetWidth(), false});
    }
  }
  DrawGrid(dc, ctx, grid);
  dc.SetPen(pen_);
  dc.DrawLine(axisX, extent.GetTop(), axisX, extent.GetBottom() + 1);

  const bool right = align_ == mpALIGN_RIGHT;
  int widest = 0;
  for (double t : ticks) {
    const wxString label = Label(t);
    const wxSize size = TextExtent(dc, ctx, label);
    widest = std::max(widest, size.x);
    const wxCoord y = std::clamp(ToCoord(ctx.y2p(t)) - size.y / 2, ctx.frame.GetTop(),
                                 std::max(ctx.frame.GetTop(), ctx.frame.GetBottom() + 1 - size.y));
    DrawLabel(dc, ctx, label, right ? axisX + 4 : axisX - 4 - size.x, y);
  }
  if (!name_.empty()) {
    // Written upwards, centred on the plot area, at the outer edge of the margin.
    const wxSize size = TextExtent(dc, ctx, name_);
    const wxCoord y = area.GetTop() + (area.GetHeight() + size.x) / 2;
    const wxCoord x = right ? ctx.frame.GetRight() - 3 - size.y : ctx.frame.GetLeft() + 3;
    DrawLabel(dc, ctx, name_, x, y, 90.0);
  }
}

void mpLayer::AppendMarks(const mpDrawContext&, std::vector<mp::Mark>&) const {}

namespace {
bool Finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }
}  // namespace

mpFXYVector::mpFXYVector(const wxString& name, int flags) : flags_(flags) { name_ = name; }

bool mpFXYVector::SetData(const std::vector<double>& xs, const std::vector<double>& ys) {
  if (xs.size() != ys.size()) {
    wxLogError("wxMathPlot error: X and Y vector are not of the same length!");
    return false;
  }
  xs_ = xs;
  ys_ = ys;
  first_ = 0;
  Rebuild();
  if (xs_.empty()) {
    bounds_ = mp::Bounds{};
    return true;
  }
  const auto [minX, maxX] = std::minmax_element(xs_.begin(), xs_.end());
  const auto [minY, maxY] = std::minmax_element(ys_.begin(), ys_.end());
  bounds_ = mp::Bounds{*minX - 0.5, *maxX + 0.5, *minY - 0.5, *maxY + 0.5};
  return true;
}

void mpFXYVector::Rebuild() {
  blocks_.Clear();
  sorted_ = true;
  for (std::size_t i = 0; i < xs_.size(); ++i) {
    blocks_.Append(ys_[i], ys_[i]);
    if (std::isnan(xs_[i]) || (i > 0 && xs_[i] < xs_[i - 1])) sorted_ = false;
  }
}

void mpFXYVector::AddPoint(double x, double y) {
  const bool wasEmpty = GetPointCount() == 0;
  if (std::isnan(x) || (xs_.size() > first_ && x < xs_.back())) sorted_ = false;
  xs_.push_back(x);
  ys_.push_back(y);
  blocks_.Append(y, y);
  const mp::Bounds point{x - 0.5, x + 0.5, y - 0.5, y + 0.5};
  bounds_ = wasEmpty ? point : mp::Union(bounds_, point);
}

void mpFXYVector::DropOldest() {
  if (GetPointCount() == 0) return;
  ++first_;
  // The dropped points go once they are half of the lists: the copy and
  // the new blocks cost O(1) for each point dropped.
  if (first_ >= 64 && first_ * 2 >= xs_.size()) {
    xs_.erase(xs_.begin(), xs_.begin() + static_cast<std::ptrdiff_t>(first_));
    ys_.erase(ys_.begin(), ys_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
    Rebuild();
  }
}

bool mpFXYVector::SetData(const std::vector<double>& xs, const std::vector<double>& ys,
                          const mp::Bounds& bounds) {
  if (!SetData(xs, ys)) return false;
  bounds_ = bounds;
  return true;
}

void mpFXYVector::Clear() {
  xs_.clear();
  ys_.clear();
  first_ = 0;
  Rebuild();
}

void mpFXYVector::Plot(wxDC& dc, const mpDrawContext& ctx) {
  const wxRect area = ctx.AreaRect();
  const wxRect limit = drawOutsideMargins_ ? ctx.frame : area;
  ClipTo clip(dc, limit, !drawOutsideMargins_);
  if (ctx.screen && continuity_ && pen_.GetWidth() > 1 && pen_.GetJoin() == wxJOIN_ROUND) {
    // On screen, without antialiasing, a wide line's round join differs from
    // a bevel by a pixel at a sharp turn, and costs as much again to fill
    // on a noisy curve; printouts and pictures keep the round join.
    wxPen bevelled(pen_);
    bevelled.SetJoin(wxJOIN_BEVEL);
    dc.SetPen(bevelled);
  } else {
    dc.SetPen(pen_);
  }

  const double left = limit.GetLeft() - kClipSlack;
  const double top = limit.GetTop() - kClipSlack;
  const double right = limit.GetRight() + kClipSlack;
  const double bottom = limit.GetBottom() + kClipSlack;

  // The points to draw, in pixels: every point, or per pixel column where
  // more points than columns are in view.
  std::vector<mp::PixelPoint> columns;
  std::size_t count = xs_.size() - first_;
  std::function<mp::PixelPoint(std::size_t)> pointAt = [&](std::size_t k) {
    return mp::PixelPoint{ctx.x2p(xs_[first_ + k]), ctx.y2p(ys_[first_ + k])};
  };
  if (sorted_ && !ctx.everyPoint) {
    const auto [lo, hi] = mp::VisibleRange(xs_, first_, xs_.size(), ctx.view.minX, ctx.view.maxX);
    if (double(hi - lo) > 2.0 * ctx.area.width) {
      columns = mp::ColumnPolyline(xs_, ys_, blocks_, first_, xs_.size(), ctx.view, ctx.area,
                                   [&](double y) { return ctx.y2p(y); });
      count = columns.size();
      pointAt = [&](std::size_t k) { return columns[k]; };
    }
  }

  if (!continuity_) {
    for (std::size_t i = 0; i < count; ++i) {
      const mp::PixelPoint p = pointAt(i);
      if (p.x < left || p.x > right || p.y < top || p.y > bottom) continue;
      dc.DrawLine(ToCoord(p.x), ToCoord(p.y), ToCoord(p.x), ToCoord(p.y));
    }
    // A column's extent, drawn as the dots in it would be.
    for (std::size_t i = 1; i < columns.size(); ++i) {
      if (columns[i].x != columns[i - 1].x) continue;
      if (const auto seg = mp::ClipSegment({columns[i - 1].x, columns[i - 1].y, columns[i].x, columns[i].y}, left,
                                           top, right, bottom)) {
        dc.DrawLine(ToCoord(seg->x0), ToCoord(seg->y0), ToCoord(seg->x1), ToCoord(seg->y1));
      }
    }
  } else {
    // Runs of segments that stay inside are drawn as one polyline, so the
    // wide pen joins them cleanly and a curve in view costs one call.
    std::vector<wxPoint> run;
    auto flush = [&] {
      if (run.size() >= 2) dc.DrawLines(static_cast<int>(run.size()), run.data());
      run.clear();
    };
    double px = 0.0;
    double py = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
      const mp::PixelPoint p = pointAt(i);
      const double x = p.x;
      const double y = p.y;
      if (i == 0) {
        if (count == 1 && x >= left && x <= right && y >= top && y <= bottom) {
          dc.DrawLine(ToCoord(x), ToCoord(y), ToCoord(x), ToCoord(y));
        }
      } else {
        const auto seg = mp::ClipSegment({px, py, x, y}, left, top, right, bottom);
        if (!seg) {
          flush();
        } else {
          const wxPoint a(ToCoord(seg->x0), ToCoord(seg->y0));
          const wxPoint b(ToCoord(seg->x1), ToCoord(seg->y1));
          if (run.empty() || run.back() != a || seg->x0 != px || seg->y0 != py) {
            flush();
            run.push_back(a);
          }
          run.push_back(b);
          if (seg->x1 != x || seg->y1 != y) flush();
        }
      }
      px = x;
      py = y;
    }
    flush();
  }

  if (!name_.empty()) {
    dc.SetFont(DrawingFont());
    dc.SetTextForeground(pen_.GetColour());
    const wxSize size = dc.GetTextExtent(name_);
    const bool east = flags_ == mpALIGN_NE || flags_ == mpALIGN_SE;
    const bool north = flags_ == mpALIGN_NE || flags_ == mpALIGN_NW;
    const wxCoord x = east ? area.GetRight() - 4 - size.x : area.GetLeft() + 4;
    const wxCoord y = north ? area.GetTop() + 4 : area.GetBottom() - 4 - size.y;
    dc.DrawText(name_, x, y);
  }
}

// Every point (or, as a line, every segment): the analysis windows that
// place a legend by its marks have tens to thousands of points, not the
// millions the per-column drawing is for.
void mpFXYVector::AppendMarks(const mpDrawContext& ctx, std::vector<mp::Mark>& marks) const {
  bool havePrevious = false;
  double px = 0, py = 0;
  for (std::size_t i = first_; i < xs_.size(); ++i) {
    const double x = ctx.x2p(xs_[i]);
    const double y = ctx.y2p(ys_[i]);
    if (!Finite(x, y)) {
      havePrevious = false;
      continue;
    }
    if (continuity_ && havePrevious) {
      marks.push_back(mp::Mark{px, py, x, y});
    } else if (!continuity_ || i + 1 == xs_.size()) {
      marks.push_back(mp::Mark{x, y, x, y});
    }
    px = x;
    py = y;
    havePrevious = true;
  }
}

mpBars::mpBars(const wxString& name) { name_ = name; }

void mpBars::AppendMarks(const mpDrawContext& ctx, std::vector<mp::Mark>& marks) const {
  for (std::size_t i = 0; i < heights_.size(); ++i) {
    const double x0 = ctx.x2p(lefts_[i]), x1 = ctx.x2p(rights_[i]);
    const double y0 = ctx.y2p(0.0), y1 = ctx.y2p(heights_[i]);
    if (Finite(x0, x1) && Finite(y0, y1)) marks.push_back(mp::Mark{x0, y0, x1, y1, true});
  }
}

bool mpBars::SetData(const std::vector<double>& lefts, const std::vector<double>& rights,
                     const std::vector<double>& heights) {
  if (lefts.size() != heights.size() || rights.size() != heights.size()) {
    wxLogError("Plot error: the bar lists are not of the same length.");
    return false;
  }
  lefts_ = lefts;
  rights_ = rights;
  heights_ = heights;
  if (heights_.empty()) {
    bounds_ = mp::Bounds{};
    return true;
  }
  bounds_ = mp::Bounds{*std::min_element(lefts_.begin(), lefts_.end()),
                       *std::max_element(rights_.begin(), rights_.end()),
                       std::min(0.0, *std::min_element(heights_.begin(), heights_.end())),
                       std::max(0.0, *std::max_element(heights_.begin(), heights_.end()))};
  return true;
}

void mpBars::Plot(wxDC& dc, const mpDrawContext& ctx) {
  const wxRect area = ctx.AreaRect();
  const wxRect limit = drawOutsideMargins_ ? ctx.frame : area;
  ClipTo clip(dc, limit, !drawOutsideMargins_);
  dc.SetPen(pen_);
  dc.SetBrush(brush_);
  // Clamped a little outside the limit, so that a deep zoom cannot overflow
  // the toolkit's integer coordinates and the clipped edges stay unseen.
  const double left = limit.GetLeft() - kClipSlack;
  const double top = limit.GetTop() - kClipSlack;
  const double right = limit.GetRight() + kClipSlack;
  const double bottom = limit.GetBottom() + kClipSlack;
  for (std::size_t i = 0; i < heights_.size(); ++i) {
    double x0 = ctx.x2p(lefts_[i]);
    double x1 = ctx.x2p(rights_[i]);
    double y0 = ctx.y2p(0.0);
    double y1 = ctx.y2p(heights_[i]);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (x1 < left || x0 > right || y1 < top || y0 > bottom) continue;
    x0 = std::max(x0, left);
    x1 = std::min(x1, right);
    y0 = std::max(y0, top);
    y1 = std::min(y1, bottom);
    const wxCoord px = ToCoord(x0);
    const wxCoord py = ToCoord(y0);
    // A bar narrower than a pixel still shows as one.
    dc.DrawRectangle(px, py, std::max<wxCoord>(1, ToCoord(x1) - px), std::max<wxCoord>(1, ToCoord(y1) - py));
  }
}

mpErrorBars::mpErrorBars(const wxString& name) { name_ = name; }

bool mpErrorBars::SetData(const std::vector<double>& xs, const std::vector<double>& ys,
                          const std::vector<double>& lows, const std::vector<double>& highs) {
  if (ys.size() != xs.size() || lows.size() != xs.size() || highs.size() != xs.size()) {
    wxLogError("Plot error: the error-bar lists are not of the same length.");
    return false;
  }
  xs_ = xs;
  ys_ = ys;
  lows_ = lows;
  highs_ = highs;
  bounds_ = mp::ErrorBarBounds(xs_, ys_, lows_, highs_);
  blocks_.Clear();
  sorted_ = true;
  for (std::size_t i = 0; i < xs_.size(); ++i) {
    blocks_.Append(ys_[i] - BarLength(lows_[i]), ys_[i] + BarLength(highs_[i]));
    if (std::isnan(xs_[i]) || (i > 0 && xs_[i] < xs_[i - 1])) sorted_ = false;
  }
  return true;
}

void mpErrorBars::Plot(wxDC& dc, const mpDrawContext& ctx) {
  const wxRect area = ctx.AreaRect();
  const wxRect limit = drawOutsideMargins_ ? ctx.frame : area;
  ClipTo clip(dc, limit, !drawOutsideMargins_);
  dc.SetPen(pen_);
  dc.SetBrush(wxBrush(pen_.GetColour()));
  const double left = limit.GetLeft() - kClipSlack;
  const double top = limit.GetTop() - kClipSlack;
  const double right = limit.GetRight() + kClipSlack;
  const double bottom = limit.GetBottom() + kClipSlack;
  // Caps and points shrink with the spacing of the points, so that a
  // thousand channels stay a readable band instead of a smear of squares.
  double spacing = 8.0;
  if (xs_.size() > 1) spacing = std::fabs(ctx.x2p(xs_.back()) - ctx.x2p(xs_.front())) / double(xs_.size() - 1);
  const int half = static_cast<int>(std::clamp(spacing / 4.0, 0.0, 3.0));
  // Where points crowd into one pixel column (a long reading), neighbours
  // are merged into one line from the highest bar end to the lowest: the
  // same picture, drawn with one call per column instead of one per point.
  const bool crowded = half == 0;
  bool open = false;
  wxCoord column = 0;
  double spanTop = 0.0, spanBottom = 0.0;
  auto flush = [&] {
    if (open) dc.DrawLine(column, ToCoord(spanTop), column, ToCoord(spanBottom) + 1);
    open = false;
  };
  auto merge = [&](wxCoord px, double from, double to) {
    if (open && px == column) {
      spanTop = std::min(spanTop, from);
      spanBottom = std::max(spanBottom, to);
      return;
    }
    flush();
    open = true;
    column = px;
    spanTop = from;
    spanBottom = to;
  };
  if (crowded && sorted_ && !ctx.everyPoint) {
    // The window's frame: the columns' extents from blocks of points, in
    // O(columns) however many points are in view.
    const auto [lo, hi] = mp::VisibleRange(xs_, 0, xs_.size(), ctx.view.minX, ctx.view.maxX);
    mp::ForEachColumn(
        xs_, blocks_, lo, hi, ctx.view, ctx.area,
        [&](std::size_t i) { return std::make_pair(ys_[i] - BarLength(lows_[i]), ys_[i] + BarLength(highs_[i])); },
        [&](double px, double low, double high) {
          const double yHigh = ctx.y2p(high);
          const double yLow = ctx.y2p(low);
          if (!std::isfinite(yHigh) || !std::isfinite(yLow) || yLow < top || yHigh > bottom) return;
          merge(ToCoord(px), std::clamp(yHigh, top, bottom), std::clamp(yLow, top, bottom));
        });
    flush();
    return;
  }
  auto length = BarLength;
  for (std::size_t i = 0; i < xs_.size(); ++i) {
    const double x = ctx.x2p(xs_[i]);
    if (!std::isfinite(x) || x < left || x > right) continue;
    const double y = ctx.y2p(ys_[i]);
    const double yHigh = ctx.y2p(ys_[i] + length(highs_[i]));
    const double yLow = ctx.y2p(ys_[i] - length(lows_[i]));
    if (!std::isfinite(yHigh) || !std::isfinite(yLow) || yLow < top || yHigh > bottom) continue;
    const wxCoord px = ToCoord(x);
    const double from = std::clamp(yHigh, top, bottom);
    const double to = std::clamp(yLow, top, bottom);
    if (crowded) {
      merge(px, from, to);
      continue;
    }
    const wxCoord y0 = ToCoord(from);
    const wxCoord y1 = ToCoord(to);
    dc.DrawLine(px, y0, px, y1 + 1);
    // A cap marks a bar's true end, never an end cut off by the plot's edge.
    if (yHigh >= top) dc.DrawLine(px - half, y0, px + half + 1, y0);
    if (yLow <= bottom) dc.DrawLine(px - half, y1, px + half + 1, y1);
    if (std::isfinite(y) && y >= top && y <= bottom) {
      const wxCoord py = ToCoord(y);
      dc.DrawRectangle(px - half, py - half, 2 * half + 1, 2 * half + 1);
    }
  }
  flush();
}

void mpErrorBars::AppendMarks(const mpDrawContext& ctx, std::vector<mp::Mark>& marks) const {
  for (std::size_t i = 0; i < xs_.size(); ++i) {
    const double x = ctx.x2p(xs_[i]);
    const double high = ctx.y2p(ys_[i] + BarLength(highs_[i]));
    const double low = ctx.y2p(ys_[i] - BarLength(lows_[i]));
    if (Finite(x, high) && Finite(x, low)) marks.push_back(mp::Mark{x, high, x, low});
  }
}

mpLegend::mpLegend(int corner) : corner_(corner) {}

void mpLegend::Plot(wxDC& dc, const mpDrawContext& ctx) {
  if (entries_.empty()) return;
  const wxRect area = ctx.AreaRect();
  dc.SetFont(DrawingFont());
  const int line = dc.GetCharHeight();
  const int swatch = line;
  const int pad = 4;
  int textWidth = 0;
  for (const Entry& e : entries_) textWidth = std::max(textWidth, dc.GetTextExtent(e.text).x);
  const int width = pad + 2 * swatch + pad + textWidth + pad;
  const int height = pad + static_cast<int>(entries_.size()) * (line + pad);
  shownCorner_ = corner_;
  if (corner_ == mpALIGN_LEAST_COVERED) {
    std::vector<mp::Mark> marks;
    if (ctx.layers != nullptr) {
      for (const mpLayer* layer : *ctx.layers) {
        if (layer != this && layer->IsVisible()) layer->AppendMarks(ctx, marks);
      }
    }
    const mp::Area box{double(area.GetLeft()), double(area.GetTop()), double(area.GetWidth()),
                       double(area.GetHeight())};
    shownCorner_ = static_cast<int>(mp::LeastCoveredCorner(box, width, height, 4, marks));
  }
  const bool east = shownCorner_ == mpALIGN_NE || shownCorner_ == mpALIGN_SE;
  const bool north = shownCorner_ == mpALIGN_NE || shownCorner_ == mpALIGN_NW;
  const wxCoord x = east ? area.GetRight() - 4 - width : area.GetLeft() + 4;
  const wxCoord y = north ? area.GetTop() + 4 : area.GetBottom() - 4 - height;

  dc.SetPen(pen_);
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawRectangle(x, y, width, height);
  dc.SetTextForeground(pen_.GetColour());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    const wxCoord top = y + pad + static_cast<wxCoord>(i) * (line + pad);
    if (e.brush.IsOk() && e.brush.GetStyle() != wxBRUSHSTYLE_TRANSPARENT) {
      dc.SetPen(e.pen);
      dc.SetBrush(e.brush);
      dc.DrawRectangle(x + pad, top, 2 * swatch, line);
    } else {
      dc.SetPen(e.pen);
      dc.DrawLine(x + pad, top + line / 2, x + pad + 2 * swatch, top + line / 2);
    }
    dc.DrawText(e.text, x + pad + 2 * swatch + pad, top);
  }
}

mpWindow::mpWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxWindow(parent, id, pos, size, style | wxFULL_REPAINT_ON_RESIZE),
      idFit_(wxWindow::NewControlId()),
      idZoomIn_(wxWindow::NewControlId()),
      idZoomOut_(wxWindow::NewControlId()),
      repaintTimer_(this) {
  // Everything is painted in OnPaint; erasing first would only flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(*wxWHITE);

  Bind(wxEVT_PAINT, &mpWindow::OnPaint, this);
  Bind(wxEVT_SIZE, &mpWindow::OnSize, this);
  Bind(wxEVT_MOUSEWHEEL, &mpWindow::OnMouseWheel, this);
  Bind(wxEVT_LEFT_DOWN, &mpWindow::OnLeftDown, this);
  Bind(wxEVT_MOTION, &mpWindow::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &mpWindow::OnLeftUp, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &mpWindow::OnCaptureLost, this);
  Bind(wxEVT_CONTEXT_MENU, &mpWindow::OnContextMenu, this);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { Fit(); }, idFit_);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { ZoomIn(menuPoint_); }, idZoomIn_);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { ZoomOut(menuPoint_); }, idZoomOut_);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Refresh(); }, repaintTimer_.GetId());
}

mpWindow::~mpWindow() {
  if (HasCapture()) ReleaseMouse();
  wxWindow::UnreserveControlId(idFit_);
  wxWindow::UnreserveControlId(idZoomIn_);
  wxWindow::UnreserveControlId(idZoomOut_);
}

bool mpWindow::AddLayer(mpLayer* layer, bool refreshDisplay) {
  if (layer == nullptr || HasLayer(layer)) return false;
  layers_.push_back(layer);
  if (refreshDisplay) Refresh();
  return true;
}

bool mpWindow::DelLayer(mpLayer* layer, bool refreshDisplay) {
  const auto it = std::find(layers_.begin(), layers_.end(), layer);
  if (it == layers_.end()) return false;
  layers_.erase(it);
  if (refreshDisplay) Refresh();
  return true;
}

void mpWindow::DelAllLayers(bool refreshDisplay) {
  layers_.clear();
  if (refreshDisplay) Refresh();
}

bool mpWindow::HasLayer(const mpLayer* layer) const {
  return std::find(layers_.begin(), layers_.end(), layer) != layers_.end();
}

void mpWindow::SetMargins(int top, int right, int bottom, int left) {
  marginTop_ = std::max(0, top);
  marginRight_ = std::max(0, right);
  marginBottom_ = std::max(0, bottom);
  marginLeft_ = std::max(0, left);
  Refresh();
}

bool mpWindow::GetLayersBounds(mp::Bounds& bounds) const {
  bool any = false;
  for (const mpLayer* layer : layers_) {
    if (!layer->IsVisible() || !layer->HasBBox()) continue;
    bounds = any ? mp::Union(bounds, layer->GetBounds()) : layer->GetBounds();
    any = true;
  }
  return any;
}

void mpWindow::Fit() {
  mp::Bounds bounds;
  if (GetLayersBounds(bounds)) view_ = FitBounds(bounds);
  Refresh();
}

void mpWindow::Fit(double minX, double maxX, double minY, double maxY, bool repaintSoon) {
  view_ = FitBounds(mp::Bounds{minX, maxX, minY, maxY});
  if (repaintSoon) {
    RefreshSoon();
  } else {
    Refresh();
  }
}

void mpWindow::RefreshSoon() {
  if (repaintTimer_.IsRunning()) return;
  // The first change after a quiet spell is painted at once, in the same
  // frame as what the rest of the window shows of it.
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastPaint_);
  if (since.count() >= kFrameMs) {
    Refresh();
  } else {
    repaintTimer_.StartOnce(kFrameMs - static_cast<int>(since.count()));
  }
}

mp::View mpWindow::FitBounds(const mp::Bounds& bounds) const {
  if (logY_) return mp::FitView(mp::LogYBounds(bounds, logFloor_));
  return mp::FitView(yFromZero_ ? mp::FromZeroY(bounds) : bounds);
}

void mpWindow::SetYFromZero(bool fromZero) {
  yFromZero_ = fromZero;
  if (fromZero && !logY_) view_ = FitBounds(view_);
  Refresh();
}

void mpWindow::SetLogY(bool logY, double floor) {
  logFloor_ = floor > 0.0 && std::isfinite(floor) ? floor : logFloor_;
  if (logY == logY_) return;
  logY_ = logY;
  // The same bounds in the other kind of y.
  Fit();
}

mp::Area mpWindow::GetPlotArea() const { return ContextFor(wxRect(GetClientSize()), view_).area; }

mpDrawContext mpWindow::ContextFor(const wxRect& frame, const mp::View& view) const {
  mpDrawContext ctx;
  ctx.frame = frame;
  ctx.view = view;
  ctx.logY = logY_;
  ctx.area.left = frame.x + marginLeft_;
  ctx.area.top = frame.y + marginTop_;
  ctx.area.width = frame.width - marginLeft_ - marginRight_;
  ctx.area.height = frame.height - marginTop_ - marginBottom_;
  return ctx;
}

void mpWindow::ZoomAt(const wxPoint& centre, double factor) {
  const mp::Area area = GetPlotArea();
  double cx = area.left + area.width / 2.0;
  double cy = area.top + area.height / 2.0;
  if (centre != wxDefaultPosition) {
    cx = centre.x;
    cy = centre.y;
  }
  view_ = mp::Zoom(view_, area, cx, cy, factor);
  Refresh();
}

void mpWindow::ZoomIn(const wxPoint& centre) { ZoomAt(centre, zoomStep_); }
void mpWindow::ZoomOut(const wxPoint& centre) { ZoomAt(centre, 1.0 / zoomStep_); }

void mpWindow::DrawPlot(wxDC& dc, const wxRect& frame, const mp::View& view, const wxColour& background,
                        bool everyPoint) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(background));
  dc.DrawRectangle(frame);
  mpDrawContext ctx = ContextFor(frame, view);
  ctx.everyPoint = everyPoint;
  ctx.layers = &layers_;
  // A window smaller than its margins has no plot area to draw into.
  if (ctx.area.width < 1 || ctx.area.height < 1) return;
  // On screen the lines are drawn without antialiasing: with software
  // rendering the edge coverage of a wide curve costs more than the rest of
  // the frame, and grid lines, ticks and bars on whole pixels look the same
  // either way. Text keeps its own smoothing; printouts and pictures keep
  // antialiased lines.
  wxGraphicsContext* gc = everyPoint ? nullptr : dc.GetGraphicsContext();
  const wxAntialiasMode antialias = gc != nullptr ? gc->GetAntialiasMode() : wxANTIALIAS_DEFAULT;
  if (gc != nullptr) gc->SetAntialiasMode(wxANTIALIAS_NONE);
  ctx.screen = gc != nullptr;
  for (mpLayer* layer : layers_) {
    if (layer->IsVisible()) layer->Plot(dc, ctx);
  }
  if (gc != nullptr) gc->SetAntialiasMode(antialias);
}

bool mpWindow::SaveScreenshot(const wxString& filename, wxBitmapType type, wxSize imageSize, bool fit) {
  if (imageSize == wxDefaultSize || imageSize.x <= 0 || imageSize.y <= 0) imageSize = GetClientSize();
  if (imageSize.x <= 0 || imageSize.y <= 0) return false;

  mp::View view = view_;
  mp::Bounds bounds;
  if (fit && GetLayersBounds(bounds)) view = FitBounds(bounds);

  wxBitmap bitmap(imageSize, 24);
  {
    wxMemoryDC dc(bitmap);
    DrawPlot(dc, wxRect(imageSize), view, GetBackgroundColour(), true);
  }
  EnsureImageHandler(type);
  const bool saved = bitmap.ConvertToImage().SaveFile(filename, type);
  Refresh();
  return saved;
}

void mpWindow::OnPaint(wxPaintEvent&) {
  lastPaint_ = std::chrono::steady_clock::now();
  const wxRect frame(GetClientSize());
  if (doubleBuffer_) {
    // The window's own buffer, drawn onto the window as it is: a buffered
    // paint DC would copy the buffer once more to blit it.
    wxPaintDC dc(this);
    if (frame.IsEmpty()) return;
    if (!buffer_.IsOk() || buffer_.GetSize() != frame.GetSize()) buffer_ = wxBitmap(frame.GetSize());
    {
      wxMemoryDC memory(buffer_);
      DrawPlot(memory, frame, view_, GetBackgroundColour());
    }
    dc.DrawBitmap(buffer_, 0, 0);
  } else {
    wxPaintDC dc(this);
    DrawPlot(dc, frame, view_, GetBackgroundColour());
  }
}

void mpWindow::OnSize(wxSizeEvent& event) {
  // The view keeps its range; only its mapping onto pixels changes.
  Refresh();
  event.Skip();
}

void mpWindow::OnMouseWheel(wxMouseEvent& event) {
  if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelDelta() == 0) {
    event.Skip();
    return;
  }
  const double notches = double(event.GetWheelRotation()) / event.GetWheelDelta();
  ZoomAt(event.GetPosition(), std::pow(zoomStep_, notches));
}

void mpWindow::OnLeftDown(wxMouseEvent& event) {
  dragging_ = true;
  dragStart_ = event.GetPosition();
  dragView_ = view_;
  if (!HasCapture()) CaptureMouse();
  event.Skip();  // keeps focus handling
}

void mpWindow::OnMotion(wxMouseEvent& event) {
  if (!dragging_ || !event.LeftIsDown()) return;
  const wxPoint delta = event.GetPosition() - dragStart_;
  view_ = mp::Pan(dragView_, GetPlotArea(), delta.x, delta.y);
  Refresh();
}

void mpWindow::OnLeftUp(wxMouseEvent&) { EndDrag(); }

void mpWindow::OnCaptureLost(wxMouseCaptureLostEvent&) { dragging_ = false; }

void mpWindow::EndDrag() {
  dragging_ = false;
  if (HasCapture()) ReleaseMouse();
}

void mpWindow::OnContextMenu(wxContextMenuEvent& event) {
  // From the keyboard there is no mouse position: zoom about the plot's centre.
  const wxPoint point = event.GetPosition() == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(event.GetPosition());
  menuPoint_ = point;
  wxMenu menu;
  menu.Append(idFit_, _("Fit"), _("Show all the curves"));
  menu.Append(idZoomIn_, _("Zoom in"), _("Zoom in here"));
  menu.Append(idZoomOut_, _("Zoom out"), _("Zoom out from here"));
  PopupMenu(&menu, point);
}

mpPrintout::mpPrintout(mpWindow* window, const wxString& title) : wxPrintout(title), window_(window) {}

void mpPrintout::GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo) {
  *minPage = 1;
  *maxPage = 1;
  *selPageFrom = 1;
  *selPageTo = 1;
}

bool mpPrintout::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  mpWindow* window = window_.get();
  if (dc == nullptr || window == nullptr || page != 1) return false;

  int pageWidth = 0, pageHeight = 0, screenX = 0, screenY = 0, printerX = 0, printerY = 0;
  GetPageSizePixels(&pageWidth, &pageHeight);
  GetPPIScreen(&screenX, &screenY);
  GetPPIPrinter(&printerX, &printerY);
  wxRect pageRect;
  if (pageWidth > 0 && pageHeight > 0 && screenX > 0 && screenY > 0 && printerX > 0 && printerY > 0) {
    // One unit on the page is one screen pixel, so pens, fonts and margins
    // come out as large on paper (and in the preview) as on screen.
    MapScreenSizeToPage();
    pageRect = GetLogicalPageRect();
  } else {
    pageRect = wxRect(dc->GetSize());
  }
  const wxRect inner = pageRect.Deflate(kPageMargin);
  if (inner.width <= 0 || inner.height <= 0) return true;
  window->DrawPlot(*dc, inner, window->GetView(), *wxWHITE, true);
  return true;
}
