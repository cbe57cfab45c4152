/*
 * Builds the main window, joins its controls to the acquisition engine and implements the view
 * calls with which the engine shows its results. Construction runs in two steps: the layout first,
 * then start-up, which binds the handlers, adds the graph, restores saved choices and makes the
 * first exchange with the instruments. After that a button, menu or timer event goes to a short
 * handler that changes the selected instrument's record or calls the engine, and the engine
 * answers through the Show, Plot and Begin methods. During a reading tick those answers are held
 * and written to the controls once at its end, while sums are drawn later from a timer of their
 * own. Closing, quitting and destruction all pass through the same shutdown.
 */
#include "CounterTimerFrame.h"
#include "DeadTimes.h"

#include <algorithm>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/font.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "ControlSupport.h"
#include "DataFolder.h"
#include "DisplayLoss.h"
#include "ProgramSupport.h"
#include "ReadingTimerPace.h"
#include "ShutdownRequests.h"
#include "SettingsControls.h"
#include "MathPlot.h"
#include "WindowFields.h"

using ct::kTraceMask;

namespace {

// The File-menu commands have the fixed numbers 109 to 113; the fresh
// identifiers start above them so that no control, timer or menu command
// shares a number with them.
long FreshId() {
  // The local static makes the registration run once, at the first call and so before the first
  // number is handed out. wxRegisterId moves the toolkit's counter past the number it is given, so
  // that number has to be the highest of the fixed ones; a new fixed command above it would have
  // to be named here instead.
  static const bool reserved = (wxRegisterId(CounterTimerFrame::ID_OPEN_OUTPUT_FILE), true);
  (void)reserved;
  // The counter only goes up, so each constant below gets a different number, but the number
  // depends on the order of the calls. Code should compare with the constants and not store the
  // values.
  return wxNewId();
}

// The fixed sizes of the layout were chosen for a platform with smaller
// default fonts; where the toolkit's theme needs more room to show a label or
// a radio item whole, the control gets it (never less than the given size).
void KeepReadable(wxWindow* control) {
  // Width and height are compared separately. A button given 40 x 23 whose theme needs 34 x 30
  // ends up with a minimum of 40 x 30. An unset dimension is -1 and so gives way to the best size.
  const wxSize given = control->GetMinSize();
  const wxSize best = control->GetBestSize();
  control->SetMinSize(wxSize(std::max(given.x, best.x), std::max(given.y, best.y)));
}

// A letter as itself when printable, else as \xNN.
wxString PrintableLetter(char letter) {
  // Plain char may be signed: without the cast a byte such as 0xE9 would be negative, and would be
  // formatted with leading f digits instead of as \xe9. A space counts as unprintable here and is
  // shown as \x20, so that it can be seen in the trace.
  const unsigned char c = static_cast<unsigned char>(letter);
  return c > ' ' && c < 0x7f ? wxString(wxUniChar(c)) : wxString::Format("\\x%02x", c);
}

// The engine and the shared code speak std::string in UTF-8, the toolkit wxString. The conversion
// stops at the first zero byte, and text that is not valid UTF-8 comes out empty.
wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

}  // namespace

// These numbers are made at run time while the program loads, so their handlers are attached with
// Bind once the window exists; the event table below names only the commands with fixed numbers.
const long CounterTimerFrame::ID_TEXTCTRL1 = FreshId();
const long CounterTimerFrame::ID_BUTTON1 = FreshId();
const long CounterTimerFrame::ID_BUTTON2 = FreshId();
const long CounterTimerFrame::ID_TEXTCTRL2 = FreshId();
const long CounterTimerFrame::ID_RADIOBOX1 = FreshId();
const long CounterTimerFrame::ID_BUTTON3 = FreshId();
const long CounterTimerFrame::ID_TEXTCTRL4 = FreshId();
const long CounterTimerFrame::ID_BUTTON6 = FreshId();
const long CounterTimerFrame::ID_TEXTCTRL5 = FreshId();
const long CounterTimerFrame::ID_STATICTEXT1 = FreshId();
const long CounterTimerFrame::ID_CHECKBOX2 = FreshId();
const long CounterTimerFrame::ID_CHECKBOX1 = FreshId();
const long CounterTimerFrame::ID_RADIOBOX5 = FreshId();
const long CounterTimerFrame::ID_TEXTCTRL3 = FreshId();
const long CounterTimerFrame::ID_BUTTON5 = FreshId();
const long CounterTimerFrame::ID_CHOICE1 = FreshId();
const long CounterTimerFrame::ID_PANEL1 = FreshId();
const long CounterTimerFrame::ID_PANEL2 = FreshId();
const long CounterTimerFrame::ID_QUIT = FreshId();
const long CounterTimerFrame::ID_ABOUT = FreshId();
const long CounterTimerFrame::ID_STATUSBAR1 = FreshId();
const long CounterTimerFrame::ID_SETTINGSTIMER = FreshId();
const long CounterTimerFrame::ID_READINGTIMER = FreshId();
const long CounterTimerFrame::ID_STATISTICS = FreshId();
const long CounterTimerFrame::ID_PLATEAU = FreshId();
const long CounterTimerFrame::ID_SERIES = FreshId();
const long CounterTimerFrame::ID_DECAY_FIT = FreshId();
const long CounterTimerFrame::ID_SUM_MODE = FreshId();
const long CounterTimerFrame::ID_KEEP_SWEEP_FILES = FreshId();
const long CounterTimerFrame::ID_SUMTIMER = FreshId();

