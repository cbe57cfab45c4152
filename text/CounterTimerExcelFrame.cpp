/*
 * Builds the window and wires a device link, a journal and the reading engine to it. The settings
 * timer polls the engine, which calls back through the TextView methods to start or stop the
 * reading timer, fill the count boxes and set status field 0. Both tick handlers ask ending_
 * first, so no tick reaches the engine once the shutdown is done. Quit, closing and destruction
 * share one ShutDown, while a lost display takes a path of its own that touches no window.
 */
#include "CounterTimerExcelFrame.h"

#include <wx/app.h>
#include <wx/font.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "ControlSupport.h"
#include "DataFolder.h"
#include "DisplayLoss.h"
#include "HidTransport.h"
#include "ProgramSupport.h"
#include "ReadingTimerPace.h"
#include "ShutdownRequests.h"

using ct::kTraceMask;

namespace {

enum {
  // Counted from above the toolkit's own range, so that none of these collides with a stock ID.
  ID_TEXTCTRL2 = wxID_HIGHEST + 1,
  ID_TEXTCTRL1,
  ID_PANEL1,
  ID_MENUITEM_QUIT,
  ID_MENUITEM_HELP,
  ID_MENUITEM_FIND,
  ID_STATUSBAR1,
  ID_TIMER_SETTINGS,
  ID_TIMER_READING,
};

wxTextCtrl* MakeCountBox(wxWindow* parent, wxWindowID id, const wxSize& size, const char* name) {
  auto* box = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, size, wxTE_RIGHT,
                             wxDefaultValidator, name);
  box->SetFont(wxFont(16, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                      "Arial", wxFONTENCODING_DEFAULT));
  // Has to follow SetFont: the minimum height comes from the box's current character height, which
  // would otherwise be that of the default font.
  ct::KeepTextWhole(box);
  return box;
}

}  // namespace

wxBEGIN_EVENT_TABLE(CounterTimerExcelFrame, wxFrame)
  EVT_MENU(ID_MENUITEM_FIND, CounterTimerExcelFrame::OnFindDevices)
wxEND_EVENT_TABLE()

