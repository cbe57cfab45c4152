#pragma once
// The "Series" window of ct_graph: a lab's counting series (dead time by two
// sources, absorption, distance, or free), one point per Count on the
// selected instrument (exactly the seconds' ticks at its current settings,
// the high voltage untouched), its rows, a plot of rate against the value
// with ±1σ bars and the fitted curve, and the fit's numbers. The series and
// its file are ct::SeriesModel's, the counting ct::SeriesCount's, driven by
// the window's timer; the main window lends it the device link and answers,
// through its hooks, what the window cannot know.
#include <functional>
#include <memory>
#include <string>

#include <wx/frame.h>
#include <wx/timer.h>

#include "DeviceLink.h"
#include "MathPlot.h"
#include "SeriesCount.h"
#include "SeriesModel.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxDataViewListCtrl;
class wxPanel;
class wxStaticText;
class wxTextCtrl;

class SeriesFrame : public wxFrame {
 public:
  struct Hooks {
    std::function<int()> selectedDevice;      // 0 or 1, the main window's Device
    std::function<std::string()> busyReason;  // "" when the instruments are free for a count
    std::function<void()> countEnded;         // a count is over, however it ended
    std::function<double(int slot)> deadTime;  // the instrument's kept dead time, seconds
    // Keeps a dead time for the instrument (its file and the windows that
    // correct rates); false when it could not be written.
    std::function<bool(int slot, double seconds)> useDeadTime;
  };

  SeriesFrame(wxWindow* parent, ct::DeviceLink& link, Hooks hooks);
  ~SeriesFrame() override;

  // Ends a running count (its counts are no point) and says so.
  void StopCount();
  // The main window's Device changed: show that instrument's dead time.
  void ShowDeadTime();
  // The counting itself, display-free: the main window's lease and shutdown
  // reach it without this window. It ends with the window.
  std::weak_ptr<ct::SeriesCount> Count() const { return count; }

  static constexpr int kPollMs = 10;  // well below the 96 ms a reply can hold

 private:
  void BuildLayout();
  void OnExperiment(wxCommandEvent& event);
  void OnCount(wxCommandEvent& event);
  void OnStop(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnNewSeries(wxCommandEvent& event);
  void OnExponentFree(wxCommandEvent& event);
  void OnUseDeadTime(wxCommandEvent& event);
  void OnSetDeadTime(wxCommandEvent& event);
  void KeepDeadTime(double seconds);
  void OnPollTimer(wxTimerEvent& event);
  void Finished();
  void ShowExperiment();
  void ShowSeries();
  void Status(const std::string& text);
  int CountingSlot() const;

  Hooks hooks;
  std::shared_ptr<ct::SeriesCount> count;
  ct::SeriesModel model;
  wxTimer pollTimer;
  std::string countingLabel;
  int countingSlot = 0;

  wxPanel* panel = nullptr;
  wxChoice* experimentChoice = nullptr;
  wxStaticText* sourcesLabel = nullptr;
  wxChoice* sourcesChoice = nullptr;
  wxStaticText* valueLabel = nullptr;
  wxTextCtrl* valueBox = nullptr;
  wxStaticText* unitLabel = nullptr;
  wxTextCtrl* unitBox = nullptr;
  wxTextCtrl* secondsBox = nullptr;
  wxCheckBox* exponentFreeBox = nullptr;
  wxButton* countButton = nullptr;
  wxDataViewListCtrl* rows = nullptr;
  wxTextCtrl* fitBox = nullptr;
  wxTextCtrl* fileBox = nullptr;
  wxStaticText* deadTimeLabel = nullptr;
  wxTextCtrl* deadTimeBox = nullptr;
  wxButton* useDeadTimeButton = nullptr;

  mpWindow* plotWindow = nullptr;
  mpScaleX axisX{"Value", mpALIGN_BOTTOM, false};
  mpScaleY axisY{"Count rate (1/s)", mpALIGN_LEFT, false};
  mpErrorBars bars;
  mpFXYVector curve{""};
};