wxBEGIN_EVENT_TABLE(CounterTimerFrame, wxFrame)
  EVT_MENU(CounterTimerFrame::ID_PRINT_PREVIEW, CounterTimerFrame::OnPrintPreview)
  EVT_MENU(CounterTimerFrame::ID_PRINT, CounterTimerFrame::OnPrint)
  EVT_MENU(CounterTimerFrame::ID_SAVE_SCREENSHOT, CounterTimerFrame::OnSaveScreenshot)
  EVT_MENU(CounterTimerFrame::ID_FIND_DEVICES, CounterTimerFrame::OnFindDevices)
  EVT_MENU(CounterTimerFrame::ID_OPEN_OUTPUT_FILE, CounterTimerFrame::OnOpenOutputFile)
wxEND_EVENT_TABLE()

CounterTimerFrame::CounterTimerFrame(wxWindow* parent, wxWindowID id)
    : link(ct::MakeBackendFromEnvironment()),
      journal(ct::MakeJournal("ct_graph")),
      engine(link, *this, ct::kChannelCapacity, journal.get()) {
  // The window is created here and not by a base constructor with arguments, so it exists only
  // from this line on; panels, menus and timers that name it as parent or owner must come later.
  Create(parent, id, "QTX Counter Timer", wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
         "wxID_ANY");
  engine.KeepLogbook("ct_graph");
  // The layout has to come first: start-up appends to the File menu, puts the graph into the
  // second panel and writes the settings into the boxes made here.
  BuildLayout();
  StartUp();
}

// A window that was closed or quit has already been through ShutDown when it gets here, so that
// method has to bear being called more than once. This call covers a window destroyed without a
// close event.
CounterTimerFrame::~CounterTimerFrame() {
  ShutDown();
}

