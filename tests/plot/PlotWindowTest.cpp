// The plot window and the graph view on a real display (run under xvfb-run):
// layers and their order, fit, mouse zoom and pan, pictures and the printout.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "GraphModel.h"
#include "GraphView.h"
#include "MathPlot.h"

namespace {

wxFrame* frame = nullptr;

const wxColour kBlue(0, 0, 255);

// "FORMAT WIDTH HEIGHT" of a picture as ImageMagick reads it from its bytes.
std::string Identify(const wxString& path) {
  const std::string command = std::string(CT_IDENTIFY) + " -format '%m %w %h' '" + path.utf8_string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  // ImageMagick names the version of a BMP; the format is what counts here.
  if (out.rfind("BMP3 ", 0) == 0) out.erase(3, 1);
  return out;
}

// Columns (min, max) holding pixels of exactly `colour`; (-1, -1) for none.
std::pair<int, int> ColumnsOf(const wxImage& image, const wxColour& colour) {
  int lo = -1, hi = -1;
  for (int x = 0; x < image.GetWidth(); ++x) {
    for (int y = 0; y < image.GetHeight(); ++y) {
      if (image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
          image.GetBlue(x, y) == colour.Blue()) {
        if (lo < 0) lo = x;
        hi = x;
        break;
      }
    }
  }
  return {lo, hi};
}

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/ct-plot-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { wxFileName::Rmdir(path_, wxPATH_RMDIR_RECURSIVE); }
  wxString File(const wxString& name) const { return path_ + "/" + name; }

 private:
  wxString path_;
};

// A graph view set up as the main window does, with curve 0 shown.
class GraphViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = view.SetUpGraph(frame);
    stops = 0;
  }
  void TearDown() override { window->Destroy(); }

  // Curve 0 gets the diagonal (c, c) for channels 0 to 100.
  void PlotDiagonal() {
    view.BeginGraphRun(1, true, [this] { ++stops; });
    for (uint32_t c = 0; c <= 100; ++c) view.PlotChannel(0, c, c);
  }

  ct::GraphView view;
  mpWindow* window = nullptr;
  int stops = 0;
};

TEST_F(GraphViewTest, SetUpBuildsTheWindowWithScalesOnly) {
  EXPECT_EQ(window->GetSize(), wxSize(1060, 210));
  EXPECT_EQ(window->GetMarginTop(), 5);
  EXPECT_EQ(window->GetMarginRight(), 5);
  EXPECT_EQ(window->GetMarginBottom(), 50);
  EXPECT_EQ(window->GetMarginLeft(), 100);
  EXPECT_TRUE(window->IsDoubleBufferEnabled());
  ASSERT_EQ(window->CountLayers(), 2u);
  auto* x = dynamic_cast<mpScaleX*>(window->GetLayer(0));
  auto* y = dynamic_cast<mpScaleY*>(window->GetLayer(1));
  ASSERT_TRUE(x && y);
  EXPECT_EQ(x->GetName(), "Channel Number");
  EXPECT_EQ(y->GetName(), "Channel Counts");
  for (mpScale* s : {static_cast<mpScale*>(x), static_cast<mpScale*>(y)}) {
    EXPECT_EQ(s->GetAlign(), 2);
    EXPECT_FALSE(s->GetTicks());  // grid lines
    EXPECT_EQ(s->GetLabelFormat(), "%.0f");
    EXPECT_EQ(s->GetFont().GetPointSize(), 11);
    EXPECT_FALSE(s->GetDrawOutsideMargins());
  }
  EXPECT_EQ(view.model().seriesSelector[0], 0);
  EXPECT_EQ(view.model().seriesSelector[1], 1);
}

TEST_F(GraphViewTest, CurvesJoinInOrderWithTheirColours) {
  view.BeginGraphRun(2, false, [this] { ++stops; });  // curves 2 and 3
  view.BeginGraphRun(1, true, [this] { ++stops; });   // curve 0
  view.BeginGraphRun(2, true, [this] { ++stops; });   // curves 0 (there) and 1
  EXPECT_EQ(stops, 0);
  const wxColour expected[] = {wxColour(0, 255, 0), wxColour(0, 255, 255), wxColour(0, 0, 255), wxColour(255, 0, 0)};
  ASSERT_EQ(window->CountLayers(), 6u);
  for (std::size_t i = 0; i < 4; ++i) {
    auto* curve = dynamic_cast<mpFXYVector*>(window->GetLayer(i + 2));
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->GetPen().GetColour(), expected[i]) << "layer " << i + 2;
    EXPECT_EQ(curve->GetPen().GetWidth(), 3);
    EXPECT_EQ(curve->GetPen().GetStyle(), wxPENSTYLE_SOLID);
    EXPECT_TRUE(curve->GetContinuity());
    EXPECT_FALSE(curve->GetDrawOutsideMargins());
  }
}

