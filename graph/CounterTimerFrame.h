#pragma once
// The main window of ct_graph: the settings controls and run buttons in the
// upper panel, the graph in the lower one. The window owns the device link,
// the acquisition engine and the graph view; it brings the instruments into a
// known state before it is shown and switches their high voltage off when it
// closes.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include "AcquisitionEngine.h"
#include "DeviceLink.h"
#include "FramePace.h"
#include "GraphView.h"
#include "PlateauFrame.h"
#include "DecayFitFrame.h"
#include "SeriesFrame.h"
#include "StatisticsFrame.h"
#include "SumDisplay.h"
#include "SummedReading.h"
#include "ReadingJournal.h"
#include "ReadingShutdown.h"
#include "MathPlot.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxFileDialog;
class wxMenu;
class wxMenuItem;
class wxPanel;
class wxRadioBox;
class wxStaticText;
class wxStatusBar;
class wxTextCtrl;

class CounterTimerFrame : public wxFrame, public ct::EngineView, public ct::InstrumentLease {
 public:
  CounterTimerFrame(wxWindow* parent, wxWindowID id = wxID_ANY);
  ~CounterTimerFrame() override;
  // The display is gone: ShutDown's device part, no window touched, and
  // the journal's removals on the disk before the process ends.
  void ShutDownWithoutDisplay() {
    if (ending) ending->ShutDownWithoutDisplay();
  }

  // Identifiers drawn once at program start; the names are also the controls'
  // window names.
  static const long ID_TEXTCTRL1;
  static const long ID_BUTTON1;
  static const long ID_BUTTON2;
  static const long ID_TEXTCTRL2;
  static const long ID_RADIOBOX1;
  static const long ID_BUTTON3;
  static const long ID_TEXTCTRL4;
  static const long ID_BUTTON6;
  static const long ID_TEXTCTRL5;
  static const long ID_STATICTEXT1;
  static const long ID_CHECKBOX2;
  static const long ID_CHECKBOX1;
  static const long ID_RADIOBOX5;
  static const long ID_TEXTCTRL3;
  static const long ID_BUTTON5;
  static const long ID_CHOICE1;
  static const long ID_PANEL1;
  static const long ID_PANEL2;
  static const long ID_QUIT;
  static const long ID_ABOUT;
  static const long ID_STATUSBAR1;
  static const long ID_SETTINGSTIMER;
  static const long ID_READINGTIMER;
  static const long ID_STATISTICS;
  static const long ID_PLATEAU;
  static const long ID_SERIES;
  static const long ID_DECAY_FIT;
  static const long ID_SUM_MODE;
  static const long ID_KEEP_SWEEP_FILES;
  static const long ID_SUMTIMER;

  // The File-menu commands with fixed numbers.
  enum {
    ID_PRINT = 109,
    ID_PRINT_PREVIEW = 110,
    ID_SAVE_SCREENSHOT = 111,
    ID_FIND_DEVICES = 112,
    ID_OPEN_OUTPUT_FILE = 113,
  };

  // ct::EngineView (and ct::ReadingView)
  void ShowStatus(const std::string& text) override;
  void CommandLetterChanged(char letter) override;
  void ShowChannelWidthError() override;
  void ShowChannelCount(const std::string& text) override;
  void ShowChannelNumber(const std::string& text) override;
  bool SuspendPlotting() override;
  void StartReadingTimer(int periodMs) override;
  void StopReadingTimer() override;
  void BeginGraphRun() override;
  void PlotChannel(int slot, uint32_t channel, uint32_t count) override;
  void ShowStopReport(const std::string& text) override;
  void ShowSum(int slot, const ct::SweepSum& sum) override;

  // ct::InstrumentLease: the plateau window's scan, or the series window's
  // count, holds the instruments.
  bool Held() const override;
  void EndHold() override;
  const std::string& HeldText() const override;

 private:
  void BuildLayout();
  void BindEvents();
  void AppendFileCommands();

  // The start-up steps after the layout, and the shutdown (run once).
  void StartUp();
  void ShutDown() {
    if (ending) ending->ShutDown();
  }

  // Settings controls.
  void LoadSettings();
  void ShowSettings(const ct::DeviceSettings& record);
  void SaveSettings();
  // Writes a box as the program (not limited to what the user may type) and
  // traces it.
  void WriteBox(wxTextCtrl* box, const std::string& text);
  // The status fields' and boxes' texts held back during a reading tick,
  // shown at its end (the last of each).
  void ShowHeldTexts();

