#pragma once
// A small plot widget for wxWidgets: a window of layers drawn in order (two
// scales and x/y line layers), with margins, fit, mouse zoom and pan, a
// pop-up menu, pictures of a given size and a one-page printout. The range
// arithmetic lives in PlotMath.h.
#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/pen.h>
#include <wx/print.h>
#include <wx/timer.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <chrono>
#include <map>
#include <vector>

#include "KeptText.h"
#include "PlotMath.h"

// Corner where a line layer writes its name.
constexpr int mpALIGN_NE = 0;
constexpr int mpALIGN_NW = 1;
constexpr int mpALIGN_SW = 2;
constexpr int mpALIGN_SE = 3;
// A legend's corner: the one where the fewest of the other layers' marks
// lie under it, chosen anew at each drawing.
constexpr int mpALIGN_LEAST_COVERED = 4;

// Where a scale draws its axis line.
constexpr int mpALIGN_CENTER = 1;  // through the data origin, kept inside the plot area
constexpr int mpALIGN_BOTTOM = 2;  // X scale: on the bottom margin line
constexpr int mpALIGN_TOP = 3;     // X scale: on the top margin line
constexpr int mpALIGN_LEFT = 2;    // Y scale: on the left margin line
constexpr int mpALIGN_RIGHT = 3;   // Y scale: on the right margin line

class mpLayer;

// Where layers are drawn: the whole picture, the plot area inside the
// margins, and the data range mapped onto that area.
struct mpDrawContext {
  wxRect frame;
  mp::Area area;
  mp::View view;
  bool logY = false;  // the view's y values are decimal logarithms
  // The window draws a curve of more points than pixel columns from each
  // column's least and greatest value; a printout or a picture has columns
  // of its own and draws every point.
  bool everyPoint = false;
  // A frame of the window itself, drawn on a graphics context without
  // antialiasing: layers may take the cheaper ways to the same pixels
  // (grid dots filled as pixels, text measured once).
  bool screen = false;
  // The window's layers in drawing order (null outside a window's drawing).
  const std::vector<mpLayer*>* layers = nullptr;

  double x2p(double x) const { return mp::XToPixel(view, area, x); }
  double y2p(double y) const {
    return mp::YToPixel(view, area, logY ? mp::LogAxisValue(y, view.minY, view.maxY) : y);
  }
  wxRect AreaRect() const;
};

// One thing drawn by an mpWindow. The window refers to its layers and never
// deletes them: whoever adds a layer owns it and must keep it alive (or
// remove it) for as long as the window may draw it.
class mpLayer {
 public:
  mpLayer() = default;
  virtual ~mpLayer() = default;
  mpLayer(const mpLayer&) = delete;
  mpLayer& operator=(const mpLayer&) = delete;

  // Layers with bounds decide the range of Fit; the scales have none.
  virtual bool HasBBox() const { return true; }
  virtual mp::Bounds GetBounds() const { return mp::Bounds{}; }
  virtual void Plot(wxDC& dc, const mpDrawContext& ctx) = 0;
  // Appends what the layer draws inside the plot area as pixel marks, for
  // a legend to find a corner free of data. None by default (scales).
  virtual void AppendMarks(const mpDrawContext& ctx, std::vector<mp::Mark>& marks) const;

  void SetName(const wxString& name) { name_ = name; }
  const wxString& GetName() const { return name_; }
  void SetFont(const wxFont& font) { font_ = font; }
  const wxFont& GetFont() const { return font_; }
  // The font to draw with: the one set, else the toolkit's normal font.
  wxFont DrawingFont() const { return font_.IsOk() ? font_ : *wxNORMAL_FONT; }
  void SetPen(const wxPen& pen) { pen_ = pen; }
  const wxPen& GetPen() const { return pen_; }
  // Off: the layer's drawing is confined to the area inside the margins.
  void SetDrawOutsideMargins(bool drawOutside) { drawOutsideMargins_ = drawOutside; }
  bool GetDrawOutsideMargins() const { return drawOutsideMargins_; }
  void SetVisible(bool visible) { visible_ = visible; }
  bool IsVisible() const { return visible_; }

 protected:
  wxString name_;
  wxFont font_;  // invalid: the toolkit's normal font
  wxPen pen_{wxColour(0, 0, 0)};
  bool drawOutsideMargins_ = true;
  bool visible_ = true;
};