TEST_F(GraphViewTest, EachPointRefitsTheView) {
  view.BeginGraphRun(2, true, [] {});  // curve 1 shown but never filled
  const std::pair<uint32_t, uint32_t> points[] = {{0, 0}, {1, 0}, {2, 0}, {3, 250}};
  for (auto [ch, count] : points) {
    view.PlotChannel(0, ch, count);
    const auto fit = *view.model().FitBounds();
    const mp::View& v = window->GetView();
    EXPECT_EQ(v.minX, fit.minX);
    EXPECT_EQ(v.maxX, fit.maxX);
    EXPECT_EQ(v.minY, fit.minY);
    EXPECT_EQ(v.maxY, fit.maxY);
  }
  EXPECT_EQ(window->GetView().minY, -1);  // the empty curve 1 still counts
  EXPECT_EQ(window->GetView().maxY, 250.5);
  auto* curve0 = dynamic_cast<mpFXYVector*>(window->GetLayer(2));
  ASSERT_TRUE(curve0);
  EXPECT_EQ(curve0->GetPointCount(), 4u);
}

TEST_F(GraphViewTest, OverwriteEmptiesTheLayersButKeepsTheirBounds) {
  PlotDiagonal();
  view.BeginGraphRun(1, true, [] {});
  auto* curve0 = dynamic_cast<mpFXYVector*>(window->GetLayer(2));
  ASSERT_TRUE(curve0);
  EXPECT_EQ(curve0->GetPointCount(), 0u);
  EXPECT_EQ(curve0->GetBounds().maxX, 100.5);
}

TEST_F(GraphViewTest, ScreenshotFormatFollowsTheExtension) {
  PlotDiagonal();
  TempFolder folder;
  const std::pair<const char*, const char*> cases[] = {
      {"shot.png", "PNG"},  {"shot.PNG", "PNG"},  {"shot.jpg", "JPEG"}, {"shot.JPG", "JPEG"},
      {"shot.jpeg", "JPEG"}, {"shot.bmp", "BMP"}, {"shot.gif", "BMP"},  {"shot", "BMP"},
  };
  for (const auto& [name, format] : cases) {
    const wxString path = folder.File(name);
    ASSERT_TRUE(view.SaveScreenshot(path)) << name;
    EXPECT_EQ(Identify(path), std::string(format) + " 730 300") << name;
  }
}

TEST_F(GraphViewTest, ScreenshotShowsTheZoomedRangeAndLeavesTheWindowAlone) {
  PlotDiagonal();
  TempFolder folder;
  const mp::Area pictureArea{100, 5, 730 - 105, 300 - 55};

  struct Case {
    const char* name;
    std::function<void()> zoom;
  };
  const Case cases[] = {
      {"fitted", [] {}},
      {"zoomed out", [this] { window->ZoomOut(); }},
      {"zoomed in about the right end", [this] { window->ZoomIn(wxPoint(1000, 30)); }},
  };
  for (const Case& c : cases) {
    c.zoom();
    const mp::View shown = window->GetView();
    const wxString path = folder.File(wxString(c.name) + ".bmp");
    ASSERT_TRUE(view.SaveScreenshot(path));
    const mp::View after = window->GetView();
    EXPECT_TRUE(after.minX == shown.minX && after.maxX == shown.maxX && after.minY == shown.minY &&
                after.maxY == shown.maxY)
        << c.name;

    wxImage image(path, wxBITMAP_TYPE_BMP);
    ASSERT_TRUE(image.IsOk());
    const auto [lo, hi] = ColumnsOf(image, kBlue);
    // Where channels 0 and 100 fall in the picture, kept inside the plot area.
    const double first = std::max(mp::XToPixel(shown, pictureArea, 0), pictureArea.left);
    const double last = std::min(mp::XToPixel(shown, pictureArea, 100), pictureArea.left + pictureArea.width - 1);
    EXPECT_NEAR(lo, first, 3) << c.name;
    EXPECT_NEAR(hi, last, 3) << c.name;
  }
}

