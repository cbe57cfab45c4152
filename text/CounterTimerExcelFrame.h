#pragma once
// The main window of ct_text: two count boxes, File and Help menus, a status
// bar and the two timers. The reading logic is ct::TextAcquisition; this
// class owns the controls and forwards the timers' events to it.
#include <memory>
#include <string>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "DeviceLink.h"
#include "ReadingJournal.h"
#include "ReadingShutdown.h"
#include "TextAcquisition.h"

class CounterTimerExcelFrame : public wxFrame, private ct::TextView {
 public:
  explicit CounterTimerExcelFrame(wxWindow* parent, wxWindowID id = wxID_ANY);
  ~CounterTimerExcelFrame() override;
  // The display is gone: ShutDown's device part, no window touched, and
  // the journal's removals on the disk before the process ends.
  void ShutDownWithoutDisplay() {
    if (ending_) ending_->ShutDownWithoutDisplay();
  }

 private:
  void OnQuit(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnFindDevices(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnSettingsPoll(wxTimerEvent& event);
  void OnReadingTick(wxTimerEvent& event);

  // At least as wide as the title bar needs to show the title.
  void KeepTitleWhole();

  // The stop sequence, both timers stopped, devices released; runs once,
  // at Quit or when the window closes, whichever comes first.
  void ShutDown() {
    if (ending_) ending_->ShutDown();
  }

  // ct::TextView
  void ShowStatus(const std::string& text) override;
  void ShowCount(int slot, const std::string& text) override;
  void StartReadingTimer(int periodMs) override;
  void StopReadingTimer() override;

  wxTextCtrl* secondCountBox = nullptr;  // ID_TEXTCTRL1, the lower box
  wxTextCtrl* firstCountBox = nullptr;   // ID_TEXTCTRL2, the upper box
  wxPanel* panel = nullptr;              // ID_PANEL1
  wxTimer readingTimer;
  int readingPeriodMs_ = ct::kReadingTimerPeriodMs;  // as the reading last started it
  wxStatusBar* statusBar = nullptr;      // ID_STATUSBAR1
  wxTimer settingsTimer;

  std::unique_ptr<ct::DeviceLink> link_;
  std::unique_ptr<ct::ReadingJournal> journal_;  // none when the environment switches it off
  std::unique_ptr<ct::TextAcquisition> acquisition_;
  // Quit's device part, also without a display, and the system's sleep and
  // shutdown while a reading runs.
  std::unique_ptr<ct::ReadingShutdown> ending_;

  wxDECLARE_EVENT_TABLE();
};
