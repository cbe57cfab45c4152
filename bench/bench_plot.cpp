// Costs of the graph on the GUI thread: plotting the channels of one reading
// tick (model, layer and fit, without the paint) and one paint of a full
// 301-point curve. Needs a display: run under `xvfb-run -a`.
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cstdio>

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