// The label of the last tick ("200" at the right end of the axis) is moved
// in whole, not cut by the picture's edge: the last columns of the label
// band below the plot stay clear while the label's ink ends just before.
TEST_F(GraphViewTest, ScreenshotHoldsTheLastTickLabelWhole) {
  view.BeginGraphRun(1, true, [] {});
  for (uint32_t c = 0; c <= 200; ++c) view.PlotChannel(0, c, c % 5);
  TempFolder folder;
  const wxString path = folder.File("labels.bmp");
  ASSERT_TRUE(view.SaveScreenshot(path));
  wxImage image(path, wxBITMAP_TYPE_BMP);
  ASSERT_TRUE(image.IsOk());
  auto inkIn = [&](int x0, int x1) {
    int ink = 0;
    for (int x = x0; x < x1; ++x) {
      for (int y = 300 - 50 + 2; y < 300 - 50 + 22; ++y) {
        ink += image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 300 ? 1 : 0;
      }
    }
    return ink;
  };
  EXPECT_EQ(inkIn(729, 730), 0);
  EXPECT_GT(inkIn(700, 729), 10);
}

TEST_F(GraphViewTest, MouseWheelZoomsAndDragPans) {
  PlotDiagonal();
  const mp::Area area = window->GetPlotArea();

  const mp::View fitted = window->GetView();
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.m_wheelRotation = 120;
  wheel.m_wheelDelta = 120;
  wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
  wheel.SetPosition(wxPoint(400, 80));
  window->GetEventHandler()->ProcessEvent(wheel);
  const mp::View zoomed = mp::Zoom(fitted, area, 400, 80, 1.5);
  EXPECT_DOUBLE_EQ(window->GetView().minX, zoomed.minX);
  EXPECT_DOUBLE_EQ(window->GetView().maxY, zoomed.maxY);

  wheel.m_wheelRotation = -120;
  window->GetEventHandler()->ProcessEvent(wheel);
  EXPECT_NEAR(window->GetView().minX, fitted.minX, 1e-9);
  EXPECT_NEAR(window->GetView().maxX, fitted.maxX, 1e-9);

  const mp::View before = window->GetView();
  wxMouseEvent down(wxEVT_LEFT_DOWN);
  down.SetPosition(wxPoint(300, 100));
  down.SetLeftDown(true);
  window->GetEventHandler()->ProcessEvent(down);
  wxMouseEvent move(wxEVT_MOTION);
  move.SetPosition(wxPoint(360, 80));
  move.SetLeftDown(true);
  window->GetEventHandler()->ProcessEvent(move);
  wxMouseEvent up(wxEVT_LEFT_UP);
  up.SetPosition(wxPoint(360, 80));
  window->GetEventHandler()->ProcessEvent(up);
  const mp::View panned = mp::Pan(before, area, 60, -20);
  EXPECT_DOUBLE_EQ(window->GetView().minX, panned.minX);
  EXPECT_DOUBLE_EQ(window->GetView().minY, panned.minY);
  EXPECT_FALSE(window->HasCapture());

  // The next point refits, as every point does.
  view.PlotChannel(0, 101, 101);
  EXPECT_EQ(window->GetView().maxX, 101.5);
}

