#pragma once
// The "Counting statistics" window of ct_graph: the numbers of the selected
// instrument's current or last reading (the channels a stop would write) in a
// table, and their histogram beside the Poisson and Gaussian expectations.
// It follows a running reading on its own timer, taking in only the channels
// completed since its last refresh, so the reading tick pays nothing for it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/timer.h>

#include "CountStatistics.h"
#include "MathPlot.h"
#include "TickStats.h"

class wxStaticText;
class wxTextCtrl;

namespace ct {

// What the window reads of the reading at each refresh.
struct StatisticsSource {
  const uint32_t* counts = nullptr;  // the channel counts, channel 0 first
  uint32_t completed = 0;            // channels completed so far
  uint32_t resetCount = 0;           // changes when a new reading begins
  int device = 0;                    // the selected instrument's slot
  double widthSeconds = 0;           // channel width by the tick rule
};

}  // namespace ct

class StatisticsFrame : public wxFrame {
 public:
  using Source = std::function<ct::StatisticsSource()>;

  StatisticsFrame(wxWindow* parent, Source source);
  ~StatisticsFrame() override;

  // Period of the refresh timer, and the most channels taken in at one
  // refresh (a window opened late in a long reading catches up over several).
  static constexpr int kRefreshMs = 300;
  static constexpr uint32_t kChannelsPerRefresh = 1u << 21;

 private:
  void BuildLayout();
  void OnRefreshTimer(wxTimerEvent& event);
  void TakeNewChannels();
  void ShowNumbers();
  void OnCopy(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);

  Source source;
  wxTimer refreshTimer;

  ct::CountAccumulator series;
  uint32_t taken = 0;
  uint32_t seenResetCount = 0;
  int seenDevice = -1;
  double seenWidth = -1;
  bool changed = true;
  ct::CountStatistics shown;
  // The window's own time per refresh, traced when it goes (for the soak).
  ct::TickStats refreshStats;

  wxStaticText* heading = nullptr;
  std::vector<wxTextCtrl*> valueBoxes;    // one per table row
  std::vector<std::string> shownValues;
  mpWindow* histogramWindow = nullptr;
  mpScaleX histogramX{"Counts in a channel", mpALIGN_BOTTOM, false};
  mpScaleY histogramY{"Channels", mpALIGN_LEFT, false};
  mpBars measuredBars{"Measured"};
  mpFXYVector poissonLine{""};
  mpFXYVector gaussianLine{""};
  mpLegend legend;
};
