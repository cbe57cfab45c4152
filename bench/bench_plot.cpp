// Costs of the graph on the GUI thread: plotting the channels of one reading
// tick (model, layer and fit, without the paint), one paint of a full
// 301-point curve, and one frame of a curve of 10^3, 10^5 and 10^7 points
// on the graph's 1060 x 210 window (this one should stay flat: a frame
// costs the pixel columns it has, not the points), and one redraw of a sum
// of sweeps of 10^3 to 10^6 channels. Needs a display: run
// under `xvfb-run -a`.
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "GraphModel.h"
#include "GraphView.h"
#include "MathPlot.h"

namespace {

wxFrame* frame = nullptr;

// The most tick values one reply carries: with a channel width of one tick,
// as many channels complete in one reading-timer tick.
constexpr int kPointsPerTick = 478;

void BM_PlotOneTick(benchmark::State& state) {
  ct::GraphView view;
  view.SetUpGraph(frame);
  view.BeginGraphRun(1, true, [] {});
  uint32_t channel = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPointsPerTick; ++i, ++channel) view.PlotChannel(0, channel, (channel * 7919u) % 1000u);
  }
  state.SetItemsProcessed(state.iterations() * kPointsPerTick);
  view.plotWindow()->Destroy();
}
BENCHMARK(BM_PlotOneTick)->Unit(benchmark::kMicrosecond);

void BM_PaintFullCurve(benchmark::State& state) {
  ct::GraphView view;
  mpWindow* window = view.SetUpGraph(frame);
  view.BeginGraphRun(1, true, [] {});
  for (uint32_t c = 0; c < 1000; ++c) view.PlotChannel(0, c, (c * 7919u) % 1000u);
  const wxSize size(1060, 210);
  wxBitmap bitmap(size, 24);
  wxMemoryDC dc(bitmap);
  for (auto _ : state) {
    window->DrawPlot(dc, wxRect(size), window->GetView(), window->GetBackgroundColour());
  }
  state.counters["points"] = static_cast<double>(view.model().curve(0).xs.size());
  dc.SelectObject(wxNullBitmap);
  window->Destroy();
}
BENCHMARK(BM_PaintFullCurve)->Unit(benchmark::kMicrosecond);

// One frame as the window paints it: the graph's margins, scales and pen.
void BM_DrawCurveFrame(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  mpWindow* window = new mpWindow(frame, wxID_ANY, wxDefaultPosition, wxSize(1060, 210));
  window->SetMargins(5, 5, 50, 100);
  mpScaleX xScale("Channel Number", mpALIGN_BOTTOM, false);
  mpScaleY yScale("Channel Counts", mpALIGN_LEFT, false);
  xScale.SetLabelFormat("%.0f");
  yScale.SetLabelFormat("%.0f");
  mpFXYVector curve;
  curve.SetContinuity(true);
  curve.SetPen(wxPen(wxColour(0, 0, 255), 3, wxPENSTYLE_SOLID));
  curve.SetDrawOutsideMargins(false);
  {
    std::vector<double> xs(n);
    std::vector<double> ys(n);
    uint32_t noise = 12345;
    for (std::size_t i = 0; i < n; ++i) {
      noise = noise * 1664525u + 1013904223u;
      xs[i] = double(i);
      ys[i] = 500.0 + 300.0 * std::sin(double(i) * 6.0 / double(n)) + double(noise >> 24);
    }
    curve.SetData(xs, ys);
  }
  window->AddLayer(&xScale, false);
  window->AddLayer(&yScale, false);
  window->AddLayer(&curve, false);
  window->Fit();
  const wxSize size(1060, 210);
  wxBitmap bitmap(size, 24);
  wxMemoryDC dc(bitmap);
  for (auto _ : state) {
    window->DrawPlot(dc, wxRect(size), window->GetView(), window->GetBackgroundColour());
  }
  state.counters["points"] = static_cast<double>(n);
  dc.SelectObject(wxNullBitmap);
  window->DelAllLayers(false);
  window->Destroy();
}
BENCHMARK(BM_DrawCurveFrame)->Arg(1000)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond);

// One redraw of a sum of sweeps in sum mode: the whole sum copied into its
// curve (GraphView::ShowSum: model, layer and fit) and one frame painted.
// At most one a frame interval (50 ms) whatever the rate of sweeps, so this
// is the most the reading's GUI thread pays for the sum each 50 ms.
void BM_RedrawSum(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  ct::GraphView view;
  mpWindow* window = view.SetUpGraph(frame);
  view.BeginGraphRun(1, true, [] {});
  std::vector<uint64_t> sum(n);
  for (std::size_t i = 0; i < n; ++i) sum[i] = 200000 * std::exp(-double(i) * 5.0 / double(n)) + (i * 7919u) % 500u;
  const wxSize size(1060, 210);
  wxBitmap bitmap(size, 24);
  wxMemoryDC dc(bitmap);
  for (auto _ : state) {
    ++sum[0];
    view.ShowSum(0, sum);
    window->DrawPlot(dc, wxRect(size), window->GetView(), window->GetBackgroundColour());
  }
  state.counters["channels"] = static_cast<double>(n);
  dc.SelectObject(wxNullBitmap);
  window->Destroy();
}
BENCHMARK(BM_RedrawSum)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "ct_bench_plot: cannot open the display (run it under xvfb-run -a)\n");
    return 1;
  }
  frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1100, 300));
  benchmark::RunSpecifiedBenchmarks();
  frame->Destroy();
  wxEntryCleanup();
  benchmark::Shutdown();
  return 0;
}