TEST_F(GraphViewTest, PrintoutDrawsOnePageInsideItsMargin) {
  PlotDiagonal();
  window->ZoomOut();
  const mp::View shown = window->GetView();

  struct Case {
    int pageWidth, pageHeight, printerPpi;
  };
  // One page unit is one screen pixel: at twice the screen's resolution the
  // 50-unit margin covers 100 device pixels.
  const Case cases[] = {{800, 600, 96}, {1600, 1200, 192}};
  for (const Case& c : cases) {
    mpPrintout printout(window, "Plot print");
    EXPECT_EQ(printout.GetTitle(), "Plot print");
    EXPECT_TRUE(printout.HasPage(1));
    EXPECT_FALSE(printout.HasPage(2));
    int minPage = 0, maxPage = 0, from = 0, to = 0;
    printout.GetPageInfo(&minPage, &maxPage, &from, &to);
    EXPECT_EQ(minPage, 1);
    EXPECT_EQ(maxPage, 1);

    const wxColour paper(255, 0, 255);
    wxBitmap bitmap(c.pageWidth, c.pageHeight, 24);
    {
      wxMemoryDC dc(bitmap);
      dc.SetBackground(wxBrush(paper));
      dc.Clear();
      printout.SetDC(&dc);
      printout.SetPageSizePixels(c.pageWidth, c.pageHeight);
      printout.SetPaperRectPixels(wxRect(0, 0, c.pageWidth, c.pageHeight));
      printout.SetPPIScreen(96, 96);
      printout.SetPPIPrinter(c.printerPpi, c.printerPpi);
      EXPECT_TRUE(printout.OnPrintPage(1));
      EXPECT_FALSE(printout.OnPrintPage(2));
    }
    const wxImage image = bitmap.ConvertToImage();
    const int margin = 50 * c.printerPpi / 96;
    int outside = 0, white = 0, blue = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
      for (int x = 0; x < image.GetWidth(); ++x) {
        const wxColour p(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
        const bool inside = x >= margin && y >= margin && x < c.pageWidth - margin && y < c.pageHeight - margin;
        if (!inside && p != paper) ++outside;
        if (inside && p == *wxWHITE) ++white;
        if (inside && p == kBlue) ++blue;
      }
    }
    EXPECT_EQ(outside, 0) << c.pageWidth;
    EXPECT_GT(white, 0);
    EXPECT_GT(blue, 0);
    EXPECT_EQ(image.GetRed(margin, margin), 255);  // white paper starts at the margin
    EXPECT_EQ(image.GetGreen(margin, margin), 255);
  }
  EXPECT_EQ(window->GetView().minX, shown.minX);
  EXPECT_EQ(window->GetView().maxY, shown.maxY);
}

TEST_F(GraphViewTest, PrintoutOfAGoneWindowPrintsNothing) {
  auto printout = std::make_unique<mpPrintout>(window, "wxMathPlot print output");
  window->Destroy();
  window = view.SetUpGraph(frame);  // TearDown destroys this one
  wxBitmap bitmap(100, 100, 24);
  wxMemoryDC dc(bitmap);
  printout->SetDC(&dc);
  EXPECT_FALSE(printout->OnPrintPage(1));
}

TEST(FXYVector, UnequalListsAreRefused) {
  mpFXYVector layer;
  ASSERT_TRUE(layer.SetData({1, 2}, {3, 4}));
  wxLogNull quiet;
  EXPECT_FALSE(layer.SetData({1, 2, 3}, {3, 4}));
  EXPECT_EQ(layer.GetPointCount(), 2u);
  EXPECT_EQ(layer.GetBounds().maxY, 4.5);
}

// Bars stand on y = 0 across their own x span; the legend sits in the
// top-right corner of the plot area with a filled swatch for the bars and a
// line for the curve.
TEST(BarsAndLegend, BarsFillTheirSpanAndTheLegendNamesTheLayers) {
  const wxColour barFill(200, 0, 200);
  const wxColour curve(0, 160, 0);
  mpWindow* window = new mpWindow(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 300));
  window->SetMargins(10, 10, 10, 10);
  mpBars bars("measured");
  bars.SetPen(wxPen(barFill));
  bars.SetBrush(wxBrush(barFill));
  // Two bars: 0..1 to height 2, and 3..4 to height 3.
  ASSERT_TRUE(bars.SetData({0, 3}, {1, 4}, {2, 3}));
  EXPECT_EQ(bars.GetBounds().minX, 0.0);
  EXPECT_EQ(bars.GetBounds().maxX, 4.0);
  EXPECT_EQ(bars.GetBounds().minY, 0.0);
  EXPECT_EQ(bars.GetBounds().maxY, 3.0);
  mpFXYVector line("expected");
  line.SetPen(wxPen(curve, 2));
  line.SetContinuity(true);
  ASSERT_TRUE(line.SetData({0.5, 3.5}, {1, 1}));
  mpLegend legend;
  legend.SetEntries({{"measured", wxPen(barFill), wxBrush(barFill)},
                     {"expected", wxPen(curve, 2), wxNullBrush}});
  window->AddLayer(&bars);
  window->AddLayer(&line);
  window->AddLayer(&legend);

  // The view 0..4 by 0..4 onto a 380 x 280 area: 95 pixels per x unit, 70 per y unit.
  const mp::View view{0, 4, 0, 4};
  wxBitmap bitmap(400, 300, 24);
  {
    wxMemoryDC dc(bitmap);
    window->DrawPlot(dc, wxRect(0, 0, 400, 300), view, *wxWHITE);
  }
  const wxImage image = bitmap.ConvertToImage();
  auto is = [&](int x, int y, const wxColour& c) {
    return image.GetRed(x, y) == c.Red() && image.GetGreen(x, y) == c.Green() && image.GetBlue(x, y) == c.Blue();
  };
  // Inside the first bar (x 10..105, y from 290 up to 150), not above it.
  EXPECT_TRUE(is(50, 280, barFill));
  EXPECT_TRUE(is(50, 160, barFill));
  EXPECT_FALSE(is(50, 140, barFill));
  // Between the bars nothing; the second bar reaches higher (y 80..290 at x 295..390).
  EXPECT_FALSE(is(200, 280, barFill));
  EXPECT_TRUE(is(340, 200, barFill));
  EXPECT_FALSE(is(392, 200, barFill));

  // The legend: a box in the top-right corner, above the bars, holding a
  // filled swatch and a line of the curve's colour.
  int swatch = 0, curvePixels = 0;
  for (int y = 14; y < 76; ++y) {
    for (int x = 200; x < 386; ++x) {
      if (is(x, y, barFill)) ++swatch;
      if (is(x, y, curve)) ++curvePixels;
    }
  }
  EXPECT_GT(swatch, 20);      // a filled square, not an outline
  EXPECT_GT(curvePixels, 10);  // the curve's line sample
  // Nothing of it in the top-left part of the plot.
  EXPECT_EQ(ColumnsOf(image.GetSubImage(wxRect(0, 0, 200, 76)), barFill).first, -1);

  // Fit shows the bars' bounds joined with the curve's.
  window->Fit();
  EXPECT_EQ(window->GetView().minY, 0.0);
  EXPECT_EQ(window->GetView().maxX, 4.0);

  wxLogNull quiet;
  EXPECT_FALSE(bars.SetData({0}, {1, 2}, {3}));
  EXPECT_EQ(bars.GetBarCount(), 2u);
  window->Destroy();
}

