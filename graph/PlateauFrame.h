#pragma once
// The "High-voltage plateau" window of ct_graph: the scan's plan in six
// boxes, Start and Stop, its progress, a live plot of each instrument's count
// rate against the voltage with its ±1σ bars and plateau, and the selected
// instrument's result; or, after Open..., a saved scan's steps and plateau
// in place of the instruments', until the next Start. The scan itself is ct::PlateauScan, driven by the
// window's timer; the main window lends it the device link and is asked,
// through its hooks, what the window cannot know.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/timer.h>

#include "DeviceLink.h"
#include "MathPlot.h"
#include "PlateauAnalysis.h"
#include "HighVoltageSetting.h"
#include "PlateauScan.h"

class wxButton;
class wxGauge;
class wxStaticText;
class wxTextCtrl;

class PlateauFrame : public wxFrame {
 public:
  struct Hooks {
    std::function<int()> selectedDevice;       // 0 or 1, the main window's Device
    std::function<std::string()> busyReason;   // "" when the instruments are free for a scan
    // The selected instrument set to `voltage`, its file saved and H sent
    // (ct::SetHighVoltage), the main window's box showing it.
    std::function<ct::HighVoltageSet(int voltage)> useVoltage;
    std::function<void()> scanEnded;             // the scan is over, however it ended
    // An instrument's kept dead time in seconds (0: none): its steps' rates
    // corrected for it are drawn beside the measured ones (in the window
    // only; the scan's file and analysis keep what was counted).
    std::function<double(int slot)> deadTime;
  };

  PlateauFrame(wxWindow* parent, ct::DeviceLink& link, Hooks hooks);
  ~PlateauFrame() override;

  // Ends a running scan (the instruments left at their files' voltage) and
  // shows how it ended.
  void StopScan();
  // The scan itself, display-free: the main window stops it without this
  // window when the display is gone. It ends with the window.
  std::weak_ptr<ct::PlateauScan> Scan() const { return scan; }
  // The main window's Device changed: show that instrument's result.
  void ShowSelected();

  static constexpr int kPollMs = 10;  // well below the 96 ms a reply can hold

 private:
  void BuildLayout();
  // The plan boxes as the last scan of an earlier run had them.
  void RecallPlan();
  void OnStart(wxCommandEvent& event);
  void OnStop(wxCommandEvent& event);
  void OnUseRecommended(wxCommandEvent& event);
  void OnSave(wxCommandEvent& event);
  void OnOpen(wxCommandEvent& event);
  void OnPollTimer(wxTimerEvent& event);
  void StepDone(int slot, const ct::PlateauStep& step);
  void ShowProgress();
  void Finished();
  void Status(const std::string& text);
  void PlotSteps();
  void ShowLegend(int instruments);
  // What the plot and the boxes show for `slot`: the scan's, or after
  // Open... the file's as the first (the selected instrument's boxes show it).
  const std::vector<ct::PlateauStep>& ShownSteps(int slot) const;
  const ct::PlateauResult& ShownResult(int slot) const;
  int ShownSlot() const;

  Hooks hooks;
  std::shared_ptr<ct::PlateauScan> scan;
  wxTimer pollTimer;
  ct::PlateauResult results[ct::kMaxDevices];
  std::string shownProgress;
  std::size_t tracedStep = 0;
  bool showingFile = false;
  std::string openedName;
  std::vector<ct::PlateauStep> openedSteps;
  ct::PlateauResult openedResult;

  wxTextCtrl* fromBox = nullptr;
  wxTextCtrl* toBox = nullptr;
  wxTextCtrl* stepBox = nullptr;
  wxTextCtrl* secondsBox = nullptr;
  wxTextCtrl* settleBox = nullptr;
  wxTextCtrl* slopeBox = nullptr;
  wxGauge* gauge = nullptr;
  wxTextCtrl* progressBox = nullptr;
  wxStaticText* heading = nullptr;
  wxTextCtrl* kneeBox = nullptr;
  wxTextCtrl* endBox = nullptr;
  wxTextCtrl* slopeResultBox = nullptr;
  wxTextCtrl* recommendedBox = nullptr;
  wxButton* useButton = nullptr;

  mpWindow* plotWindow = nullptr;
  mpScaleX axisX{"High voltage (V)", mpALIGN_BOTTOM, false};
  mpScaleY axisY{"Count rate (1/s)", mpALIGN_LEFT, false};
  mpFXYVector lines[ct::kMaxDevices];
  mpErrorBars bars[ct::kMaxDevices];
  mpFXYVector plateaus[ct::kMaxDevices];
  mpFXYVector corrected[ct::kMaxDevices];  // the rates corrected for the dead time
  double ShownDeadTime(int slot) const;     // 0 for a scan opened from its file, whose dead time is not known
  mpFXYVector recommendedLine{""};
  mpLegend legend;
};
