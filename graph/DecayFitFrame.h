#pragma once
// The "Decay fit" window of ct_graph: the half-life of the selected
// instrument's current or last reading, fitted by maximum likelihood
// (fit/DecayFit.h). It shows the counts per channel with +-sqrt(c) bars, the
// fitted curve and the background, the residuals below, and the results with
// their uncertainties. It follows a running reading on its own timer and
// refits at most once a second on a worker thread, which also thins the
// plotted points, so neither the reading tick nor the window waits for a fit
// of a long reading, and closing the window does not wait for one either.
// "Open..." fits a saved reading instead (its title says which) until
// "Follow the running reading".
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/timer.h>

#include "DecayFit.h"
#include "FollowedDecay.h"
#include "MathPlot.h"
#include "SavedReadings.h"
#include "SummedReading.h"

class wxButton;
class wxChoice;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

class DecayFitFrame : public wxFrame {
 public:
  using Source = std::function<ct::StatisticsSource()>;
  using SumSource = std::function<ct::SumState()>;

  // `sumSource`: the selected instrument's sum of sweeps, which the window
  // follows in place of its reading when the "Follow" choice says so.
  DecayFitFrame(wxWindow* parent, Source source, SumSource sumSource);
  ~DecayFitFrame() override;

  static constexpr int kRefitMs = 1000;
  static constexpr uint32_t kTakePerLook = uint32_t(1) << 21;

 private:
  void BuildLayout();
  // The fit range and background as an earlier run of the program left them.
  void RecallSettings();
  void OnRefitTimer(wxTimerEvent& event);
  // Takes in what `now` adds; true when the next fit must differ from the last.
  bool TakeLook(const ct::StatisticsSource& now);
  void OnSettingsChanged();
  // Starts a fit of the counts as they are now, unless one is running.
  void StartFit();
  void ShowFit(ct::DecayFitJob job);
  void ShowPlots();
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
  ct::SummedLook summed{kTakePerLook};
  wxString shownTitle;
  wxButton* followButton = nullptr;
  wxTimer refitTimer;
  ct::FollowedCounts followed;
  bool stale = true;  // the counts or settings changed since the last fit began
  double deadTime = 0;  // the counter-timer's, as the last look gave it; inside the next fit's model
  ct::BackgroundFit worker;
  ct::DecayFitJob shown;
  std::string shownStatus;
  // The fit range and background as last kept in the program's own file.
  std::map<std::string, std::string> remembered;

  wxStaticText* heading = nullptr;
  wxTextCtrl* firstBox = nullptr;
  wxTextCtrl* lastBox = nullptr;
  wxCheckBox* fixedBox = nullptr;
  wxTextCtrl* backgroundBox = nullptr;
  wxCheckBox* logBox = nullptr;
  wxStaticText* status = nullptr;
  std::vector<wxTextCtrl*> valueBoxes;  // one per table row
  wxTextCtrl* intervalBox = nullptr;    // the half-life's profile-likelihood interval
  wxTextCtrl* deadTimeBox = nullptr;    // the dead time in the shown fit's model
  std::vector<std::string> shownValues;

  mpWindow* countsWindow = nullptr;
  mpScaleX countsX{"Time (s)", mpALIGN_BOTTOM, false};
  mpScaleY countsY{"Counts in a channel", mpALIGN_LEFT, false};
  mpErrorBars measured;
  mpFXYVector fittedLine;
  mpFXYVector backgroundLine;
  mpLegend legend;
  mpWindow* residualWindow = nullptr;
  mpScaleX residualX{"Time (s)", mpALIGN_BOTTOM, false};
  mpScaleY residualY{"Residual", mpALIGN_LEFT, false};
  mpErrorBars residualPoints;  // points without bars, merged per pixel column like the counts
  mpFXYVector zeroLine;
};