// Common part of the two scales: label format, grid or ticks, alignment.
class mpScale : public mpLayer {
 public:
  bool HasBBox() const override { return false; }
  // A printf format for one double, such as "%.0f"; an unusable format
  // makes the labels fall back to "%g".
  void SetLabelFormat(const wxString& format) { labelFormat_ = format.utf8_string(); }
  wxString GetLabelFormat() const { return wxString::FromUTF8(labelFormat_); }
  void SetAlign(int align) { align_ = align; }
  int GetAlign() const { return align_; }
  // true: short tick marks on the axis; false: grid lines across the plot.
  void SetTicks(bool ticks) { ticks_ = ticks; }
  bool GetTicks() const { return ticks_; }

  // A grid line from (x, y) `length` pixels to the right or, `down`, down.
  struct GridLine {
    wxCoord x, y, length;
    bool down;
  };
  // Draws grid lines in GridPen, as dc.DrawLine does; on screen (ctx.screen,
  // no antialiasing) by laying down the pixels its dots cover.
  void DrawGrid(wxDC& dc, const mpDrawContext& ctx, const std::vector<GridLine>& lines);
  // dc.DrawText, or with `angle` dc.DrawRotatedText; on screen straight
  // through the graphics context with the text's layout kept from frame to
  // frame, which draws the same text without measuring it again for the
  // DC's bounding box nor laying it out again.
  void DrawLabel(wxDC& dc, const mpDrawContext& ctx, const wxString& text, wxCoord x, wxCoord y,
                 double angle = 0.0);
  static wxPen GridPen();

 protected:
  mpScale(const wxString& name, int align, bool ticks);
  wxString Label(double value) const;

  // The DC's text extent and character height in the scale's font; on
  // screen each text is measured once (the labels repeat from frame to frame).
  wxSize TextExtent(wxDC& dc, const mpDrawContext& ctx, const wxString& text);
  int CharHeight(wxDC& dc, const mpDrawContext& ctx);
  std::string labelFormat_ = "%g";
  int align_;
  bool ticks_;

 private:
  void KeepExtentsFor(const wxFont& font);
  std::map<wxString, wxSize> extents_;  // on screen, in extentsFont_
  wxFont extentsFont_;
  int charHeight_ = -1;
  // The grid's dots on screen, made by dotsRenderer_.
  static constexpr int kDotStrip = 1024;
  const wxGraphicsRenderer* dotsRenderer_ = nullptr;
  wxGraphicsBitmap dotsAcross_;
  wxGraphicsBitmap dotsDown_;
  mpKeptText keptText_;
};

class mpScaleX : public mpScale {
 public:
  explicit mpScaleX(const wxString& name = "X", int align = mpALIGN_CENTER, bool ticks = true);
  void Plot(wxDC& dc, const mpDrawContext& ctx) override;
};

class mpScaleY : public mpScale {
 public:
  explicit mpScaleY(const wxString& name = "Y", int align = mpALIGN_CENTER, bool ticks = true);
  void Plot(wxDC& dc, const mpDrawContext& ctx) override;
};

// A curve through points (xs[i], ys[i]), drawn as a line or as dots. With
// x not decreasing and more points in view than pixel columns, the window
// draws it from each column's least and greatest y (mp::ColumnPolyline), as
// one path: a frame then costs the columns, not the points.
class mpFXYVector : public mpLayer {
 public:
  explicit mpFXYVector(const wxString& name = wxEmptyString, int flags = mpALIGN_NE);

  // Copies both lists and recomputes the bounds: the points' least and
  // greatest x and y widened by 0.5, or -1 to 1 on both axes for no points.
  // Lists of unequal length are refused with an error and nothing changes.
  bool SetData(const std::vector<double>& xs, const std::vector<double>& ys);
  // As SetData, with `bounds` taken as they are: for an owner that keeps the
  // points and their bounds by its own rule.
  bool SetData(const std::vector<double>& xs, const std::vector<double>& ys, const mp::Bounds& bounds);
  // Empties the points; the bounds stay until the next SetData.
  void Clear();
  // Appends one point and widens the bounds to hold it as SetData would
  // (amortised O(1), the points are not copied again).
  void AddPoint(double x, double y);
  // Removes the oldest point (amortised O(1)); the bounds stay as they are:
  // an owner that drops points sets them with SetBounds.
  void DropOldest();
  void SetBounds(const mp::Bounds& bounds) { bounds_ = bounds; }
  std::size_t GetPointCount() const { return xs_.size() - first_; }

  // true: a line through the points; false: the points alone.
  void SetContinuity(bool continuity) { continuity_ = continuity; }
  bool GetContinuity() const { return continuity_; }

  mp::Bounds GetBounds() const override { return bounds_; }
  void Plot(wxDC& dc, const mpDrawContext& ctx) override;
  void AppendMarks(const mpDrawContext& ctx, std::vector<mp::Mark>& marks) const override;

 private:
  void Rebuild();

