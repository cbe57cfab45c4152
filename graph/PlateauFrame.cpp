/*
 * Drives a high-voltage scan from a window timer and shows its steps, analysis and progress as
 * they come in. OnStart reads the plan boxes and begins the scan; timer ticks then poll it, the
 * scan reports a completed step to StepDone, and Finished closes a run that completed, failed or
 * was stopped. The boxes and the plot take their data through ShownSteps, ShownResult and
 * ShownSlot, which switch between the scan and an opened file on showingFile, so that flag has to
 * be set before anything is redrawn. The plot's layers are members of the frame, lent to the plot
 * window and taken back in the destructor.
 */
#include "PlateauFrame.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "ControlSupport.h"
#include "DataFolder.h"
#include "DeadTimeCorrection.h"
#include "Log.h"
#include "PlateauCsvInput.h"
#include "PlateauFile.h"
#include "PlateauTexts.h"
#include "ProgramSupport.h"
#include "WholeFile.h"
#include "WindowFields.h"
#include "Rounding.h"
#include "StatusTexts.h"

using ct::kTraceMask;

namespace {

// Indexed by slot, like kInstrumentNames below. With a larger kMaxDevices the extra slots would
// get an invalid colour and a null name, so both lists must grow with it.
const wxColour kInstrumentColours[ct::kMaxDevices] = {wxColour(30, 90, 200), wxColour(200, 40, 40)};
const wxColour kPlateauColour(60, 180, 80);
const wxColour kRecommendedColour(120, 120, 120);
const char* const kInstrumentNames[ct::kMaxDevices] = {"One", "Two"};

// The texts here are kept as UTF-8 in std::string and converted only for the controls and the
// trace. Bytes that are not valid UTF-8 give an empty string.
wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

}  // namespace

// hooks and scan have to be set before the body runs: BuildLayout draws the legend, which asks
// hooks.deadTime, and ShowSelected reads the scan's steps. BuildLayout comes before RecallPlan
// because it creates the boxes that RecallPlan fills.
PlateauFrame::PlateauFrame(wxWindow* parent, ct::DeviceLink& link, Hooks hooks_)
    : wxFrame(parent, wxID_ANY, "High-voltage plateau", wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, "PlateauFrame"),
      hooks(std::move(hooks_)),
      scan(std::make_shared<ct::PlateauScan>(link)) {
  scan->KeepLogbook("ct_graph");
  for (int slot = 0; slot < ct::kMaxDevices; ++slot) {
    const wxString name = wxString("Counter-timer ") + kInstrumentNames[slot];
    // The line layers stay unnamed: a named line writes its name in the
    // plot's top-right corner, over the high-voltage steps; the legend
    // names the instruments.
    bars[slot].SetName(name);
  }
  BuildLayout();
  RecallPlan();
  scan->onStep = [this](int slot, const ct::PlateauStep& step) { StepDone(slot, step); };
  // The timer was made without an owner; its ticks reach this frame only once the owner is set.
  pollTimer.SetOwner(this);
  Bind(wxEVT_TIMER, &PlateauFrame::OnPollTimer, this);
  // Closing the window ends its scan, with the voltage set back.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    StopScan();
    // Skip passes the event on to the default handler, which destroys the frame. Without it the
    // window would stay open.
    event.Skip();
  });
  ShowSelected();
}

PlateauFrame::~PlateauFrame() {
  pollTimer.Stop();
  // Without Finished: the window's controls are on their way out.
  scan->Stop();
  // The layers are members of this frame and die before the base class destroys the plot window,
  // so they are detached first; false keeps the plot from deleting objects it does not own.
  if (plotWindow) plotWindow->DelAllLayers(false);
}