CounterTimerExcelFrame::CounterTimerExcelFrame(wxWindow* parent, wxWindowID id) {
  // The base was default-constructed, so the native window exists only from here on; the children
  // below need it as their parent.
  Create(parent, id, "QTX CT", wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "id");

  auto* outerSizer = new wxFlexGridSizer(0, 1, 0, 0);
  // The boxes take the window's width, which the title may widen.
  outerSizer->AddGrowableCol(0);
  panel = new wxPanel(this, ID_PANEL1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL1");
  auto* panelSizer = new wxGridSizer(2, 1, 0, 0);
  // The size is a lower limit: if font and frame need 34 pixels, the minimum becomes 117 by 34,
  // and if they need 25 it stays 117 by 29.
  firstCountBox = MakeCountBox(panel, ID_TEXTCTRL2, wxSize(117, 29), "ID_TEXTCTRL2");
  panelSizer->Add(firstCountBox, 1, wxALL | wxEXPAND, 5);
  secondCountBox = MakeCountBox(panel, ID_TEXTCTRL1, wxSize(130, 29), "ID_TEXTCTRL1");
  panelSizer->Add(secondCountBox, 1, wxALL | wxEXPAND, 5);
  panel->SetSizer(panelSizer);
  panelSizer->Fit(panel);
  panelSizer->SetSizeHints(panel);
  outerSizer->Add(panel, 1, wxALL | wxEXPAND, 0);
  SetSizer(outerSizer);
  outerSizer->Fit(this);
  outerSizer->SetSizeHints(this);
  ct::SetAccessibleName(firstCountBox, "Counter Timer One");
  ct::SetAccessibleName(secondCountBox, "Counter Timer Two");

  auto* menuBar = new wxMenuBar();
  auto* fileMenu = new wxMenu();
  fileMenu->Append(ID_MENUITEM_QUIT, "Quit\tAlt-F4", "Quit the application", wxITEM_NORMAL);
  menuBar->Append(fileMenu, "&File");
  auto* helpMenu = new wxMenu();
  helpMenu->Append(ID_MENUITEM_HELP, "Help\tF1", "Open the help file", wxITEM_NORMAL);
  menuBar->Append(helpMenu, "Help");
  SetMenuBar(menuBar);

  // A text too long for the narrow window ends in "..." and shows whole as
  // the field's tooltip; no size grip, as before.
  statusBar = new wxStatusBar(this, ID_STATUSBAR1, wxSTB_SHOW_TIPS | wxSTB_ELLIPSIZE_END, "ID_STATUSBAR1");
  // Field 0 for the instruments' texts; field 1 says what Help opened.
  const int widths[2] = {-1, -1};
  const int styles[2] = {wxSB_NORMAL, wxSB_NORMAL};
  // Negative widths are proportions, so -1 and -1 give each field half of the bar.
  statusBar->SetFieldsCount(2, widths);
  statusBar->SetStatusStyles(2, styles);
  SetStatusBar(statusBar);

  settingsTimer.SetOwner(this, ID_TIMER_SETTINGS);
  // Ticks are dispatched by the event loop. Nothing below may yield to it, since OnSettingsPoll
  // uses ending_ without a null check and that is set near the end of this constructor.
  settingsTimer.Start(500, wxTIMER_CONTINUOUS);
  readingTimer.SetOwner(this, ID_TIMER_READING);
  readingTimer.Start(100, wxTIMER_CONTINUOUS);
  KeepTitleWhole();
  Fit();

  Bind(wxEVT_MENU, &CounterTimerExcelFrame::OnQuit, this, ID_MENUITEM_QUIT);
  Bind(wxEVT_MENU, &CounterTimerExcelFrame::OnHelp, this, ID_MENUITEM_HELP);
  Bind(wxEVT_TIMER, &CounterTimerExcelFrame::OnSettingsPoll, this, ID_TIMER_SETTINGS);
  Bind(wxEVT_TIMER, &CounterTimerExcelFrame::OnReadingTick, this, ID_TIMER_READING);
  Bind(wxEVT_CLOSE_WINDOW, &CounterTimerExcelFrame::OnClose, this);
  fileMenu->AppendSeparator();
  fileMenu->Append(ID_MENUITEM_FIND, "Find USB Devices", "Find USB Devices", wxITEM_NORMAL);

  // Cancels the 100 ms start above: the timer rests until the engine asks for ticks through
  // StartReadingTimer.
  readingTimer.Stop();
  // Placed before the link and the journal are made, so that what they log already reaches the
  // toolkit.
  ct::RouteLogToToolkit();
  // Discovery only: nothing is read or sent until the first settings watch.
  link_ = std::make_unique<ct::DeviceLink>(ct::MakeBackendFromEnvironment());
  journal_ = ct::MakeJournal("ct_text");
  // The engine borrows the link, this view and the journal. The members are therefore declared in
  // the order link_, journal_, acquisition_, ending_: destruction runs backwards and removes each
  // user before what it uses.
  acquisition_ = std::make_unique<ct::TextAcquisition>(*link_, static_cast<ct::TextView&>(*this),
                                                       ct::kChannelCapacity, journal_.get());
  acquisition_->KeepLogbook("ct_text");
  // With several recovered readings each message replaces the one before in field 0 and the last
  // stays; the warning that follows lists them all, along with the journals that could not be
  // recovered.
  ct::RecoverReadings([this](const std::string& text) { ShowStatus(text); });
  ct::ReadingShutdown::Options options;
  options.program = "ct_text";
  ending_ = std::make_unique<ct::ReadingShutdown>(
      ct::ReadingShutdown::Parts{*acquisition_, static_cast<ct::TextView&>(*this), *link_, journal_, settingsTimer,
                                 readingTimer},
      std::move(options));
  link_->FindDevices();
}

CounterTimerExcelFrame::~CounterTimerExcelFrame() {
  // Covers a frame destroyed without a close event. Log routing ends only afterwards, so that
  // messages from the shutdown still reach the toolkit.
  ShutDown();
  ct::StopRoutingLog();
}

void CounterTimerExcelFrame::KeepTitleWhole() {
  // The boxes alone make a window so narrow that the window manager cuts
  // the title short; it gets the title's width in a bold face and room for
  // the title bar's buttons (about two lines' height each, three of them).
  const wxFont bold = GetFont().Bold();
  int titleWidth = 0;
  GetTextExtent(GetTitle(), &titleWidth, nullptr, nullptr, nullptr, &bold);
  // A title 60 pixels wide with a character height of 17 gives 60 + 7 * 17 = 179; -1 leaves the
  // height to the sizer.
  GetSizer()->SetMinSize(wxSize(titleWidth + 7 * GetCharHeight(), -1));
  // The constructor's earlier hints knew only the boxes' width, so they are worked out again with
  // the new minimum.
  GetSizer()->SetSizeHints(this);
}

void CounterTimerExcelFrame::OnQuit(wxCommandEvent&) {
  // Quit reaches ShutDown again through Close and OnClose, and once more in the destructor, so
  // ReadingShutdown has to act on the first call alone.
  ShutDown();
  Close();
}

void CounterTimerExcelFrame::OnClose(wxCloseEvent& event) {
  ShutDown();
  event.Skip();  // the default handler destroys the window
}

void CounterTimerExcelFrame::OnHelp(wxCommandEvent&) {
  std::string opened;
  const std::string failure = ct::OpenHelp(opened);
  if (!failure.empty()) ShowStatus(failure);
  if (ct::DisplayGone()) return;
  // Field 1: field 0 is the instruments'.
  wxLogTrace(kTraceMask, "status 1: %s", wxString::FromUTF8(opened));
  // OpenHelp empties the text on failure, so this also wipes an earlier success message.
  statusBar->SetStatusText(wxString::FromUTF8(opened), 1);
}

void CounterTimerExcelFrame::OnFindDevices(wxCommandEvent&) {
  // A reading under way goes on; nothing is shown.
  link_->FindDevices();
}

void CounterTimerExcelFrame::OnSettingsPoll(wxTimerEvent&) {
  if (!ending_->done()) acquisition_->OnSettingsPoll();
}

void CounterTimerExcelFrame::OnReadingTick(wxTimerEvent&) {
  const ct::ReadingTimerPace pace(readingTimer, readingPeriodMs_);
  if (!ending_->done()) acquisition_->OnReadingTick();
}

void CounterTimerExcelFrame::ShowStatus(const std::string& text) {
  if (ct::DisplayGone()) return;
  const wxString value = wxString::FromUTF8(text);
  wxLogTrace(kTraceMask, "status: %s", value);
  statusBar->SetStatusText(value, 0);
}

void CounterTimerExcelFrame::ShowCount(int slot, const std::string& text) {
  if (ct::DisplayGone()) return;
  // Any slot other than 0 goes to the lower box.
  wxTextCtrl* box = slot == 0 ? firstCountBox : secondCountBox;
  const wxString value = wxString::FromUTF8(text);
  wxLogTrace(kTraceMask, "box %s: %s", box->GetName(), value);
  // ChangeValue: a program's own write is no user edit and sends no event.
  box->ChangeValue(value);
}

void CounterTimerExcelFrame::StartReadingTimer(int periodMs) {
  readingPeriodMs_ = periodMs;
  readingTimer.Start(periodMs, wxTIMER_CONTINUOUS);
  // Null while the constructor is still at work, although the engine already holds this view by
  // then.
  if (ending_) ending_->ReadingRunning(true);
}

void CounterTimerExcelFrame::StopReadingTimer() {
  readingTimer.Stop();
  if (ending_) ending_->ReadingRunning(false);
}