// A legend left to find its own corner does not cover the points: with a
// scan rising to a plateau at the top right it goes to the top left, every
// point's bar stays in the picture, and when points fill both top corners
// it goes down. A fixed corner stays where it was put.
TEST(BarsAndLegend, ALegendOfTheLeastCoveredCornerLeavesThePointsShowing) {
  const wxColour red(220, 0, 0);
  mpWindow* window = new mpWindow(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 300));
  window->SetMargins(10, 10, 10, 10);
  mpErrorBars points;
  points.SetPen(wxPen(red));
  mpLegend legend(mpALIGN_LEAST_COVERED);
  legend.SetEntries({{"counts per second", wxPen(red), wxNullBrush}, {"plateau", wxPen(kBlue, 3), wxNullBrush}});
  window->AddLayer(&points);
  window->AddLayer(&legend);
  auto draw = [&]() {
    wxBitmap bitmap(400, 300, 24);
    {
      wxMemoryDC dc(bitmap);
      window->DrawPlot(dc, wxRect(0, 0, 400, 300), mp::View{500, 900, 0, 110}, *wxWHITE);
    }
    return bitmap.ConvertToImage();
  };
  // Rates rising from 5 at 500 V to a plateau of about 100 from 700 V.
  const std::vector<double> volts{500, 550, 600, 650, 700, 750, 800, 850, 900};
  const std::vector<double> rates{5, 20, 60, 70, 97, 98, 99, 100, 101};
  const std::vector<double> sds(volts.size(), 3.0);
  ASSERT_TRUE(points.SetData(volts, rates, sds, sds));
  wxImage image = draw();
  EXPECT_EQ(legend.GetShownCorner(), mpALIGN_NW);
  // Each point's bar is seen in its column (x = 10 + (v - 500) * 0.95).
  for (double v : volts) {
    const int x = static_cast<int>(std::lround(10 + (v - 500) * 380 / 400));
    EXPECT_NE(ColumnsOf(image.GetSubImage(wxRect(x, 0, 1, 300)), red).first, -1) << v << " V";
  }

  // Flat at the top across the whole range: the legend goes to the bottom.
  ASSERT_TRUE(points.SetData(volts, std::vector<double>(volts.size(), 100.0), sds, sds));
  image = draw();
  EXPECT_EQ(legend.GetShownCorner(), mpALIGN_SE);

  legend.SetCorner(mpALIGN_NE);
  image = draw();
  EXPECT_EQ(legend.GetShownCorner(), mpALIGN_NE);
  window->Destroy();
}