// Creates the controls and lends the layers to the plot. The plan boxes get their default values
// here, which RecallPlan may replace.
void PlateauFrame::BuildLayout() {
  wxPanel* panel = new wxPanel(this, wxID_ANY);
  wxBoxSizer* top = new wxBoxSizer(wxHORIZONTAL);
  wxBoxSizer* left = new wxBoxSizer(wxVERTICAL);

  // A labelled box; its accessible name is the label without the unit.
  auto addBox = [panel](wxFlexGridSizer* grid, const wxString& label, const wxString& name,
                        const wxString& value, bool readOnly) {
    grid->Add(new wxStaticText(panel, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    wxTextCtrl* box = new wxTextCtrl(panel, wxID_ANY, value, wxDefaultPosition, wxSize(90, -1),
                                     readOnly ? wxTE_READONLY : 0);
    ct::SetAccessibleName(box, name);
    grid->Add(box, 1, wxEXPAND);
    return box;
  };
  wxFlexGridSizer* plan = new wxFlexGridSizer(2, 4, 8);
  fromBox = addBox(plan, "From (V)", "From", "350", false);
  toBox = addBox(plan, "To (V)", "To", "900", false);
  stepBox = addBox(plan, "Step (V)", "Step", "25", false);
  secondsBox = addBox(plan, "Seconds per step", "Seconds per step", "10", false);
  settleBox = addBox(plan, "Settle (s)", "Settle", "2", false);
  slopeBox = addBox(plan, "Largest slope (% per 100 V)", "Largest slope", "10", false);
  plan->AddGrowableCol(1);
  left->Add(plan, 0, wxALL | wxEXPAND, 5);

  wxBoxSizer* run = new wxBoxSizer(wxHORIZONTAL);
  wxButton* start = new wxButton(panel, wxID_ANY, "Start");
  start->SetToolTip("Scan the high voltage on every counter-timer");
  wxButton* stop = new wxButton(panel, wxID_ANY, "Stop");
  stop->SetToolTip("Stop the scan; the counter-timers go back to their settings files' voltage");
  run->Add(start, 0, wxRIGHT, 5);
  run->Add(stop, 0);
  left->Add(run, 0, wxALL, 5);
  start->Bind(wxEVT_BUTTON, &PlateauFrame::OnStart, this);
  stop->Bind(wxEVT_BUTTON, &PlateauFrame::OnStop, this);

  // The range is thousandths of the whole scan; ShowProgress and Finished both count on 1000 as
  // full.
  gauge = new wxGauge(panel, wxID_ANY, 1000, wxDefaultPosition, wxSize(-1, 16));
  ct::SetAccessibleName(gauge, "Scan progress");
  left->Add(gauge, 0, wxLEFT | wxRIGHT | wxEXPAND, 5);
  progressBox = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_READONLY);
  ct::SetAccessibleName(progressBox, "Step and time left");
  left->Add(progressBox, 0, wxALL | wxEXPAND, 5);

  heading = new wxStaticText(panel, wxID_ANY, wxEmptyString);
  left->Add(heading, 0, wxLEFT | wxRIGHT | wxTOP, 5);
  wxFlexGridSizer* result = new wxFlexGridSizer(2, 4, 8);
  kneeBox = addBox(result, "Knee (V)", "Knee", "", true);
  endBox = addBox(result, "Plateau end (V)", "Plateau end", "", true);
  slopeResultBox = addBox(result, "Slope (% per 100 V)", "Slope", "", true);
  recommendedBox = addBox(result, "Recommended voltage (V)", "Recommended voltage", "", true);
  result->AddGrowableCol(1);
  left->Add(result, 0, wxALL | wxEXPAND, 5);

  wxBoxSizer* after = new wxBoxSizer(wxHORIZONTAL);
  useButton = new wxButton(panel, wxID_ANY, "Use recommended voltage");
  useButton->SetToolTip("Set the selected counter-timer's high voltage to the recommended one");
  wxButton* save = new wxButton(panel, wxID_ANY, "Save...");
  save->SetToolTip("Save the selected counter-timer's steps as a CSV file");
  wxButton* open = new wxButton(panel, wxID_ANY, "Open...");
  open->SetToolTip("Show the plateau of a saved scan's CSV file");
  after->Add(useButton, 0, wxRIGHT, 5);
  after->Add(save, 0, wxRIGHT, 5);
  after->Add(open, 0);
  open->Bind(wxEVT_BUTTON, &PlateauFrame::OnOpen, this);
  left->Add(after, 0, wxALL, 5);
  useButton->Bind(wxEVT_BUTTON, &PlateauFrame::OnUseRecommended, this);
  save->Bind(wxEVT_BUTTON, &PlateauFrame::OnSave, this);
  top->Add(left, 0, wxALL, 5);

  plotWindow = new mpWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(600, 420));
  plotWindow->SetMargins(10, 10, 50, 80);
  plotWindow->EnableDoubleBuffer(true);
  axisX.SetLabelFormat("%.0f");
  axisX.SetDrawOutsideMargins(false);
  axisY.SetDrawOutsideMargins(false);
  for (int slot = 0; slot < ct::kMaxDevices; ++slot) {
    lines[slot].SetContinuity(true);
    // 100 would leave the colour as it is and 200 would give white, so 150 is a paler shade of the
    // instrument's colour. The joining line thus stays behind the measured bars, which have the
    // full colour.
    lines[slot].SetPen(wxPen(kInstrumentColours[slot].ChangeLightness(150), 1));
    bars[slot].SetPen(wxPen(kInstrumentColours[slot], 1));
    plateaus[slot].SetContinuity(true);
    plateaus[slot].SetPen(wxPen(kPlateauColour, 5));
    corrected[slot].SetContinuity(true);
    corrected[slot].SetPen(wxPen(kInstrumentColours[slot], 1, wxPENSTYLE_SHORT_DASH));
    for (mpLayer* layer :
         std::initializer_list<mpLayer*>{&lines[slot], &bars[slot], &plateaus[slot], &corrected[slot]}) {
      layer->SetDrawOutsideMargins(false);
    }
  }
  recommendedLine.SetContinuity(true);
  recommendedLine.SetPen(wxPen(kRecommendedColour, 1, wxPENSTYLE_SHORT_DASH));
  recommendedLine.SetDrawOutsideMargins(false);
  // The legend copies the layers' pens into its entries, so this has to follow the SetPen calls
  // above. One instrument is listed until a scan tells how many there are.
  ShowLegend(1);
  // The legend goes where it hides no step; rates start at 0, before a
  // scan too.
  legend.SetCorner(mpALIGN_LEAST_COVERED);
  plotWindow->SetYFromZero(true);
  // Layers are drawn in the order they are added, so the order of these calls decides what lies on
  // top. The false puts off the repaint while the plot is being put together.
  plotWindow->AddLayer(&axisX, false);
  plotWindow->AddLayer(&axisY, false);
  // The plateau under the points, so the bars stay readable on it.
  for (auto& layer : plateaus) plotWindow->AddLayer(&layer, false);
  for (auto& layer : lines) plotWindow->AddLayer(&layer, false);
  for (auto& layer : bars) plotWindow->AddLayer(&layer, false);
  for (auto& layer : corrected) plotWindow->AddLayer(&layer, false);
  plotWindow->AddLayer(&recommendedLine, false);
  plotWindow->AddLayer(&legend, false);
  ct::SetAccessibleName(plotWindow, "Count rate against high voltage");
  top->Add(plotWindow, 1, wxALL | wxEXPAND, 5);

  panel->SetSizer(top);
  CreateStatusBar(1);
  // Gives the frame its smallest size from the finished layout, so it comes after the controls and
  // the status bar exist.
  top->SetSizeHints(this);
  start->SetFocus();
}