  // Handlers.
  void OnStartClick(wxCommandEvent& event);
  void OnStopClick(wxCommandEvent& event);
  void OnChannelWidthEnter(wxCommandEvent& event);
  void OnChannelsEnter(wxCommandEvent& event);
  void OnDeviceSelect(wxCommandEvent& event);
  void OnHighVoltageEnter(wxCommandEvent& event);
  void OnDiscriminatorSelect(wxCommandEvent& event);
  void OnQuit(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnSettingsPoll(wxTimerEvent& event);
  void OnReadingTick(wxTimerEvent& event);
  void OnFindDevices(wxCommandEvent& event);

  // Commands around the graph, the output files and the help file.
  void OnHelp(wxCommandEvent& event);
  void OnPrint(wxCommandEvent& event);
  void OnPrintPreview(wxCommandEvent& event);
  void OnSaveScreenshot(wxCommandEvent& event);
  void OnOpenOutputFile(wxCommandEvent& event);
  void OnStatistics(wxCommandEvent& event);
  void OnPlateau(wxCommandEvent& event);
  void OnDecayFit(wxCommandEvent& event);
  void OnSeries(wxCommandEvent& event);
  // The two sum-mode menu items: kept in the program's own file and handed
  // to the engine, which takes them at the next reading's start.
  void OnSumMenu(wxCommandEvent& event);
  void HandSumMode();
  // The sums changed since the last frame redrawn, with the sweep counts in
  // status-bar field 2: at most once a frame (sumPace), the rest waits on
  // sumTimer.
  void DrawSums();
  void OnSumTimer(wxTimerEvent& event);
  void ShowSweepCounts(const std::string& text);
  bool Summing() const;
  // What holds the instruments now, for a window that would use them; "" when free.
  std::string InstrumentsBusy(const std::string& forWhat) const;
  // The selected instrument's channels as the engine holds them (the ones a
  // stop would write), for the windows that follow the reading.
  ct::StatisticsSource SelectedReading();
  // The selected instrument's sum of sweeps, for the same windows.
  ct::SumState SelectedSum();

  // Constructed in this order, before the start-up sequence.
  ct::DeviceLink link;
  // None when the environment switches it off; its first file is made at
  // the first Start, after the start-up has recovered earlier journals.
  std::unique_ptr<ct::ReadingJournal> journal;
  ct::AcquisitionEngine engine;
  ct::GraphView graphView;
  // Quit's device part, also without a display, and the system's sleep and
  // shutdown while a reading runs.
  std::unique_ptr<ct::ReadingShutdown> ending;

  wxTimer settingsTimer;
  wxTimer readingTimer;
  wxTimer sumTimer;
  ct::FramePace sumPace{std::chrono::milliseconds(mpWindow::kFrameMs)};
  bool sumPending[ct::kMaxDevices] = {};
  bool inReadingTick = false;
  // A modal window opened inside a tick (the six-graph message) runs its
  // own event loop, the settings watch included: the texts held so far are
  // shown before it, and nothing is held while it is up.
  class HeldTextsAtModals : public wxModalDialogHook {
   public:
    explicit HeldTextsAtModals(CounterTimerFrame& frame) : frame_(frame) { Register(); }
    ~HeldTextsAtModals() override { Unregister(); }
   protected:
    int Enter(wxDialog*) override;
    void Exit(wxDialog*) override;
   private:
    CounterTimerFrame& frame_;
    std::vector<bool> holding_;
  };
  HeldTextsAtModals heldTextsAtModals{*this};
  std::optional<wxString> heldStatus[2];
  std::map<wxTextCtrl*, wxString> heldBoxes;
  ct::SumMenuItems sumMenu;
  wxMenuItem* sumItem = nullptr;
  wxMenuItem* keepItem = nullptr;
  int readingPeriodMs = ct::kReadingTimerPeriodMs;  // as the engine last started it
  wxFileDialog* outputFileDialog = nullptr;
  wxWeakRef<StatisticsFrame> statisticsFrame;  // gone when the user closes it
  wxWeakRef<DecayFitFrame> decayFitFrame;      // likewise
  wxWeakRef<PlateauFrame> plateauFrame;
  // The plateau window's scan, which the instruments' lease and the
  // shutdown reach without going through a window.
  std::weak_ptr<ct::PlateauScan> plateauScan;
  wxWeakRef<SeriesFrame> seriesFrame;
  // Each instrument's dead time (Dead times.txt, read at the start; the
  // Series window changes it).
  double deadTimes[ct::kMaxDevices] = {};
  // Likewise the series window's count.
  std::weak_ptr<ct::SeriesCount> seriesCount;

  wxPanel* panel1 = nullptr;
  wxPanel* panel2 = nullptr;
  wxTextCtrl* channelCountBox = nullptr;     // ID_TEXTCTRL1
  wxButton* startButton = nullptr;           // ID_BUTTON1
  wxButton* stopButton = nullptr;            // ID_BUTTON2
  wxTextCtrl* channelWidthBox = nullptr;     // ID_TEXTCTRL2
  wxRadioBox* unitBox = nullptr;             // ID_RADIOBOX1
  wxButton* channelWidthEnter = nullptr;     // ID_BUTTON3
  wxTextCtrl* channelsBox = nullptr;         // ID_TEXTCTRL4
  wxButton* channelsEnter = nullptr;         // ID_BUTTON6
  wxTextCtrl* channelNumberBox = nullptr;    // ID_TEXTCTRL5
  wxStaticText* channelNumberLabel = nullptr;// ID_STATICTEXT1
  wxCheckBox* overwriteGraph = nullptr;      // ID_CHECKBOX2
  wxCheckBox* suspendPlotting = nullptr;     // ID_CHECKBOX1
  wxRadioBox* deviceBox = nullptr;           // ID_RADIOBOX5
  wxTextCtrl* highVoltageBox = nullptr;      // ID_TEXTCTRL3
  wxButton* highVoltageEnter = nullptr;      // ID_BUTTON5
  wxChoice* discriminatorChoice = nullptr;   // ID_CHOICE1
  wxStatusBar* statusBar = nullptr;          // ID_STATUSBAR1
  wxMenu* fileMenu = nullptr;

  wxDECLARE_EVENT_TABLE();
};