// A window of counts shows y from 0 before any data and after Fit, though
// the layers' bounds reach below 0; a logarithmic axis keeps its floor.
TEST(Fit, ACountAxisStartsAtZero) {
  mpWindow* window = new mpWindow(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 300));
  window->SetMargins(10, 10, 10, 10);
  EXPECT_EQ(window->GetView().minY, -1.0);
  window->SetYFromZero(true);
  EXPECT_EQ(window->GetView().minY, 0.0);
  EXPECT_EQ(window->GetView().maxY, 1.0);
  mpFXYVector curve;
  window->AddLayer(&curve);
  window->Fit();
  EXPECT_EQ(window->GetView().minY, 0.0);  // an empty curve's -1 to 1
  EXPECT_EQ(window->GetView().maxY, 1.0);
  ASSERT_TRUE(curve.SetData({1, 2, 3}, {40, 50, 45}));
  window->Fit();
  EXPECT_EQ(window->GetView().minY, 0.0);
  EXPECT_EQ(window->GetView().maxY, 50.5);
  EXPECT_EQ(window->GetView().minX, 0.5);
  window->SetLogY(true, 10);
  EXPECT_DOUBLE_EQ(window->GetView().minY, std::log10(39.5));  // decades, not from 0
  window->Destroy();
}

// A bar runs from y - low to y + high in the layer's pen, and Fit shows the
// whole bar, not only the points.
TEST(ErrorBars, BarsSpanTheirLengthsAndFitHoldsThem) {
  const wxColour red(220, 0, 0);
  mpWindow* window = new mpWindow(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 300));
  window->SetMargins(10, 10, 10, 10);
  mpErrorBars bars;
  bars.SetPen(wxPen(red));
  // Point (1, 2) with a bar from 1 to 3.5; point (3, 1) with none.
  ASSERT_TRUE(bars.SetData({1, 3}, {2, 1}, {1, 0}, {1.5, 0}));
  window->AddLayer(&bars);

  // The view 0..4 by 0..4 onto a 380 x 280 area: 95 pixels per x unit, 70 per y unit,
  // so x = 1 is column 105, y = 3.5 is row 45 and y = 1 row 220.
  wxBitmap bitmap(400, 300, 24);
  {
    wxMemoryDC dc(bitmap);
    window->DrawPlot(dc, wxRect(0, 0, 400, 300), mp::View{0, 4, 0, 4}, *wxWHITE);
  }
  const wxImage image = bitmap.ConvertToImage();
  auto is = [&](int x, int y) {
    return image.GetRed(x, y) == red.Red() && image.GetGreen(x, y) == red.Green() && image.GetBlue(x, y) == red.Blue();
  };
  EXPECT_TRUE(is(105, 50));
  EXPECT_TRUE(is(105, 215));
  EXPECT_FALSE(is(105, 40));   // above the upper end
  EXPECT_FALSE(is(105, 226));  // below the lower end
  EXPECT_TRUE(is(295, 220));   // the second point without a bar
  EXPECT_FALSE(is(295, 200));

  window->Fit();
  EXPECT_EQ(window->GetView().minY, 1.0);
  EXPECT_EQ(window->GetView().maxY, 3.5);
  EXPECT_EQ(window->GetView().maxX, 3.5);

  wxLogNull quiet;
  EXPECT_FALSE(bars.SetData({0}, {1, 2}, {0}, {0}));
  EXPECT_EQ(bars.GetPointCount(), 2u);
  window->Destroy();
}

// Points that crowd into one pixel column are drawn as one line from the
// highest to the lowest of them: 1000 points over 380 columns alternating
// between y = 1 and y = 3 fill the columns between the two rows too.
TEST(ErrorBars, CrowdedPointsMergeIntoOneLinePerColumn) {
  const wxColour red(220, 0, 0);
  mpWindow* window = new mpWindow(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 300));
  window->SetMargins(10, 10, 10, 10);
  mpErrorBars points;
  points.SetPen(wxPen(red));
  std::vector<double> xs, ys, none(1000, 0.0);
  for (int i = 0; i < 1000; ++i) {
    xs.push_back(i);
    ys.push_back(i % 2 == 0 ? 1 : 3);
  }
  ASSERT_TRUE(points.SetData(xs, ys, none, none));
  window->AddLayer(&points);
  // View 0..1000 by 0..4: y = 1, 2, 3 at rows 220, 150, 80.
  wxBitmap bitmap(400, 300, 24);
  {
    wxMemoryDC dc(bitmap);
    window->DrawPlot(dc, wxRect(0, 0, 400, 300), mp::View{0, 1000, 0, 4}, *wxWHITE);
  }
  const wxImage image = bitmap.ConvertToImage();
  int filled = 0;
  for (int x = 20; x < 380; ++x) {
    filled += image.GetRed(x, 150) == red.Red() && image.GetGreen(x, 150) == red.Green() ? 1 : 0;
  }
  EXPECT_GT(filled, 300);
  window->Destroy();
}