// A key that is missing from the kept fields leaves that box at its default. The texts go in
// unchecked, as OnStart reads and checks the whole form before a scan. ChangeValue sets the text
// without sending a change event.
void PlateauFrame::RecallPlan() {
  const ct::WindowFields fields = ct::ReadWindowFields(ct::WindowFieldsPath());
  const std::pair<wxTextCtrl*, const char*> boxes[] = {
      {fromBox, "plateau.from"},       {toBox, "plateau.to"},         {stepBox, "plateau.step"},
      {secondsBox, "plateau.seconds"}, {settleBox, "plateau.settle"}, {slopeBox, "plateau.slope"}};
  for (const auto& [box, key] : boxes) {
    const auto found = fields.find(key);
    if (found != fields.end()) box->ChangeValue(FromUtf8(found->second));
  }
}

// Lists the first `instruments` slots with the pens of their bars, then a dashed entry for those
// with a dead time. ShownDeadTime depends on showingFile, so callers set that flag first: an
// opened file then gets no corrected entry.
void PlateauFrame::ShowLegend(int instruments) {
  std::vector<mpLegend::Entry> entries;
  for (int slot = 0; slot < instruments; ++slot) {
    entries.push_back({wxString("Counter-timer ") + kInstrumentNames[slot], bars[slot].GetPen(), wxNullBrush});
  }
  for (int slot = 0; slot < instruments; ++slot) {
    if (ShownDeadTime(slot) > 0) {
      entries.push_back({wxString("Counter-timer ") + kInstrumentNames[slot] + ", corrected for its dead time",
                         corrected[slot].GetPen(), wxNullBrush});
    }
  }
  entries.push_back({"Plateau", plateaus[0].GetPen(), wxNullBrush});
  entries.push_back({"Recommended voltage", recommendedLine.GetPen(), wxNullBrush});
  legend.SetEntries(entries);
}