// Creates controls and sizers and gives them starting values. No handler is bound yet, so setting
// a value here cannot be taken for an entry by the user and saved or sent.
void CounterTimerFrame::BuildLayout() {
  // A plain grid gives both rows the same height, so the controls take the upper half of the
  // window and the graph the lower half.
  wxGridSizer* frameSizer = new wxGridSizer(2, 1, 0, 0);

  panel1 = new wxPanel(this, ID_PANEL1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                       "ID_PANEL1");
  // Cells are filled row by row in the order of the Add calls: count, width, number of channels
  // and graph make the first row; device, high voltage and discriminator the second. Moving an Add
  // call moves the box.
  wxFlexGridSizer* panel1Sizer = new wxFlexGridSizer(3, 4, 0, 0);
  const int centred = wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL;
  // A grid cell that expands is filled whole: the toolkit would otherwise let
  // the centring win and leave the panel at its minimum size.
  const int filled = wxEXPAND;

  // "Channel Count"
  wxStaticBoxSizer* countBox = new wxStaticBoxSizer(wxHORIZONTAL, panel1, "Channel Count");
  channelCountBox = new wxTextCtrl(panel1, ID_TEXTCTRL1, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, "ID_TEXTCTRL1");
  channelCountBox->SetFont(wxFont(12, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL,
                                  false, wxEmptyString, wxFONTENCODING_DEFAULT));
  countBox->Add(channelCountBox, 1, wxALL | centred, 5);
  startButton = new wxButton(panel1, ID_BUTTON1, "Start", wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "ID_BUTTON1");
  startButton->SetToolTip("Start a reading or start a set of triggered readings");
  countBox->Add(startButton, 1, wxALL | centred, 5);
  stopButton = new wxButton(panel1, ID_BUTTON2, "Stop", wxDefaultPosition, wxSize(40, 23), 0,
                            wxDefaultValidator, "ID_BUTTON2");
  KeepReadable(stopButton);
  stopButton->SetToolTip("Stop a reading or stop a set of triggered readings");
  countBox->Add(stopButton, 1, wxALL | centred, 5);
  panel1Sizer->Add(countBox, 1, wxALL | centred, 5);

  // "Channel Width"
  wxStaticBoxSizer* widthBox = new wxStaticBoxSizer(wxHORIZONTAL, panel1, "Channel Width");
  channelWidthBox = new wxTextCtrl(panel1, ID_TEXTCTRL2, "1", wxDefaultPosition, wxSize(45, 21), 0,
                                   wxDefaultValidator, "ID_TEXTCTRL2");
  KeepReadable(channelWidthBox);
  ct::LimitTypedLength(channelWidthBox, 3);
  // The flag keeps command events of this box from travelling up to the panel and the frame. It is
  // added to the styles already set, since SetExtraStyle replaces the whole value.
  channelWidthBox->SetExtraStyle(channelWidthBox->GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  channelWidthBox->SetToolTip("Choose a channel width; press Enter to confirm");
  widthBox->Add(channelWidthBox, 1, wxALL | centred, 5);
  // The order is part of the meaning: the selected index goes to ApplyChannelWidth as it is and
  // comes back from DisplayFor, and kUnitSecond is used as an index into the same list.
  const wxString units[] = {"Hour", "Minute", "Second", "Millisecond"};
  unitBox = new wxRadioBox(panel1, ID_RADIOBOX1, wxEmptyString, wxDefaultPosition, wxSize(100, 95),
                           4, units, 1, wxRA_SPECIFY_COLS | wxNO_BORDER, wxDefaultValidator,
                           "ID_RADIOBOX1");
  KeepReadable(unitBox);
  // This and the other starting values stand only until start-up shows the selected instrument's
  // stored record.
  unitBox->SetSelection(ct::kUnitSecond);
  unitBox->SetExtraStyle(unitBox->GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  widthBox->Add(unitBox, 1, centred, 0);
  channelWidthEnter = new wxButton(panel1, ID_BUTTON3, "Enter", wxDefaultPosition, wxSize(40, 23),
                                   0, wxDefaultValidator, "ID_BUTTON3");
  KeepReadable(channelWidthEnter);
  widthBox->Add(channelWidthEnter, 1, wxALL | centred, 5);
  panel1Sizer->Add(widthBox, 1, wxALL | centred, 10);

  // "Number of Channels": a two-column grid that grows to two rows.
  wxStaticBoxSizer* channelsBoxSizer = new wxStaticBoxSizer(wxHORIZONTAL, panel1,
                                                            "Number of Channels");
  wxGridSizer* channelsGrid = new wxGridSizer(0, 2, 0, 0);
  channelsBox = new wxTextCtrl(panel1, ID_TEXTCTRL4, wxEmptyString, wxDefaultPosition,
                               wxDefaultSize, 0, wxDefaultValidator, "ID_TEXTCTRL4");
  // Five characters allow entries up to 99999.
  ct::LimitTypedLength(channelsBox, 5);
  channelsBox->SetToolTip(
      "Choose the number of channels; enter 0 for continuous readings and press Enter");
  channelsGrid->Add(channelsBox, 1, wxALL | centred, 5);
  channelsEnter = new wxButton(panel1, ID_BUTTON6, "Enter", wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "ID_BUTTON6");
  channelsGrid->Add(channelsEnter, 1, wxALL | centred, 5);
  channelNumberBox = new wxTextCtrl(panel1, ID_TEXTCTRL5, wxEmptyString, wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, "ID_TEXTCTRL5");
  channelNumberBox->SetToolTip("The current channel number");
  channelsGrid->Add(channelNumberBox, 1, wxALL | centred, 5);
  channelNumberLabel = new wxStaticText(panel1, ID_STATICTEXT1, "Channel Number",
                                        wxDefaultPosition, wxDefaultSize, 0, "ID_STATICTEXT1");
  channelsGrid->Add(channelNumberLabel, 1, wxALL | centred, 5);
  channelsBoxSizer->Add(channelsGrid, 1, wxALL | centred, 5);
  panel1Sizer->Add(channelsBoxSizer, 1, wxALL | centred, 5);

  // "Graph"
  wxStaticBoxSizer* graphBox = new wxStaticBoxSizer(wxVERTICAL, panel1, "Graph");
  overwriteGraph = new wxCheckBox(panel1, ID_CHECKBOX2, "Overwrite Graph", wxDefaultPosition,
                                  wxDefaultSize, 0, wxDefaultValidator, "ID_CHECKBOX2");
  // The state is read when a graph run begins, so a change during a run takes effect with the next
  // one.
  overwriteGraph->SetValue(true);
  overwriteGraph->SetToolTip("Uncheck to plot up to 6 graphs");
  graphBox->Add(overwriteGraph, 1, wxALL | centred, 5);
  suspendPlotting = new wxCheckBox(panel1, ID_CHECKBOX1, "Suspend Plotting", wxDefaultPosition,
                                   wxSize(100, 13), 0, wxDefaultValidator, "ID_CHECKBOX1");
  KeepReadable(suspendPlotting);
  suspendPlotting->SetValue(false);
  suspendPlotting->SetToolTip(
      "Plotting a graph with thousands of points can result in missed counts; check to stop "
      "graph plotting");
  graphBox->Add(suspendPlotting, 1, wxALL | centred, 5);
  panel1Sizer->Add(graphBox, 1, wxALL | centred, 5);

  // "Device"
  const wxString devices[] = {"QTX Counter Timer One", "QTX Counter Timer Two"};
  deviceBox = new wxRadioBox(panel1, ID_RADIOBOX5, "Device", wxDefaultPosition, wxSize(147, 63), 2,
                             devices, 1, wxRA_SPECIFY_COLS, wxDefaultValidator, "ID_RADIOBOX5");
  KeepReadable(deviceBox);
  // Matches the engine's own starting value of selectedDevice, which is 0. Setting the selection
  // from the program sends no event, so the two have to agree from the start.
  deviceBox->SetSelection(0);
  deviceBox->SetToolTip("Toggle between QTX Counter Timers");
  panel1Sizer->Add(deviceBox, 1, wxALL | centred, 5);

  // "High Voltage"
  wxStaticBoxSizer* voltageBox = new wxStaticBoxSizer(wxHORIZONTAL, panel1, "High Voltage");
  highVoltageBox = new wxTextCtrl(panel1, ID_TEXTCTRL3, wxEmptyString, wxDefaultPosition,
                                  wxDefaultSize, 0, wxDefaultValidator, "ID_TEXTCTRL3");
  ct::LimitTypedLength(highVoltageBox, 4);
  highVoltageBox->SetToolTip("Choose the High Voltage and press Enter");
  voltageBox->Add(highVoltageBox, 1, wxALL | centred, 5);
  highVoltageEnter = new wxButton(panel1, ID_BUTTON5, "Enter", wxDefaultPosition, wxSize(81, 23),
                                  0, wxDefaultValidator, "ID_BUTTON5");
  KeepReadable(highVoltageEnter);
  voltageBox->Add(highVoltageEnter, 1, wxALL | centred, 5);
  panel1Sizer->Add(voltageBox, 1, wxALL | centred, 5);

  // "Discriminator"
  wxStaticBoxSizer* discriminatorBox = new wxStaticBoxSizer(wxHORIZONTAL, panel1, "Discriminator");
  discriminatorChoice = new wxChoice(panel1, ID_CHOICE1, wxDefaultPosition, wxDefaultSize, 0,
                                     nullptr, 0, wxDefaultValidator, "ID_CHOICE1");
  // The position in the list, not the text, is turned into the discriminator level and back, so
  // items can't be reordered or inserted without changing that mapping too.
  for (const char* item : {"  1 mV", "  2 mV", "  3 mV", "  4 mV", "  5 mV", "  6 mV"})
    discriminatorChoice->Append(item);
  discriminatorChoice->SetSelection(1);
  discriminatorBox->Add(discriminatorChoice, 1, wxALL | centred, 5);
  panel1Sizer->Add(discriminatorBox, 1, wxALL | centred, 5);

  panel1->SetSizer(panel1Sizer);
  panel1Sizer->Fit(panel1);
  panel1Sizer->SetSizeHints(panel1);
  frameSizer->Add(panel1, 1, wxALL | filled, 0);

  panel2 = new wxPanel(this, ID_PANEL2, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                       "ID_PANEL2");
  // The sizer stays empty here; the graph window is made and added during start-up.
  wxGridSizer* panel2Sizer = new wxGridSizer(0, 0, 0, 0);
  panel2->SetSizer(panel2Sizer);
  panel2Sizer->Fit(panel2);
  panel2Sizer->SetSizeHints(panel2);
  frameSizer->Add(panel2, 1, wxALL | filled, 0);
  SetSizer(frameSizer);

  // Text boxes are told apart by the label of their box.
  ct::SetAccessibleName(channelCountBox, "Channel Count");
  ct::SetAccessibleName(channelWidthBox, "Channel Width");
  ct::SetAccessibleName(channelsBox, "Number of Channels");
  ct::SetAccessibleName(channelNumberBox, "Channel Number");
  ct::SetAccessibleName(highVoltageBox, "High Voltage");

  wxMenuBar* menuBar = new wxMenuBar();
  fileMenu = new wxMenu();
  // This item and the Exit item appended later share one identifier, so both reach OnQuit; they
  // differ in label and shortcut.
  fileMenu->Append(new wxMenuItem(fileMenu, ID_QUIT, "Quit\tAlt-F4", "Quit the application",
                                  wxITEM_NORMAL));
  menuBar->Append(fileMenu, "&File");
  wxMenu* helpMenu = new wxMenu();
  helpMenu->Append(new wxMenuItem(helpMenu, ID_ABOUT, "About\tF1",
                                  "Show info about this application", wxITEM_NORMAL));
  menuBar->Append(helpMenu, "Help");
  SetMenuBar(menuBar);

  // No size grip, as before; a text too long for its field ends in "..."
  // and shows whole as the field's tooltip.
  statusBar = new wxStatusBar(this, ID_STATUSBAR1, wxSTB_SHOW_TIPS | wxSTB_ELLIPSIZE_END, "ID_STATUSBAR1");
  // Field 0 for the instruments' texts; field 1 says what a stop wrote;
  // field 2 the sweep counts of sum mode, empty otherwise.
  const int widths[3] = {-1, -2, 210};
  const int styles[3] = {wxSB_NORMAL, wxSB_NORMAL, wxSB_NORMAL};
  statusBar->SetFieldsCount(3, widths);
  statusBar->SetStatusStyles(3, styles);
  SetStatusBar(statusBar);

  // Nothing erases these backgrounds itself, so they are the theme's either
  // way; as system backgrounds the toolkit draws them without making a
  // device context (and looking up the theme's font and colours) for each
  // of them at every frame of the graph.
  for (wxWindow* window : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(panel1), static_cast<wxWindow*>(panel2)}) {
    window->SetBackgroundStyle(wxBG_STYLE_SYSTEM);
  }
}

// Handlers for the controls, the close event and two of the timers. The sum timer and the added
// File-menu commands are bound where they are set up.
void CounterTimerFrame::BindEvents() {
  Bind(wxEVT_BUTTON, &CounterTimerFrame::OnStartClick, this, ID_BUTTON1);
  Bind(wxEVT_BUTTON, &CounterTimerFrame::OnStopClick, this, ID_BUTTON2);
  Bind(wxEVT_BUTTON, &CounterTimerFrame::OnChannelWidthEnter, this, ID_BUTTON3);
  Bind(wxEVT_BUTTON, &CounterTimerFrame::OnChannelsEnter, this, ID_BUTTON6);
  Bind(wxEVT_RADIOBOX, &CounterTimerFrame::OnDeviceSelect, this, ID_RADIOBOX5);
  Bind(wxEVT_BUTTON, &CounterTimerFrame::OnHighVoltageEnter, this, ID_BUTTON5);
  Bind(wxEVT_CHOICE, &CounterTimerFrame::OnDiscriminatorSelect, this, ID_CHOICE1);
  Bind(wxEVT_MENU, &CounterTimerFrame::OnQuit, this, ID_QUIT);
  Bind(wxEVT_CLOSE_WINDOW, &CounterTimerFrame::OnClose, this);
  Bind(wxEVT_MENU, &CounterTimerFrame::OnHelp, this, ID_ABOUT);
  Bind(wxEVT_TIMER, &CounterTimerFrame::OnSettingsPoll, this, ID_SETTINGSTIMER);
  Bind(wxEVT_TIMER, &CounterTimerFrame::OnReadingTick, this, ID_READINGTIMER);
}

void CounterTimerFrame::AppendFileCommands() {
  // The commands added here reach their handlers in two ways: those with fixed numbers through the
  // event table, the others through the Bind call beside their item. A new item with a fresh
  // identifier needs its own Bind.
  fileMenu->AppendSeparator();
  fileMenu->Append(ID_PRINT_PREVIEW, "Print Pre&view...", "Graph Print Preview", wxITEM_NORMAL);
  fileMenu->Append(ID_PRINT, "&Print...", "Print Graph", wxITEM_NORMAL);
  fileMenu->Append(ID_SAVE_SCREENSHOT, "Save screen shot", "Save a graph screen shot",
                   wxITEM_NORMAL);
  fileMenu->AppendSeparator();
  fileMenu->Append(ID_OPEN_OUTPUT_FILE, "Open Output File", "Open Output File", wxITEM_NORMAL);
  fileMenu->Append(ID_STATISTICS, "Statistics...\tCtrl-T",
                   "Show the counting statistics of the reading", wxITEM_NORMAL);
  Bind(wxEVT_MENU, &CounterTimerFrame::OnStatistics, this, ID_STATISTICS);
  fileMenu->Append(ID_DECAY_FIT, "Decay Fit...", "Fit the half-life of a decay reading", wxITEM_NORMAL);
  Bind(wxEVT_MENU, &CounterTimerFrame::OnDecayFit, this, ID_DECAY_FIT);
  fileMenu->Append(ID_PLATEAU, "High-Voltage Plateau...",
                   "Scan the high voltage and find the detector's plateau", wxITEM_NORMAL);
  Bind(wxEVT_MENU, &CounterTimerFrame::OnPlateau, this, ID_PLATEAU);
  fileMenu->Append(ID_SERIES, "Series...",
                   "Count a series: dead time by two sources, absorption, distance", wxITEM_NORMAL);
  Bind(wxEVT_MENU, &CounterTimerFrame::OnSeries, this, ID_SERIES);
  fileMenu->AppendSeparator();
  // Check items toggle themselves before their event is sent, so the shared handler can simply
  // read both states.
  sumItem = fileMenu->AppendCheckItem(ID_SUM_MODE, "Sum Triggered Readings",
                                      "Add each trigger period to a sum per instrument, channel by channel");
  keepItem = fileMenu->AppendCheckItem(ID_KEEP_SWEEP_FILES, "Keep each sweep's file",
                                       "In sum mode, write each trigger period's own file too");
  Bind(wxEVT_MENU, &CounterTimerFrame::OnSumMenu, this, ID_SUM_MODE);
  Bind(wxEVT_MENU, &CounterTimerFrame::OnSumMenu, this, ID_KEEP_SWEEP_FILES);
  fileMenu->AppendSeparator();
  fileMenu->Append(ID_FIND_DEVICES, "Find USB Devices", "Find USB Devices", wxITEM_NORMAL);
  fileMenu->AppendSeparator();
  fileMenu->Append(ID_QUIT, "E&xit\tAlt-X", "Exit the application", wxITEM_NORMAL);
}

// The order matters: handlers and graph exist before the engine is asked for anything, because its
// answers arrive through this window's view methods; the sum mode is set and the shutdown object
// made before the first exchange.
void CounterTimerFrame::StartUp() {
  // Timer events are delivered by the event loop, which does not run while the constructor is at
  // work, so starting the timer here brings no settings poll before start-up is done.
  settingsTimer.SetOwner(this, ID_SETTINGSTIMER);
  settingsTimer.Start(500, wxTIMER_CONTINUOUS);
  readingTimer.SetOwner(this, ID_READINGTIMER);
  readingTimer.Start(100, wxTIMER_CONTINUOUS);
  sumTimer.SetOwner(this, ID_SUMTIMER);
  Bind(wxEVT_TIMER, &CounterTimerFrame::OnSumTimer, this, ID_SUMTIMER);

  outputFileDialog = new wxFileDialog(this, _("Select Output  file"), FromUtf8(ct::OutputFolder()),
                                      _("*.txt"), _("*.txt"), wxFD_DEFAULT_STYLE,
                                      wxDefaultPosition, wxDefaultSize, "wxFileDialog");
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  BindEvents();
  AppendFileCommands();

  wxWindow* plot = graphView.SetUpGraph(panel2);
  // A trace line for each frame the graph draws, before the plot paints it.
  plot->Bind(wxEVT_PAINT, [](wxPaintEvent& event) {
    // Without Skip this handler would end the processing of the paint event and the graph's own
    // paint handler would never run.
    wxLogTrace(kTraceMask, "graph painted");
    event.Skip();
  });
  // Filled, not centred: see BuildLayout.
  panel2->GetSizer()->Add(plot, 1, wxALL | wxEXPAND, 1);
  panel2->Layout();

  graphView.ResetSelectors();
  // From here on the timer runs only between StartReadingTimer and StopReadingTimer, with the
  // period the engine asks for.
  readingTimer.Stop();
  // Before the first exchange: readings an earlier run never stopped.
  engine.SetLease(this);
  for (int slot = 0; slot < ct::kMaxDevices; ++slot) deadTimes[slot] = ct::ReadDeadTime(ct::DeadTimesPath(), slot);
  std::vector<std::string> recovered;
  ct::RecoverReadings([&recovered](const std::string& text) { recovered.push_back(text); });
  ct::ReadingShutdown::Options options;
  options.program = "ct_graph";
  options.exitSettings = true;
  options.endLease = [this](bool display) {
    // The ordinary path may update the windows. Without a display the scan and the count are
    // stopped directly; they are held by weak pointers, so one that no longer exists is just
    // passed over.
    if (display) return EndHold();
    // The window would show the end and so reach the display.
    if (auto scan = plateauScan.lock()) scan->Stop();
    if (auto count = seriesCount.lock()) count->Stop();
  };
  // Until this object exists, the two reading-timer methods find a null pointer and skip their
  // notice to it.
  ending = std::make_unique<ct::ReadingShutdown>(
      ct::ReadingShutdown::Parts{engine, *this, link, journal, settingsTimer, readingTimer}, std::move(options));
  sumMenu = ct::ReadSumMenuItems(ct::WindowFieldsPath());
  // Check from the program sends no menu event, so the restored states reach the engine only
  // through the HandSumMode call that follows.
  sumItem->Check(sumMenu.sum);
  keepItem->Check(sumMenu.keepSweepFiles);
  HandSumMode();
  // StartUp finds the instruments and reads their stored records, so it must come before
  // SendSettings, which would otherwise send records not yet loaded.
  ShowSettings(engine.StartUp());
  engine.SendSettings();
  // After the exchange's own texts, or they would hide it at once.
  for (const std::string& text : recovered) ShowStatus(text);

  // GTK measures some controls larger once they are realised (theme fonts),
  // so the fit made before the window showed can cut the right-hand box.
  CallAfter([this] {
    // Runs from the event loop after construction. The panel is measured first because the frame's
    // minimum size is worked out from the panel's.
    panel1->GetSizer()->SetSizeHints(panel1);
    GetSizer()->SetSizeHints(this);
  });
}

void CounterTimerFrame::ShowStatus(const std::string& text) {
  // The engine keeps reporting while a reading is being ended after the display was lost. Touching
  // a control then would reach the lost display, so the view methods that write texts or draw
  // return early.
  if (ct::DisplayGone()) return;
  if (inReadingTick) {
    // A later text replaces an earlier one of the same tick: "Triggered" followed by "Trigger
    // Removed" leaves only the second for the status bar, while the trace gets both.
    heldStatus[0] = FromUtf8(text);
    wxLogTrace(kTraceMask, "status: %s", *heldStatus[0]);
    return;
  }
  // A reading clears the field after every reply; where it is clear already
  // and no trace line is asked for, there is nothing to do.
  if (text.empty() && wxLog::GetTraceMasks().empty() && statusBar->GetStatusText(0).empty()) return;
  const wxString status = FromUtf8(text);
  SetStatusText(status, 0);
  wxLogTrace(kTraceMask, "status: %s", status);
}

void CounterTimerFrame::ShowStopReport(const std::string& text) {
  if (ct::DisplayGone()) return;
  const wxString report = FromUtf8(text);
  if (inReadingTick) {
    // Kept apart from field 0, so a status text later in the tick does not replace the report.
    heldStatus[1] = report;
  } else {
    SetStatusText(report, 1);
  }
  wxLogTrace(kTraceMask, "status 1: %s", report);
}

void CounterTimerFrame::WriteBox(wxTextCtrl* box, const std::string& text) {
  if (ct::DisplayGone()) return;
  const wxString value = FromUtf8(text);
  if (inReadingTick) {
    // The map is keyed by the control, so each box keeps only its last value. If one reply
    // completes 300 channels, the count box is written once, with the value of the last.
    heldBoxes[box] = value;
  } else {
    ct::SetProgramText(box, value);
  }
  wxLogTrace(kTraceMask, "box %s: %s", box->GetName(), value);
}

void CounterTimerFrame::ShowHeldTexts() {
  if (ct::DisplayGone()) return;
  for (int field = 0; field < 2; ++field) {
    // A held empty text is not the same as no held text: the first clears the field, the second
    // leaves it alone. The comparison saves a redraw where the field already shows the text.
    if (heldStatus[field] && statusBar->GetStatusText(field) != *heldStatus[field]) {
      SetStatusText(*heldStatus[field], field);
    }
    // Cleared even when nothing had to be written, or an old text could come back at the end of a
    // later tick.
    heldStatus[field].reset();
  }
  for (const auto& [box, value] : heldBoxes) {
    if (box->GetValue() != value) ct::SetProgramText(box, value);
  }
  heldBoxes.clear();
}

// Called by the toolkit before a modal dialog is shown. A dialog opened inside a tick stops that
// tick until it is closed, so the held texts are shown first and, while it is open, new ones go
// straight to the controls. Returning wxID_NONE lets the dialog appear as usual.
int CounterTimerFrame::HeldTextsAtModals::Enter(wxDialog*) {
  // A stack, since dialogs can nest. For two dialogs opened in a tick it holds true, then false;
  // closing them restores false, then true, and the interrupted tick goes on holding its texts.
  holding_.push_back(frame_.inReadingTick);
  if (frame_.inReadingTick) {
    frame_.inReadingTick = false;
    frame_.ShowHeldTexts();
  }
  return wxID_NONE;
}

void CounterTimerFrame::HeldTextsAtModals::Exit(wxDialog*) {
  // Nothing to restore when the dialog's opening was not recorded here.
  if (holding_.empty()) return;
  frame_.inReadingTick = holding_.back();
  holding_.pop_back();
}

void CounterTimerFrame::ShowChannelWidthError() { WriteBox(channelWidthBox, "Error"); }

void CounterTimerFrame::ShowChannelCount(const std::string& text) {
  WriteBox(channelCountBox, text);
}

void CounterTimerFrame::ShowChannelNumber(const std::string& text) {
  WriteBox(channelNumberBox, text);
}

bool CounterTimerFrame::SuspendPlotting() { return suspendPlotting->IsChecked(); }

void CounterTimerFrame::StartReadingTimer(int periodMs) {
  // Remembered because OnReadingTick hands it to the pace object at every tick.
  readingPeriodMs = periodMs;
  readingTimer.Start(periodMs, wxTIMER_CONTINUOUS);
  if (ending) ending->ReadingRunning(true);
}

void CounterTimerFrame::StopReadingTimer() {
  readingTimer.Stop();
  if (ending) ending->ReadingRunning(false);
}

void CounterTimerFrame::BeginGraphRun() {
  if (ct::DisplayGone()) return;
  // A summed reading is one run, begun at its start: its sweep counts
  // start from 0; any other run empties the field.
  if (Summing()) {
    // One zero for each attached instrument, but no more than the program has slots for. With two
    // attached, the field starts with two counts of 0.
    std::vector<uint32_t> sweeps(static_cast<std::size_t>(std::min<int>(link.deviceCount(), ct::kMaxDevices)), 0);
    ShowSweepCounts(ct::SweepCountText(sweeps));
  } else {
    ShowSweepCounts("");
  }
  // The view only calls back at the six-graph limit; stopping the reading stays with the engine,
  // which makes sure it happens at most once in a tick.
  graphView.BeginGraphRun(link.deviceCount(), overwriteGraph->IsChecked(),
                          [this] { engine.StopAtGraphLimit(); });
}

void CounterTimerFrame::PlotChannel(int slot, uint32_t channel, uint32_t count) {
  if (ct::DisplayGone()) return;
  graphView.PlotChannel(slot, channel, count);
}

// True as soon as one instrument is being summed, since the graph run and the sweep-count field
// are shared by them all.
bool CounterTimerFrame::Summing() const {
  for (int slot = 0; slot < ct::kMaxDevices; ++slot) {
    if (engine.Summing(slot)) return true;
  }
  return false;
}

void CounterTimerFrame::ShowSum(int slot, const ct::SweepSum&) {
  // The slot is checked because it indexes sumPending just below.
  if (ct::DisplayGone() || slot < 0 || slot >= ct::kMaxDevices) return;
  sumPending[slot] = true;
  // Never drawn here, inside the reading tick between the instruments'
  // fetches: a long sum's redraw would hold the next instrument's G.
  const auto now = ct::FramePace::Clock::now();
  // Wait, not Due: Due takes the frame, and the timer's own Due would then
  // find it taken and put the redraw off again at every sweep.
  const int wait = static_cast<int>(sumPace.Wait(now).count());
  // A timer already running is left alone, so sweeps that arrive before it fires share one redraw.
  // The minimum of 1 ms means that even a frame due now is drawn from the event loop and not in
  // this call.
  if (!sumTimer.IsRunning()) sumTimer.StartOnce(std::max(1, wait));
}

void CounterTimerFrame::OnSumTimer(wxTimerEvent&) {
  if (ct::DisplayGone()) return;
  const auto now = ct::FramePace::Clock::now();
  if (sumPace.Due(now)) return DrawSums();
  // Fired before the next frame is due: wait for the rest of the interval. The pending marks stay
  // set, so no sum is lost.
  sumTimer.StartOnce(std::max(1, static_cast<int>(sumPace.Wait(now).count())));
}

void CounterTimerFrame::DrawSums() {
  const auto start = ct::FramePace::Clock::now();
  std::vector<uint32_t> sweeps;
  const int devices = std::min<int>(link.deviceCount(), ct::kMaxDevices);
  // "Suspend Plotting" holds the curves back; the next sweep after it is
  // unchecked draws the whole sum again.
  const bool plot = !suspendPlotting->IsChecked();
  for (int slot = 0; slot < devices; ++slot) {
    const ct::SweepSum& sum = engine.sum(slot);
    // Taken before the skip below, so the status field gets a count for every instrument even when
    // its curve is not redrawn.
    sweeps.push_back(sum.sweeps());
    if (!sumPending[slot] || !plot) continue;
    // Cleared only when the curve is really drawn. While plotting is suspended the mark stays set
    // and the sum is still waiting when the box is unchecked.
    sumPending[slot] = false;
    graphView.ShowSum(slot, sum.counts());
    wxLogTrace(kTraceMask, "sum shown: %d %u sweeps %u channels", slot, sum.sweeps(), sum.channels());
  }
  ShowSweepCounts(ct::SweepCountText(sweeps));
  // The pace is told when drawing began and ended, so the start time has to be taken before the
  // first curve.
  sumPace.Drew(start, ct::FramePace::Clock::now());
}

// Unlike the other two status fields, this one is written at once even inside a reading tick. It
// makes no test for a lost display, so callers must do that first.
void CounterTimerFrame::ShowSweepCounts(const std::string& text) {
  const wxString counts = FromUtf8(text);
  if (statusBar->GetStatusText(2) == counts) return;
  SetStatusText(counts, 2);
  wxLogTrace(kTraceMask, "status 2: %s", counts);
}

// Serves both check items and reads both, whichever was clicked, so the stored pair and the
// engine's mode stay in step.
void CounterTimerFrame::OnSumMenu(wxCommandEvent&) {
  sumMenu.sum = sumItem->IsChecked();
  sumMenu.keepSweepFiles = keepItem->IsChecked();
  ct::RememberSumMenuItems(ct::WindowFieldsPath(), sumMenu);
  HandSumMode();
}

void CounterTimerFrame::HandSumMode() {
  // "Keep each sweep's file" means something only beside the sum.
  keepItem->Enable(sumMenu.sum);
  // The second choice is passed on and kept even while its item is greyed out, so it is still
  // there when summing is switched on again.
  engine.SetSumMode(ct::SumMode{sumMenu.sum, sumMenu.keepSweepFiles});
  wxLogTrace(kTraceMask, "sum mode: %s, keep each sweep's file: %s", sumMenu.sum ? "on" : "off",
             sumMenu.keepSweepFiles ? "on" : "off");
}

void CounterTimerFrame::LoadSettings() { ShowSettings(engine.LoadSelectedSettings()); }

// Shows a record without changing it. Setting the choice and the radio box from the program sends
// no event, so showing a record does not lead back into the handlers that save and send.
void CounterTimerFrame::ShowSettings(const ct::DeviceSettings& record) {
  const ct::SettingsDisplay display = ct::DisplayFor(record);
  WriteBox(highVoltageBox, display.highVoltage);
  discriminatorChoice->SetSelection(display.discriminatorChoice);
  WriteBox(channelsBox, display.channels);
  WriteBox(channelWidthBox, display.channelWidth);
  unitBox->SetSelection(display.unitSelection);
}

void CounterTimerFrame::SaveSettings() { engine.SaveSelectedSettings(); }

void CounterTimerFrame::OnChannelWidthEnter(wxCommandEvent&) {
  const int slot = engine.selectedDevice;
  const ct::ChannelWidthResult result =
      ct::ApplyChannelWidth(channelWidthBox->GetValue().ToStdString(), unitBox->GetSelection());
  // The box is rewritten only when the check returned a text for it; otherwise the user's entry
  // stays as typed.
  if (result.boxText) WriteBox(channelWidthBox, *result.boxText);
  // The width, its unit letter and the tick count belong together and are replaced as one. An
  // entry that brings no change leaves all three as they were, and the save then writes the old
  // values.
  if (result.changed) {
    link.settings[slot].channelWidth = result.channelWidth;
    link.settings[slot].unitLetter = result.unitLetter;
    link.channelTicks[slot] = result.channelTicks;
  }
  SaveSettings();
}

void CounterTimerFrame::OnChannelsEnter(wxCommandEvent&) {
  const ct::ChannelsResult result = ct::ApplyChannels(channelsBox->GetValue().ToStdString());
  if (result.boxText) WriteBox(channelsBox, *result.boxText);
  // The record is changed first because both the sending and the saving work from it.
  engine.selectedSettings().channelCount = result.channelCount;
  engine.SendSettings();
  SaveSettings();
}

void CounterTimerFrame::OnHighVoltageEnter(wxCommandEvent&) {
  engine.selectedSettings().highVoltage =
      ct::ApplyHighVoltage(highVoltageBox->GetValue().ToStdString());
  engine.SendSettings();
  SaveSettings();
}

void CounterTimerFrame::OnDiscriminatorSelect(wxCommandEvent&) {
  // The level comes from the position in the list, so the text of the item plays no part.
  engine.selectedSettings().discriminatorLevel =
      ct::DiscriminatorLevelForChoice(discriminatorChoice->GetSelection());
  engine.SendSettings();
  SaveSettings();
}

void CounterTimerFrame::OnDeviceSelect(wxCommandEvent&) {
  // Anything but the second item, including no selection at all (-1), gives 0, so the value stays
  // usable as an index into the per-instrument arrays.
  engine.selectedDevice = deviceBox->GetSelection() == 1 ? 1 : 0;
  // Reads the newly selected instrument's file and fills the controls from it. An entry typed for
  // the other instrument but not confirmed with Enter is lost.
  LoadSettings();
  if (plateauFrame) plateauFrame->ShowSelected();
  if (seriesFrame) seriesFrame->ShowDeadTime();
}

void CounterTimerFrame::OnSettingsPoll(wxTimerEvent&) { engine.OnSettingsPoll(); }

void CounterTimerFrame::CommandLetterChanged(char letter) {
  wxLogTrace(kTraceMask, "command letter: %s", PrintableLetter(letter));
}

void CounterTimerFrame::OnStartClick(wxCommandEvent&) { engine.OnStartClick(); }

void CounterTimerFrame::OnStopClick(wxCommandEvent&) { engine.OnStopClick(); }

void CounterTimerFrame::OnReadingTick(wxTimerEvent&) {
  // Made first, so that its lifetime spans the whole handler, including the early return and the
  // writing of the held texts.
  const ct::ReadingTimerPace pace(readingTimer, readingPeriodMs);
  // The texts of one tick reach the controls once, at its end: trigger
  // periods of a few ticks give hundreds of "Triggered", "Trigger Removed"
  // and channel texts a reply, each of which the toolkit would lay out and
  // draw in turn, far longer than the tick. Their trace lines go as they come.
  const bool outer = !inReadingTick;
  // Set before the engine runs, because the view methods look at this flag to decide between
  // holding a text and writing it.
  inReadingTick = true;
  engine.OnReadingTick();
  // A tick that began while another was holding texts leaves both the flag and the texts to that
  // outer one, which shows them when it ends.
  if (!outer) return;
  inReadingTick = false;
  // The flag is already down here, so a text that arrives from now on goes straight to its
  // control.
  ShowHeldTexts();
}

void CounterTimerFrame::OnFindDevices(wxCommandEvent&) {
  // A new discovery would close the handles the scan is using.
  if (Held()) return ShowStatus(HeldText());
  link.FindDevices();
  ShowStatus(ct::kDeviceFoundText);
}

void CounterTimerFrame::OnQuit(wxCommandEvent&) {
  // The reading is ended before the window is asked to close. Close then raises the close event,
  // whose handler calls ShutDown again.
  ShutDown();
  Close();
}

void CounterTimerFrame::OnClose(wxCloseEvent& event) {
  // Here and not only in the destructor: a signal or the end of the session
  // closes the window, and the destructor may come too late for them.
  ShutDown();
  event.Skip();  // the default handler destroys the window
}