  // Points first_.. of xs_ and ys_ are the curve; the ones before were
  // dropped and go at the next compaction.
  std::vector<double> xs_;
  std::vector<double> ys_;
  std::size_t first_ = 0;
  mp::BlockExtents blocks_;  // of ys_, index for index
  bool sorted_ = true;       // x never decreases (and is never NaN)
  mp::Bounds bounds_;
  int flags_;
  bool continuity_ = false;
};

// Bars standing on y = 0: bar i spans lefts[i] to rights[i] and rises to
// heights[i], filled with the layer's brush and outlined with its pen.
class mpBars : public mpLayer {
 public:
  explicit mpBars(const wxString& name = wxEmptyString);

  // Copies the lists and recomputes the bounds: the least left to the
  // greatest right, and 0 to the greatest height (-1 to 1 on both axes for
  // no bars). Lists of unequal length are refused with an error.
  bool SetData(const std::vector<double>& lefts, const std::vector<double>& rights,
               const std::vector<double>& heights);
  std::size_t GetBarCount() const { return heights_.size(); }
  const std::vector<double>& GetHeights() const { return heights_; }

  void SetBrush(const wxBrush& brush) { brush_ = brush; }
  const wxBrush& GetBrush() const { return brush_; }

  mp::Bounds GetBounds() const override { return bounds_; }
  void Plot(wxDC& dc, const mpDrawContext& ctx) override;
  void AppendMarks(const mpDrawContext& ctx, std::vector<mp::Mark>& marks) const override;

 private:
  std::vector<double> lefts_;
  std::vector<double> rights_;
  std::vector<double> heights_;
  mp::Bounds bounds_;
  wxBrush brush_{wxColour(128, 128, 128)};
};

// Points (xs[i], ys[i]) with a vertical bar from ys[i] - lows[i] to
// ys[i] + highs[i] (one standard deviation below and above, say), drawn in
// the layer's pen: a short cap at each end of a bar and a small square on
// the point. Where points crowd into pixel columns, each column is one line
// from its highest bar end to its lowest, found (for x not decreasing) in
// O(columns) whatever the number of points.
class mpErrorBars : public mpLayer {
 public:
  explicit mpErrorBars(const wxString& name = wxEmptyString);

  // Copies the lists and recomputes the bounds (mp::ErrorBarBounds: they
  // hold the bars). Lists of unequal length are refused with an error and
  // nothing changes.
  bool SetData(const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>& lows,
               const std::vector<double>& highs);
  std::size_t GetPointCount() const { return xs_.size(); }

  mp::Bounds GetBounds() const override { return bounds_; }
  void Plot(wxDC& dc, const mpDrawContext& ctx) override;
  void AppendMarks(const mpDrawContext& ctx, std::vector<mp::Mark>& marks) const override;

 private:
  std::vector<double> xs_;
  std::vector<double> ys_;
  std::vector<double> lows_;
  std::vector<double> highs_;
  mp::BlockExtents blocks_;  // of the bar ends, index for index
  bool sorted_ = true;
  mp::Bounds bounds_;
};

// A box in a corner of the plot area that names what the other layers show:
// each entry a swatch (a filled square for bars, a short line for a curve)
// and its text.
class mpLegend : public mpLayer {
 public:
  struct Entry {
    wxString text;
    wxPen pen;
    wxBrush brush;  // a valid brush: a filled square; else a line in `pen`
  };

  // `corner`: mpALIGN_NE ... mpALIGN_SE, or mpALIGN_LEAST_COVERED.
  explicit mpLegend(int corner = mpALIGN_NE);
  void SetCorner(int corner) { corner_ = corner; }
  // The corner of the last drawing (mpALIGN_NE ... mpALIGN_SE).
  int GetShownCorner() const { return shownCorner_; }
  void SetEntries(const std::vector<Entry>& entries) { entries_ = entries; }
  const std::vector<Entry>& GetEntries() const { return entries_; }

  bool HasBBox() const override { return false; }
  void Plot(wxDC& dc, const mpDrawContext& ctx) override;

 private:
  std::vector<Entry> entries_;
  int corner_;
  int shownCorner_ = mpALIGN_NE;
};

class mpWindow : public wxWindow {
 public:
  mpWindow(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
           const wxSize& size = wxDefaultSize, long style = 0);
  ~mpWindow() override;

  // Appends a layer to the drawing order (not taking ownership). A layer
  // already in the window, or null, is refused.
  bool AddLayer(mpLayer* layer, bool refreshDisplay = true);
  // Removes a layer from the drawing order without deleting it.
  bool DelLayer(mpLayer* layer, bool refreshDisplay = true);
  void DelAllLayers(bool refreshDisplay = true);
  std::size_t CountLayers() const { return layers_.size(); }
  mpLayer* GetLayer(std::size_t index) const { return index < layers_.size() ? layers_[index] : nullptr; }
  bool HasLayer(const mpLayer* layer) const;