void PlateauFrame::Status(const std::string& text) {
  SetStatusText(FromUtf8(text), 0);
  wxLogTrace(kTraceMask, "plateau status: %s", FromUtf8(text));
}

// The checks go from cheap to binding: a running scan, busy instruments, an unreadable form, then
// the scan's own refusal in Begin. Each one returns with its reason in the status bar, before the
// results on show are touched.
void PlateauFrame::OnStart(wxCommandEvent&) {
  if (scan->running()) return Status(ct::kScanRunningText);
  const std::string busy = hooks.busyReason ? hooks.busyReason() : std::string();
  if (!busy.empty()) return Status(busy);
  ct::PlateauPlan plan;
  std::string error;
  const ct::PlateauForm form{fromBox->GetValue().utf8_string(),   toBox->GetValue().utf8_string(),
                             stepBox->GetValue().utf8_string(),   secondsBox->GetValue().utf8_string(),
                             settleBox->GetValue().utf8_string(), slopeBox->GetValue().utf8_string()};
  if (!ct::ReadPlateauForm(form, plan, error)) return Status(error);
  // A plan that reads is kept for the next run of the program.
  ct::RememberWindowFields(ct::WindowFieldsPath(), {{"plateau.from", form.from},
                                                    {"plateau.to", form.to},
                                                    {"plateau.step", form.step},
                                                    {"plateau.seconds", form.seconds},
                                                    {"plateau.settle", form.settle},
                                                    {"plateau.slope", form.maxSlope}});
  // A refused scan leaves the last one's steps and results on show.
  if (!scan->Begin(plan, error)) return Status(error);
  // From here on the window shows the new scan. The flag is cleared before the legend, plot and
  // boxes are redrawn, or they would still take the opened file's data. Old results go too, since
  // their step indices belong to the previous scan's steps.
  showingFile = false;
  for (ct::PlateauResult& r : results) r = ct::PlateauResult();
  shownProgress.clear();
  tracedStep = 0;
  ShowLegend(scan->instruments());
  PlotSteps();
  ShowSelected();
  Status("Scanning " + std::to_string(plan.from) + " V to " + std::to_string(plan.to) + " V on " +
         std::to_string(scan->instruments()) + " counter-timer" + (scan->instruments() > 1 ? "s" : ""));
  // Begin can succeed and the scan be over already. No timer is started then, so Finished has to
  // be called here or the end would go unreported.
  if (scan->running()) {
    pollTimer.Start(kPollMs, wxTIMER_CONTINUOUS);
    ShowProgress();
  } else {
    Finished();
  }
}

void PlateauFrame::OnStop(wxCommandEvent&) { StopScan(); }

// Does nothing when no scan runs, so closing the window after a completed scan neither reports an
// end twice nor calls scanEnded again. Stop comes before Finished, which reads how the scan ended
// and needs running() to be false.
void PlateauFrame::StopScan() {
  if (!scan->running()) return;
  scan->Stop();
  Finished();
}

void PlateauFrame::OnPollTimer(wxTimerEvent&) {
  // A tick that was already queued when the scan stopped is dropped here; otherwise it could lead
  // to a second Finished.
  if (!scan->running()) return;
  if (scan->Poll()) {
    ShowProgress();
  } else {
    Finished();
  }
}

void PlateauFrame::ShowProgress() {
  const ct::PlateauProgress p = scan->progress();
  // The planned length is steps times settling plus counting time. With 20 steps of 2 + 10 s it is
  // 240 s; with 60 s left, done is 1 - 60 / 240 = 0.75 and the gauge shows 750. A total of 0 gives
  // 0 instead of a division by zero, and the clamp keeps rounding or overrun inside the gauge's
  // range.
  const double total = static_cast<double>(p.steps) * (scan->plan().settle + scan->plan().seconds);
  const double done = total > 0 ? 1 - p.secondsLeft / total : 0;
  gauge->SetValue(std::clamp(static_cast<int>(done * 1000), 0, 1000));
  const std::string text = ct::PlateauProgressText(p);
  // The poll runs far more often than the text changes, so the box is written only when there is
  // something new to show.
  if (text == shownProgress) return;
  // Traced as each step begins; the seconds as they tick would flood the trace.
  if (p.step != tracedStep) {
    tracedStep = p.step;
    wxLogTrace(kTraceMask, "plateau progress: %s", FromUtf8(text));
  }
  shownProgress = text;
  ct::SetProgramText(progressBox, FromUtf8(text));
}