// The window draws a long curve per pixel column; a picture draws every
// point. Both must look the same: in every column the topmost and the
// lowest pixel of the curve's colour lie within a pixel or two of each
// other, on a noisy curve of 100000 points drawn with the graph's pen.
TEST(FXYVector, ALongCurveLooksTheSameDrawnPerColumn) {
  mpWindow* window = new mpWindow(frame, wxID_ANY, wxDefaultPosition, wxSize(1060, 210));
  window->SetMargins(5, 5, 50, 100);
  mpFXYVector curve;
  curve.SetContinuity(true);
  curve.SetPen(wxPen(kBlue, 3, wxPENSTYLE_SOLID));
  curve.SetDrawOutsideMargins(false);
  std::vector<double> xs, ys;
  uint32_t noise = 3;
  for (int i = 0; i < 100000; ++i) {
    noise = noise * 1664525u + 1013904223u;
    xs.push_back(i);
    ys.push_back(500.0 + 300.0 * std::sin(i / 8000.0) + double(noise >> 25) * (i > 50000 ? 3 : 1));
  }
  ASSERT_TRUE(curve.SetData(xs, ys));
  window->AddLayer(&curve);
  window->Fit();
  // Zoomed so that the curve also enters and leaves the view.
  const mp::View views[] = {window->GetView(), mp::View{20000, 70000, 300, 900}};
  for (const mp::View& view : views) {
    std::vector<wxImage> images;
    for (bool everyPoint : {false, true}) {
      wxBitmap bitmap(1060, 210, 24);
      {
        wxMemoryDC dc(bitmap);
        window->DrawPlot(dc, wxRect(0, 0, 1060, 210), view, *wxWHITE, everyPoint);
      }
      images.push_back(bitmap.ConvertToImage());
    }
    auto span = [](const wxImage& image, int x) {
      int top = -1, bottom = -1;
      for (int y = 0; y < image.GetHeight(); ++y) {
        if (image.GetRed(x, y) == 0 && image.GetGreen(x, y) == 0 && image.GetBlue(x, y) == 255) {
          if (top < 0) top = y;
          bottom = y;
        }
      }
      return std::make_pair(top, bottom);
    };
    int columns = 0;
    for (int x = 100; x < 1055; ++x) {
      const auto decimated = span(images[0], x);
      const auto full = span(images[1], x);
      ASSERT_EQ(decimated.first < 0, full.first < 0) << "column " << x;
      if (full.first < 0) continue;
      ++columns;
      EXPECT_NEAR(decimated.first, full.first, 2) << "column " << x;
      EXPECT_NEAR(decimated.second, full.second, 2) << "column " << x;
    }
    EXPECT_GT(columns, 900);
  }
  window->Destroy();
}