  void SetMargins(int top, int right, int bottom, int left);
  int GetMarginTop() const { return marginTop_; }
  int GetMarginRight() const { return marginRight_; }
  int GetMarginBottom() const { return marginBottom_; }
  int GetMarginLeft() const { return marginLeft_; }

  void EnableDoubleBuffer(bool enabled) { doubleBuffer_ = enabled; }
  bool IsDoubleBufferEnabled() const { return doubleBuffer_; }

  // Shows the union of the bounds of the visible layers that have bounds
  // (the view stays when there is none). The repaint is requested, not forced.
  void Fit();
  // `repaintSoon`: the repaint comes with the next frame (RefreshSoon).
  void Fit(double minX, double maxX, double minY, double maxY, bool repaintSoon = false);
  // Asks for a repaint at most one frame interval (kFrameMs) after the last
  // paint: at once when that is longer ago, and the requests made until the
  // repaint give that one repaint. For owners that change the layers far
  // more often than a person can see.
  void RefreshSoon();
  static constexpr int kFrameMs = 50;
  // The union that Fit shows, false when no layer has bounds.
  bool GetLayersBounds(mp::Bounds& bounds) const;

  // A logarithmic y axis: the view's y becomes decades (GetView), Fit shows
  // the layers' bounds in decades with a least y not above 0 taken as
  // `floor`; the layers keep giving their y values as they are.
  void SetLogY(bool logY, double floor = 0.5);
  bool IsLogY() const { return logY_; }

  // A y axis of counts or rates: Fit shows y from 0 (mp::FromZeroY) on a
  // linear axis, and so does the view the window has before any Fit.
  void SetYFromZero(bool fromZero);
  bool IsYFromZero() const { return yFromZero_; }

  const mp::View& GetView() const { return view_; }
  // The area inside the margins of the window on screen.
  mp::Area GetPlotArea() const;

  // Zoom about a window point (the centre of the plot area by default).
  void ZoomIn(const wxPoint& centre = wxDefaultPosition);
  void ZoomOut(const wxPoint& centre = wxDefaultPosition);
  void SetZoomStep(double step) { zoomStep_ = step > 1.0 ? step : zoomStep_; }

  // Draws the layers into a picture of `imageSize` (the window's size by
  // default) over the background colour and writes it through wxImage.
  // The picture shows the range the window shows, or with `fit` the range
  // Fit would show; the window's own view is not changed.
  bool SaveScreenshot(const wxString& filename, wxBitmapType type = wxBITMAP_TYPE_BMP,
                      wxSize imageSize = wxDefaultSize, bool fit = false);

  // Paints `background` over `frame` of dc and draws the layers there with
  // the window's margins and `view`. Used by the paint, the printout and
  // the screenshot; `everyPoint` (the printout and the screenshot): curves
  // are drawn through every point instead of per pixel column.
  void DrawPlot(wxDC& dc, const wxRect& frame, const mp::View& view, const wxColour& background,
                bool everyPoint = false);

 private:
  mpDrawContext ContextFor(const wxRect& frame, const mp::View& view) const;
  mp::View FitBounds(const mp::Bounds& bounds) const;
  void ZoomAt(const wxPoint& centre, double factor);

  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  void EndDrag();

  std::vector<mpLayer*> layers_;
  mp::View view_;
  int marginTop_ = 0;
  int marginRight_ = 0;
  int marginBottom_ = 0;
  int marginLeft_ = 0;
  bool doubleBuffer_ = false;
  double zoomStep_ = 1.5;
  bool logY_ = false;
  double logFloor_ = 0.5;
  bool yFromZero_ = false;

  bool dragging_ = false;
  wxPoint dragStart_;
  mp::View dragView_;
  wxPoint menuPoint_;
  wxWindowID idFit_;
  wxWindowID idZoomIn_;
  wxWindowID idZoomOut_;
  wxTimer repaintTimer_;
  wxBitmap buffer_;  // the double buffer's picture
  std::chrono::steady_clock::time_point lastPaint_{};
};

// One page: the plot's layers on white inside a margin of 50 units on every
// side, showing the range the window shows. The window is not changed.
class mpPrintout : public wxPrintout {
 public:
  mpPrintout(mpWindow* window, const wxString& title);

  bool OnPrintPage(int page) override;
  bool HasPage(int page) override { return page == 1; }
  void GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo) override;

  static constexpr int kPageMargin = 50;

 private:
  wxWeakRef<mpWindow> window_;
};