// The plateau is worked out afresh from all steps of this instrument so far, so it may appear,
// move or vanish while the scan runs. The plot shows every instrument and is redrawn for any slot;
// the result boxes only follow the selected one.
void PlateauFrame::StepDone(int slot, const ct::PlateauStep& step) {
  wxLogTrace(kTraceMask, "plateau step: %s", FromUtf8(ct::PlateauStepLine(slot, step)));
  results[slot] = ct::AnalysePlateau(scan->steps(slot), scan->plan().maxSlope);
  PlotSteps();
  if (slot == hooks.selectedDevice()) ShowSelected();
}

// The common end of a run, called from OnStart, StopScan and OnPollTimer once the scan no longer
// runs. The step count in the message is that of the first instrument.
void PlateauFrame::Finished() {
  pollTimer.Stop();
  const ct::PlateauProgress p = scan->progress();
  const std::size_t done = scan->steps(0).size();
  std::string text;
  switch (scan->end()) {
    case ct::PlateauEnd::Completed: text = "Scan complete: " + std::to_string(done) + " steps"; break;
    case ct::PlateauEnd::Lost:
      // max keeps the index valid should lostSlot be negative, that is, name no instrument.
      text = "Counter-timer " + std::string(kInstrumentNames[std::max(0, scan->lostSlot())]) +
             " stopped answering; the scan ended after " + std::to_string(done) + " of " +
             std::to_string(p.steps) + " steps";
      break;
    case ct::PlateauEnd::FileFailed:
      text = "Scan stopped after " + std::to_string(done) + " of " + std::to_string(p.steps) + " steps: " +
             scan->fileError();
      break;
    default:
      text = "Scan stopped after " + std::to_string(done) + " of " + std::to_string(p.steps) + " steps";
      break;
  }
  // The last poll returns false and so skips ShowProgress, which would leave the gauge just short
  // of full. A scan that ended early keeps the gauge where it stopped.
  if (scan->end() == ct::PlateauEnd::Completed) {
    gauge->SetValue(1000);
    ct::SetProgramText(progressBox, FromUtf8(ct::PlateauProgressText(p)));
  }
  for (int slot = 0; slot < scan->instruments(); ++slot) {
    wxLogTrace(kTraceMask, "plateau result: %s", FromUtf8(ct::PlateauResultLine(slot, results[slot])));
  }
  // Only now, with running() false, can the boxes say "no plateau" and the button for the
  // recommended voltage be enabled.
  ShowSelected();
  Status(text);
  // Called last, when this window already shows the final state.
  if (hooks.scanEnded) hooks.scanEnded();
}

// Returns a reference, so the empty case needs a static vector that outlives the call. An opened
// file counts as slot 0 and leaves the other slot empty; in a scan, slots beyond its instruments
// are empty, which clears their curves in PlotSteps.
const std::vector<ct::PlateauStep>& PlateauFrame::ShownSteps(int slot) const {
  static const std::vector<ct::PlateauStep> none;
  if (showingFile) return slot == 0 ? openedSteps : none;
  return slot < scan->instruments() ? scan->steps(slot) : none;
}

const ct::PlateauResult& PlateauFrame::ShownResult(int slot) const {
  static const ct::PlateauResult none;
  if (showingFile) return slot == 0 ? openedResult : none;
  return results[slot];
}

// An opened file sits in slot 0 whichever instrument is selected, so this can differ from
// hooks.selectedDevice().
int PlateauFrame::ShownSlot() const {
  if (showingFile) return 0;
  return hooks.selectedDevice ? hooks.selectedDevice() : 0;
}

