#pragma once
// The "Counting statistics" window of ct_graph: the numbers of the selected
// instrument's current or last reading (the channels a stop would write) in a
// table, and their histogram beside the Poisson and Gaussian expectations.
// It follows a running reading on its own timer, taking in only the channels
// completed since its last refresh, so the reading tick pays nothing for it.
// "Open..." shows a saved reading instead (its title says which) until
// "Follow the running reading".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/timer.h>

#include "CountStatistics.h"
#include "FollowedReading.h"
#include "MathPlot.h"
#include "SavedReadings.h"
#include "SummedReading.h"
#include "TickStats.h"

class wxButton;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

class StatisticsFrame : public wxFrame {
 public:
  using Source = std::function<ct::StatisticsSource()>;
  using SumSource = std::function<ct::SumState()>;

  // `sumSource`: the selected instrument's sum of sweeps, which the window
  // follows in place of its reading when the "Follow" choice says so.
  StatisticsFrame(wxWindow* parent, Source source, SumSource sumSource);
  ~StatisticsFrame() override;

  // Period of the refresh timer, and the most channels taken in at one
  // refresh (a window opened late in a long reading catches up over several).
  static constexpr int kRefreshMs = 300;
  static constexpr uint32_t kChannelsPerRefresh = 1u << 21;

 private:
  void BuildLayout();
  void OnRefreshTimer(wxTimerEvent& event);
  void ShowNumbers();
  void OnCopy(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);
  void OnOpen(wxCommandEvent& event);
  void OnFollow(wxCommandEvent& event);
  // The running reading, or the saved one that Open chose.
  ct::StatisticsSource Look();
  void ShowWhich();
  void OnFollowChoice(wxCommandEvent& event);
  // The title, traced when it changed (or `always`).
  void ShowTitle(bool always = false);

  Source source;
  SumSource sumSource;
  ct::ShownReading reading;
  ct::SummedLook summed{kChannelsPerRefresh};
  wxString shownTitle;
  wxButton* followButton = nullptr;
  wxTimer refreshTimer;

  ct::FollowedReading followed;
  ct::CountStatistics shown;
  double deadTime = 0;  // the followed instrument's, seconds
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