// A window frame takes shortcuts to the pixels the DC's own calls draw
// without antialiasing: grid dots filled instead of stroked, labels drawn
// straight through the graphics context. Both ways must give the same
// picture, for every phase at which a line can end on its dot pattern.
TEST(Scale, TheScreenShortcutsDrawTheSamePixels) {
  auto picture = [](bool screen, const std::function<void(wxDC&, const mpDrawContext&)>& draw) {
    wxBitmap bitmap(1100, 120, 24);
    {
      wxMemoryDC dc(bitmap);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      wxGraphicsContext* gc = dc.GetGraphicsContext();
      if (gc == nullptr) return wxImage();
      gc->SetAntialiasMode(wxANTIALIAS_NONE);
      dc.SetPen(*wxBLACK_PEN);
      mpDrawContext ctx;
      ctx.screen = screen;
      draw(dc, ctx);
    }
    return bitmap.ConvertToImage();
  };
  auto same = [](const wxImage& a, const wxImage& b) {
    if (!a.IsOk() || !b.IsOk()) return false;
    return std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
  };
  for (int length = 1; length <= 13; ++length) {
    for (bool down : {false, true}) {
      // Lines apart, one across another, and lines that end at the
      // picture's edge as a window's grid does (0 to its width), one of
      // them wider than the screen's strip of dots.
      const std::vector<mpScale::GridLine> lines = {
          {10, 10, length, down}, {40, 30, length, down}, {0, 60, 1100, false}, {150, 0, 120, true},
          {1100 - length, 100, length, false}, {1090, 120 - length, length, true}};
      mpScaleX scale;
      auto grid = [&](wxDC& dc, const mpDrawContext& ctx) { scale.DrawGrid(dc, ctx, lines); };
      const wxImage stroked = picture(false, grid);
      EXPECT_TRUE(same(stroked, picture(true, grid))) << "length " << length << (down ? " down" : " across");
      EXPECT_NE(stroked.GetRed(10, 10), 255);  // the first dot is there
    }
  }
  // Labels, upright and turned as the y scale's name is, in two fonts and
  // colours: the screen keeps their layouts, so each picture after the first
  // is drawn from kept ones, on a new DC each time, as frames are.
  mpScaleY scale;
  auto labels = [&scale](wxDC& dc, const mpDrawContext& ctx) {
    const wxFont fonts[] = {wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL),
                            wxFont(9, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_BOLD)};
    for (int f = 0; f < 2; ++f) {
      dc.SetFont(fonts[f]);
      dc.SetTextForeground(f == 0 ? wxColour(0, 0, 0) : wxColour(200, 30, 60));
      scale.DrawLabel(dc, ctx, "Channel Number 12345", 20, 10 + 50 * f);
      scale.DrawLabel(dc, ctx, "700", 400 + 3 * f, 33);
      scale.DrawLabel(dc, ctx, "Channel Counts", 600 + 40 * f, 115, 90.0);
    }
  };
  const wxImage written = picture(false, labels);
  EXPECT_NE(ColumnsOf(written, wxColour(0, 0, 0)).first, -1);
  for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(same(written, picture(true, labels))) << "frame " << frame;
}

// On a logarithmic axis equal ratios take equal heights: 1, 10 and 100 lie
// a decade apart on the screen, and Fit shows the decades of the bars.
TEST(LogAxis, DecadesTakeEqualHeights) {
  const wxColour red(220, 0, 0);
  mpWindow* window = new mpWindow(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 300));
  window->SetMargins(10, 10, 10, 10);
  mpErrorBars points;
  points.SetPen(wxPen(red));
  ASSERT_TRUE(points.SetData({1, 2, 3}, {1, 10, 100}, {0, 0, 0}, {0, 0, 0}));
  window->AddLayer(&points);
  window->SetLogY(true);
  EXPECT_TRUE(window->IsLogY());
  EXPECT_DOUBLE_EQ(window->GetView().minY, 0.0);
  EXPECT_DOUBLE_EQ(window->GetView().maxY, 2.0);

  // The view 0..4 by decades -1..3 on a 380 x 280 area: 70 pixels a decade,
  // so y = 1, 10, 100 are rows 220, 150, 80 at columns 105, 200, 295.
  wxBitmap bitmap(400, 300, 24);
  {
    wxMemoryDC dc(bitmap);
    window->DrawPlot(dc, wxRect(0, 0, 400, 300), mp::View{0, 4, -1, 3}, *wxWHITE);
  }
  const wxImage image = bitmap.ConvertToImage();
  auto is = [&](int x, int y) {
    return image.GetRed(x, y) == red.Red() && image.GetGreen(x, y) == red.Green() && image.GetBlue(x, y) == red.Blue();
  };
  EXPECT_TRUE(is(105, 220));
  EXPECT_TRUE(is(200, 150));
  EXPECT_TRUE(is(295, 80));
  EXPECT_FALSE(is(200, 185));  // where 10 would be on a linear axis of this span

  window->SetLogY(false);
  EXPECT_DOUBLE_EQ(window->GetView().maxY, 100.0);
  window->Destroy();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "cannot open the display (run under xvfb-run -a)\n");
    return 1;
  }
  // Errors go to standard error, not into dialogs nobody closes.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  frame = new wxFrame(nullptr, wxID_ANY, "plot test", wxDefaultPosition, wxSize(1100, 300));
  frame->Show();
  const int result = RUN_ALL_TESTS();
  frame->Destroy();
  wxEntryCleanup();
  return result;
}