void PlateauFrame::ShowSelected() {
  const int slot = ShownSlot();
  heading->SetLabel(showingFile ? FromUtf8(openedName)
                                : wxString("QTX Counter Timer ") + kInstrumentNames[slot]);
  const ct::PlateauResult& r = ShownResult(slot);
  // Without a plateau the boxes stay blank before a scan and while it runs, since later steps may
  // still reveal one. "no plateau" is shown only when there are steps and the scan is over.
  const bool measured = !ShownSteps(slot).empty();
  const std::string none = measured && !scan->running() ? "no plateau" : "";
  ct::SetProgramText(kneeBox, FromUtf8(r.found ? std::to_string(r.start) : none));
  ct::SetProgramText(endBox, FromUtf8(r.found ? std::to_string(r.end) : none));
  ct::SetProgramText(slopeResultBox, FromUtf8(r.found ? ct::WithUncertainty(r.slope, r.slopeSd) : none));
  ct::SetProgramText(recommendedBox, FromUtf8(r.found ? std::to_string(r.recommended) : none));
  useButton->Enable(r.found && !scan->running());
  // The recommended-voltage line belongs to the shown slot, so a change of selection needs a new
  // plot as well.
  PlotSteps();
}

double PlateauFrame::ShownDeadTime(int slot) const {
  return showingFile || !hooks.deadTime ? 0 : hooks.deadTime(slot);
}

// Rebuilds the data of all curves from the shown steps and then fits the view. `top` gathers the
// highest point over all instruments, so the recommended line and the fit have to wait until the
// loop is done.
void PlateauFrame::PlotSteps() {
  double top = 0;
  for (int slot = 0; slot < ct::kMaxDevices; ++slot) {
    std::vector<double> xs, ys, sds, px, py, cx, cy;
    const double deadTime = ShownDeadTime(slot);
    std::string correctedTrace;
    for (const ct::PlateauStep& s : ShownSteps(slot)) {
      // The measured point is stored before either continue below, so xs and ys hold one entry per
      // step. The plateau's first and last are step indices and would pick wrong points if a step
      // were left out.
      xs.push_back(s.voltage);
      ys.push_back(s.rate);
      sds.push_back(s.rateSd);
      top = std::max(top, s.rate + s.rateSd);
      if (deadTime <= 0) continue;
      // A step above what the dead time can count has no corrected rate.
      const ct::CorrectedRate c = ct::CorrectForDeadTime(s.rate, s.rateSd, deadTime);
      if (!c.ok) continue;
      cx.push_back(s.voltage);
      cy.push_back(c.rate);
      // The corrected curve has no error bars, so its rate alone counts towards the height.
      top = std::max(top, c.rate);
      correctedTrace += " " + std::to_string(s.voltage) + ":" + ct::FormatReal(c.rate);
    }
    corrected[slot].SetData(cx, cy);
    if (!cx.empty()) {
      wxLogTrace(kTraceMask, "plateau corrected: device=%d dead_time=%s%s", slot + 1,
                 FromUtf8(ct::FormatReal(deadTime)), FromUtf8(correctedTrace));
    }
    const ct::PlateauResult& found = ShownResult(slot);
    if (found.found) {
      // last is inclusive: first 3 and last 7 mark five points.
      for (std::size_t k = found.first; k <= found.last; ++k) {
        px.push_back(xs[k]);
        py.push_back(ys[k]);
      }
    }
    lines[slot].SetData(xs, ys);
    bars[slot].SetData(xs, ys, sds, sds);
    plateaus[slot].SetData(px, py);
  }
  const ct::PlateauResult& r = ShownResult(ShownSlot());
  if (r.found) {
    // Two points at the same voltage make a vertical line from the axis up to the highest point.
    recommendedLine.SetData({double(r.recommended), double(r.recommended)}, {0.0, top});
  } else {
    recommendedLine.SetData({}, {});
  }
  // The plan's voltages and the rates from 0: the empty layers of an
  // instrument that is not there must not pull the view to the origin.
  const ct::PlateauPlan& plan = scan->plan();
  // Half a step of room on both sides: a plan from 350 to 900 V in steps of 25 shows 337.5 to
  // 912.5 V. The height gets 8 % more than the highest point, so 500 becomes 540; with no rates
  // yet it is 1, as a range of no height cannot be drawn.
  const double margin = std::max(1, plan.step) / 2.0;
  if (showingFile && !openedSteps.empty()) {
    // Takes the first and last step as the ends of the range, which relies on the steps being in
    // rising order of voltage. The pad is a fortieth of the span, 13.75 V for 350 to 900 V, and at
    // least 1 V so that a file with a single step still has some width.
    const double low = openedSteps.front().voltage, high = openedSteps.back().voltage;
    const double pad = std::max(1.0, (high - low) / 40);
    plotWindow->Fit(low - pad, high + pad, 0, top > 0 ? top * 1.08 : 1);
  } else if (plan.to > 0) {
    plotWindow->Fit(plan.from - margin, plan.to + margin, 0, top > 0 ? top * 1.08 : 1);
  } else {
    plotWindow->Fit();
  }
  const mp::View& view = plotWindow->GetView();
  wxLogTrace(kTraceMask, "plateau rate axis: %g to %g", view.minY, view.maxY);
}

