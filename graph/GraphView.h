#pragma once
// The graph view of ct_graph: the plot window in the lower panel with its two
// scales and six curves. The rules (selectors, the 301-point window, bounds,
// the six-graph limit) live in GraphModel, which needs no display.
#include <cstdint>
#include <functional>
#include <vector>

class wxWindow;
class wxString;
class mpWindow;

namespace ct {

class GraphModel;

class GraphView {
 public:
  GraphView();
  ~GraphView();

  // Builds plotWindow as a child of `panel` (ID_PANEL2), 1060 x 210, with
  // margins, scales and the six (not yet shown) curves; selectors 0 and 1.
  // The caller puts the returned window into the panel's sizer.
  mpWindow* SetUpGraph(wxWindow* panel);

  void ResetSelectors();  // 0 and 1

  // A run or a triggered reading begins. `overwrite`: the "Overwrite Graph"
  // check box. At the six-graph limit `stopAtLimit` runs (the engine's stop)
  // and then the message box "Sorry you can only plot 6 graphs. Check
  // Overwrite Graphs to continue" (caption "Error") is shown.
  void BeginGraphRun(int deviceCount, bool overwrite, const std::function<void()>& stopAtLimit);

  // One completed channel: the view is refitted at once, the repaint comes
  // with the next frame (channels within one frame give one repaint).
  void PlotChannel(int slot, uint32_t channel, uint32_t count);

  // Instrument `slot`'s sum of sweeps in place of its curve (GraphModel::
  // ShowSum), the view refitted and repainted with the next frame. The
  // caller paces it (FramePace): each call copies every channel.
  void ShowSum(int slot, const std::vector<uint64_t>& counts);

  // Saves a 730 x 300 picture of the range the plot shows now, in the format
  // that the path's extension names (BMP for any other). false: not written.
  bool SaveScreenshot(const wxString& path);

  mpWindow* plotWindow() const { return plotWindow_; }
  GraphModel& model() { return *model_; }

 private:
  mpWindow* plotWindow_ = nullptr;
  GraphModel* model_ = nullptr;
  // (the scales and six layers, owned here for the program's life)
  struct Layers;
  Layers* layers_ = nullptr;
};

}  // namespace ct
