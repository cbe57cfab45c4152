#include "GraphView.h"

#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>

#include "GraphModel.h"
#include "MathPlot.h"
#include "ProgramSupport.h"

namespace ct {

namespace {

const wxColour kCurveColours[kCurveCount] = {
    wxColour(0, 0, 255),   wxColour(255, 0, 0), wxColour(0, 255, 0),
    wxColour(0, 255, 255), wxColour(0, 0, 0),   wxColour(192, 192, 192),
};

constexpr int kCurvePenWidth = 3;

wxBitmapType BitmapTypeFor(PictureType type) {
  switch (type) {
    case PictureType::Jpeg: return wxBITMAP_TYPE_JPEG;
    case PictureType::Png: return wxBITMAP_TYPE_PNG;
    case PictureType::Bmp: break;
  }
  return wxBITMAP_TYPE_BMP;
}

mp::Bounds ToPlotBounds(const CurveBounds& b) { return mp::Bounds{b.minX, b.maxX, b.minY, b.maxY}; }

}  // namespace

// The scales and curves live as long as the view; the plot window only
// refers to them.
struct GraphView::Layers {
  wxFont font;
  mpScaleX xScale{"Channel Number", mpALIGN_BOTTOM, false};
  mpScaleY yScale{"Channel Counts", mpALIGN_LEFT, false};
  mpFXYVector curves[kCurveCount];
  wxWeakRef<mpWindow> window;
};

GraphView::GraphView() : model_(new GraphModel), layers_(new Layers) {
  for (int c = 0; c < kCurveCount; ++c) layers_->curves[c].SetData({}, {});
}

GraphView::~GraphView() {
  // The window may still exist (it is the panel's child and goes later):
  // it must not keep pointers to the layers deleted here.
  if (mpWindow* window = layers_->window.get()) window->DelAllLayers(false);
  delete layers_;
  delete model_;
}

mpWindow* GraphView::SetUpGraph(wxWindow* panel) {
  Layers& l = *layers_;
  l.font = wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString);

  plotWindow_ = new mpWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(1060, 210));
  l.window = plotWindow_;

  l.xScale.SetLabelFormat("%.0f");
  l.yScale.SetLabelFormat("%.0f");
  l.xScale.SetFont(l.font);
  l.yScale.SetFont(l.font);
  l.xScale.SetDrawOutsideMargins(false);
  l.yScale.SetDrawOutsideMargins(false);

  plotWindow_->SetMargins(5, 5, 50, 100);
  plotWindow_->AddLayer(&l.xScale);
  plotWindow_->AddLayer(&l.yScale);
  plotWindow_->EnableDoubleBuffer(true);

  for (int c = 0; c < kCurveCount; ++c) {
    mpFXYVector& curve = l.curves[c];
    curve.SetContinuity(true);
    curve.SetPen(wxPen(kCurveColours[c], kCurvePenWidth, wxPENSTYLE_SOLID));
    curve.SetDrawOutsideMargins(false);
    curve.SetData(model_->curve(c).xs, model_->curve(c).ys);
  }
  ResetSelectors();
  return plotWindow_;
}

void GraphView::ResetSelectors() { model_->ResetSelectors(); }

void GraphView::BeginGraphRun(int deviceCount, bool overwrite, const std::function<void()>& stopAtLimit) {
  const GraphRunPlan plan = model_->BeginRun(deviceCount, overwrite);
  if (plan.emptied) {
    for (mpFXYVector& curve : layers_->curves) curve.Clear();
    if (plotWindow_ != nullptr) plotWindow_->Refresh();
  }
  if (plan.limitReached) {
    if (stopAtLimit) stopAtLimit();
    const wxString caption = "Error";
    const wxString text = "Sorry you can only plot 6 graphs. Check Overwrite Graphs to continue";
    wxLogTrace(kTraceMask, "message: %s: %s", caption, text);
    wxMessageBox(text, caption, wxOK, nullptr);
  }
  if (plotWindow_ == nullptr) return;
  for (int c : plan.runCurves) plotWindow_->AddLayer(&layers_->curves[c], true);
}

void GraphView::PlotChannel(int slot, uint32_t channel, uint32_t count) {
  const int c = model_->PlotChannel(slot, channel, count);
  if (c < 0) return;
  // The layer follows the model point by point (no copy of the curve per
  // channel); the curve's bounds and the fit follow the model's rule, the
  // one its tests check, not a second computation in the widget.
  const GraphSeries& series = model_->curve(c);
  mpFXYVector& layer = layers_->curves[c];
  if (layer.GetPointCount() == series.xs.size()) layer.DropOldest();  // the model dropped its oldest
  if (layer.GetPointCount() + 1 == series.xs.size()) {
    layer.AddPoint(series.xs.back(), series.ys.back());
  } else {
    layer.SetData(series.xs, series.ys);  // out of step: take the model's points again
  }
  layer.SetBounds(ToPlotBounds(series.bounds));
  if (plotWindow_ == nullptr) return;
  // Channels that complete within one frame give one repaint.
  if (const std::optional<CurveBounds> fit = model_->FitBounds()) {
    plotWindow_->Fit(fit->minX, fit->maxX, fit->minY, fit->maxY, true);
  } else {
    plotWindow_->RefreshSoon();
  }
}

void GraphView::ShowSum(int slot, const std::vector<uint64_t>& counts) {
  const int c = model_->ShowSum(slot, counts);
  if (c < 0) return;
  const GraphSeries& series = model_->curve(c);
  layers_->curves[c].SetData(series.xs, series.ys, ToPlotBounds(series.bounds));
  if (plotWindow_ == nullptr) return;
  if (const std::optional<CurveBounds> fit = model_->FitBounds()) {
    plotWindow_->Fit(fit->minX, fit->maxX, fit->minY, fit->maxY, true);
  } else {
    plotWindow_->RefreshSoon();
  }
}

bool GraphView::SaveScreenshot(const wxString& path) {
  if (plotWindow_ == nullptr) return false;
  const wxBitmapType type = BitmapTypeFor(PictureTypeForPath(path.utf8_string()));
  return plotWindow_->SaveScreenshot(path, type, wxSize(730, 300), false);
}

}  // namespace ct