// The result comes from the shown slot but the voltage goes to the selected instrument. These
// differ when a file is open and the second counter-timer is selected.
void PlateauFrame::OnUseRecommended(wxCommandEvent&) {
  if (scan->running()) return Status(ct::kScanRunningText);
  const int slot = hooks.selectedDevice();
  const ct::PlateauResult& r = ShownResult(ShownSlot());
  if (!r.found) return Status("No plateau: there is no recommended voltage");
  wxLogTrace(kTraceMask, "plateau use: %d", r.recommended);
  const ct::HighVoltageSet set = hooks.useVoltage(r.recommended);
  const std::string instrument = "QTX Counter Timer " + std::string(kInstrumentNames[slot]);
  if (!set.saved) {
    return Status("High voltage of " + instrument + " kept: " + ct::SettingsFilePath(slot) +
                  " could not be written");
  }
  // A saved scan may be another tube's: the status names where the voltage came from.
  Status("High voltage of " + instrument + " set to " + std::to_string(r.recommended) + " V" +
         (showingFile ? " from " + openedName : std::string()));
}

// Everything is read into local variables first, so a cancelled dialog or an unreadable file
// leaves the window as it was.
void PlateauFrame::OnOpen(wxCommandEvent&) {
  if (scan->running()) return Status(ct::kScanRunningText);
  // The slope box as for a scan; the other boxes do not matter here.
  double maxSlope = 0;
  const std::string slopeText = slopeBox->GetValue().utf8_string();
  if (!ct::ReadPlateauNumber(slopeText, maxSlope) || maxSlope < 0) {
    return Status("Largest slope takes a number, not '" + slopeText + "'");
  }
  wxFileDialog dialog(this, "Open a plateau scan", wxEmptyString, wxEmptyString, "CSV files (*.csv)|*.csv",
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  const std::string path = dialog.GetPath().utf8_string();
  std::vector<ct::PlateauStep> steps;
  std::string error;
  if (!ct::ReadPlateauCsvFile(path, steps, error)) {
    ct::LogError(error);
    return Status(error);
  }
  // Set before the legend and the boxes are redrawn, as both ask it whose data to show. The scan's
  // own steps and results are kept aside until the next Start.
  showingFile = true;
  openedName = dialog.GetFilename().utf8_string();
  openedSteps = std::move(steps);
  openedResult = ct::AnalysePlateau(openedSteps, maxSlope);
  wxLogTrace(kTraceMask, "plateau opened: %s", dialog.GetPath());
  wxLogTrace(kTraceMask, "plateau result: %s", FromUtf8(ct::PlateauResultLine(0, openedResult)));
  ShowLegend(1);
  ShowSelected();
  Status("Showing " + openedName + ": " + std::to_string(openedSteps.size()) + " steps");
}

void PlateauFrame::OnSave(wxCommandEvent&) {
  const int slot = hooks.selectedDevice();
  wxFileDialog dialog(this, "Save the plateau scan", FromUtf8(ct::OutputFolder()), "plateau.csv", "CSV files (*.csv)|*.csv",
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return;
  // Opened steps are taken directly because ShownSteps gives them for slot 0 only and would be
  // empty with the second instrument selected. Saving is allowed during a scan and then writes the
  // steps completed so far.
  const std::string csv = ct::PlateauCsv(showingFile ? openedSteps : ShownSteps(slot));
  const std::string path = dialog.GetPath().utf8_string();
  if (ct::SaveWholeFile(path, csv)) {
    wxLogTrace(kTraceMask, "plateau saved: %s", dialog.GetPath());
  }
}
