/*
 * Fits a decay curve to the channels of a running reading, a sum of sweeps or a saved reading, and
 * draws counts, fit and residuals. A timer drives it: a tick shows the job the worker has
 * finished, takes in new channels and marks the fit stale if something changed. StartFit then
 * snapshots the channels and settings into a new job, unless one is still running. ShowFit keeps
 * the finished job in shown, which the plots, Copy and Save read, so they stay consistent with
 * each other while newer counts arrive.
 */
#include "DecayFitFrame.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>

#include "ControlSupport.h"
#include "FollowChoice.h"
#include "DataFolder.h"
#include "ProgramSupport.h"
#include "SavedReadingDialog.h"
#include "WholeFile.h"
#include "WindowFields.h"

using ct::kTraceMask;

namespace {

// Shared by the measured counts and their residuals, so that the two plots read as one set of
// data.
const wxColour kCountsColour(40, 70, 160);
const wxColour kFitColour(200, 30, 30);
const wxColour kBackgroundColour(20, 140, 40);

wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// A text box with its label in a two-column grid, named for the accessibility bus.
wxTextCtrl* AddBox(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label, const wxString& name,
                   long style = 0) {
  grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
  // The window name is the fixed key passed in, while the accessible name set below is the visible
  // label.
  wxTextCtrl* box = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(140, -1), style,
                                   wxDefaultValidator, name);
  ct::SetAccessibleName(box, label);
  grid->Add(box, 1, wxEXPAND);
  return box;
}

}  // namespace

// The order matters: the boxes must exist before RecallSettings fills them, and both the settings
// and the first look must be in place before StartFit builds its job. The timer starts last, so no
// tick meets a half-built window.
DecayFitFrame::DecayFitFrame(wxWindow* parent, Source source_, SumSource sumSource_)
    : wxFrame(parent, wxID_ANY, "Decay fit", wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              "DecayFitFrame"),
      source(std::move(source_)),
      sumSource(std::move(sumSource_)) {
  BuildLayout();
  RecallSettings();
  refitTimer.SetOwner(this);
  Bind(wxEVT_TIMER, &DecayFitFrame::OnRefitTimer, this);
  TakeLook(Look());
  StartFit();
  refitTimer.Start(kRefitMs, wxTIMER_CONTINUOUS);
}

DecayFitFrame::~DecayFitFrame() {
  // Stopped first, so that no further tick starts a fit or draws into plots that are losing their
  // layers.
  refitTimer.Stop();
  // A running fit is not waited for: its thread holds the counts it reads.
  // The layers are members: the plot windows must not draw them any more.
  if (countsWindow) countsWindow->DelAllLayers(false);
  if (residualWindow) residualWindow->DelAllLayers(false);
}

// Creates the controls, gives the plots their layers and binds the events. Nothing is fitted or
// drawn here; the plots get their data when ShowFit runs.
void DecayFitFrame::BuildLayout() {
  wxPanel* panel = new wxPanel(this, wxID_ANY);
  wxBoxSizer* top = new wxBoxSizer(wxHORIZONTAL);

  wxBoxSizer* left = new wxBoxSizer(wxVERTICAL);
  heading = new wxStaticText(panel, wxID_ANY, wxEmptyString);
  left->Add(heading, 0, wxALL, 5);

  wxFlexGridSizer* settings = new wxFlexGridSizer(2, 4, 8);
  firstBox = AddBox(panel, settings, "First channel", "first_channel");
  lastBox = AddBox(panel, settings, "Last channel", "last_channel");
  firstBox->SetHint("0");
  lastBox->SetHint("last");
  firstBox->SetToolTip("First channel of the fit range, counted from 0");
  lastBox->SetToolTip("Last channel of the fit range; empty: the last channel of the reading");
  fixedBox = new wxCheckBox(panel, wxID_ANY, "Fixed background");
  fixedBox->SetToolTip("Fix the background rate to the value below, from a separate background reading");
  settings->Add(fixedBox, 0, wxALIGN_CENTER_VERTICAL);
  // Fills the second cell of the row. Without it the next label would land beside the check box
  // and the labels and boxes after it would swap columns.
  settings->AddSpacer(0);
  backgroundBox = AddBox(panel, settings, "Fixed background rate (1/s)", "fixed_background");
  // Set before the text event is bound further down, so this default does not start a fit.
  backgroundBox->SetValue("0");
  backgroundBox->Enable(false);
  logBox = new wxCheckBox(panel, wxID_ANY, "Logarithmic count axis");
  settings->Add(logBox, 0, wxALIGN_CENTER_VERTICAL);
  settings->AddSpacer(0);
  settings->AddGrowableCol(1);
  left->Add(settings, 0, wxALL | wxEXPAND, 5);

  wxFlexGridSizer* table = new wxFlexGridSizer(2, 4, 8);
  // The table of an empty result supplies the labels and keys. ShowFit later matches values to
  // these boxes by position, so the rows must keep the same order whatever the result.
  for (const ct::StatisticsRow& row : ct::DecayFitTable(ct::DecayFitResult())) {
    valueBoxes.push_back(AddBox(panel, table, FromUtf8(row.label), FromUtf8(row.key), wxTE_READONLY));
  }
  // One remembered text per box, starting empty; ShowFit compares against it to leave unchanged
  // boxes alone.
  shownValues.assign(valueBoxes.size(), std::string());
  // Not a row of the table: the fit's numbers, its copy and `ct_probe fit`'s
  // lines stay as they were; this says which model they come from.
  intervalBox = AddBox(panel, table, "Half-life, 68 % interval (s)", "half_life_interval", wxTE_READONLY);
  intervalBox->SetToolTip("Where the likelihood has fallen by one unit of deviance: lopsided where counts are few "
                          "(ct_probe fit: half_life_lower, half_life_upper)");
  deadTimeBox = AddBox(panel, table, "Dead time (s)", "dead_time", wxTE_READONLY);
  deadTimeBox->SetToolTip("The counter-timer's dead time, inside the fitted model (set in the Series window)");
  table->AddGrowableCol(1);
  left->Add(table, 0, wxALL | wxEXPAND, 5);
  // The label is empty at this point, so it is given a width; sized from its text it would reserve
  // no room for the messages that follow.
  status = new wxStaticText(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
  ct::SetAccessibleName(status, "Fit status");
  left->Add(status, 0, wxALL | wxEXPAND, 5);

  wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
  wxButton* copy = new wxButton(panel, wxID_ANY, "Copy");
  copy->SetToolTip("Copy the results as tab-separated text");
  wxButton* save = new wxButton(panel, wxID_ANY, "Save...");
  save->SetToolTip("Save the results and the channels of the fit as a CSV file");
  buttons->Add(copy, 0, wxRIGHT, 5);
  buttons->Add(save, 0);
  left->Add(buttons, 0, wxALL, 5);
  copy->Bind(wxEVT_BUTTON, &DecayFitFrame::OnCopy, this);
  save->Bind(wxEVT_BUTTON, &DecayFitFrame::OnSave, this);
  wxBoxSizer* which = new wxBoxSizer(wxHORIZONTAL);
  wxButton* open = new wxButton(panel, wxID_ANY, "Open...");
  open->SetToolTip("Fit a saved reading of an output file instead of the running one");
  followButton = new wxButton(panel, wxID_ANY, "Follow the running reading");
  // Enabled by ShowWhich while a saved reading is open; a running reading is already being
  // followed.
  followButton->Enable(false);
  which->Add(open, 0, wxRIGHT, 5);
  which->Add(followButton, 0);
  left->Add(which, 0, wxALL, 5);
  wxChoice* followChoice = AddFollowChoice(panel, left);
  followChoice->Bind(wxEVT_CHOICE, &DecayFitFrame::OnFollowChoice, this);
  open->Bind(wxEVT_BUTTON, &DecayFitFrame::OnOpen, this);
  followButton->Bind(wxEVT_BUTTON, &DecayFitFrame::OnFollow, this);
  top->Add(left, 0, wxALL, 5);

  wxBoxSizer* right = new wxBoxSizer(wxVERTICAL);
  countsWindow = new mpWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(600, 330));
  countsWindow->SetMargins(10, 10, 50, 80);
  countsWindow->EnableDoubleBuffer(true);
  residualWindow = new mpWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(600, 160));
  // The same margins as the counts plot. With equal widths and the same time range, a residual
  // stands directly below its channel.
  residualWindow->SetMargins(10, 10, 50, 80);
  residualWindow->EnableDoubleBuffer(true);
  for (mpScale* scale : std::initializer_list<mpScale*>{&countsX, &countsY, &residualX, &residualY}) {
    scale->SetDrawOutsideMargins(false);
  }
  measured.SetPen(wxPen(kCountsColour));
  measured.SetDrawOutsideMargins(false);
  fittedLine.SetPen(wxPen(kFitColour, 2));
  backgroundLine.SetPen(wxPen(kBackgroundColour, 2, wxPENSTYLE_SHORT_DASH));
  residualPoints.SetPen(wxPen(kCountsColour, 2));
  residualPoints.SetDrawOutsideMargins(false);
  zeroLine.SetPen(wxPen(wxColour(120, 120, 120)));
  // Joins the points into a line; without continuity the curves and the zero line would be drawn
  // as separate dots.
  for (mpFXYVector* line : {&fittedLine, &backgroundLine, &zeroLine}) line->SetContinuity(true);
  for (mpFXYVector* line : {&fittedLine, &backgroundLine, &zeroLine}) {
    line->SetDrawOutsideMargins(false);
  }
  // The entries copy the pens of the layers, so this has to come after the SetPen calls above.
  legend.SetEntries({{FromUtf8("Counts \u00b1 \u221ac"), measured.GetPen(), wxNullBrush},
                     {"Fit", fittedLine.GetPen(), wxNullBrush},
                     {"Background", backgroundLine.GetPen(), wxNullBrush}});
  // Counts start at 0 (the residuals keep their symmetric axis); the legend
  // goes where it hides the fewest counts.
  legend.SetCorner(mpALIGN_LEAST_COVERED);
  countsWindow->SetYFromZero(true);
  // Layers are drawn in the order they are added: the curves go over the counts and their error
  // bars, and the legend over both. The false holds back a redraw for each layer, and the window
  // does not own them since they are members.
  for (mpLayer* layer : std::initializer_list<mpLayer*>{&countsX, &countsY, &measured, &fittedLine,
                                                        &backgroundLine, &legend}) {
    countsWindow->AddLayer(layer, false);
  }
  for (mpLayer* layer : std::initializer_list<mpLayer*>{&residualX, &residualY, &zeroLine, &residualPoints}) {
    residualWindow->AddLayer(layer, false);
  }
  right->Add(countsWindow, 2, wxALL | wxEXPAND, 5);
  right->Add(residualWindow, 1, wxALL | wxEXPAND, 5);
  top->Add(right, 1, wxALL | wxEXPAND, 5);

  panel->SetSizer(top);
  top->SetSizeHints(this);
  ct::SetAccessibleName(countsWindow, "Counts and fit");
  ct::SetAccessibleName(residualWindow, "Residuals");

  // Typing refits at once if the worker is free; otherwise the edit stays marked stale and a later
  // tick picks it up.
  for (wxTextCtrl* box : {firstBox, lastBox, backgroundBox}) {
    box->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnSettingsChanged(); });
  }
  fixedBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    backgroundBox->Enable(fixedBox->GetValue());
    OnSettingsChanged();
  });
  // Changes the drawing alone: the plots are redrawn from the job already shown, without a new
  // fit.
  logBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    countsWindow->SetLogY(logBox->GetValue());
    wxLogTrace(kTraceMask, "decay count axis: %s", logBox->GetValue() ? "logarithmic" : "linear");
    ShowPlots();
  });
  copy->SetFocus();
}

// The finished job is taken before StartFit is called, so the worker is free again and the next
// fit can begin in this same tick instead of the following one.
void DecayFitFrame::OnRefitTimer(wxTimerEvent&) {
  if (std::optional<ct::DecayFitJob> done = worker.TakeFinished()) ShowFit(std::move(*done));
  // A long reading is taken in over several looks, so that no tick waits for
  // a copy of all its channels at once.
  if (TakeLook(Look())) stale = true;
  // The title of a sum carries a note that can change while it is followed; the other titles
  // change through ShowWhich.
  if (reading.followsSum()) ShowTitle();
  StartFit();
}

// Returns whether a new fit is needed: channels changed, or the dead time did. Both are worked out
// before the return, so a change in counts cannot keep a new dead time from being stored.
bool DecayFitFrame::TakeLook(const ct::StatisticsSource& now) {
  const bool counts = followed.Take(now, kTakePerLook);
  const bool model = now.deadTime != deadTime;
  deadTime = now.deadTime;
  return counts || model;
}

ct::StatisticsSource DecayFitFrame::Look() {
  // A sum's channels hold many sweeps' counts: no counter's dead time fits
  // them, and its source carries none.
  if (reading.followsSum()) return summed.Look(sumSource());
  return reading.Look(source());
}

// Entry 1 of the choice is the sum of sweeps; any other selection follows the single reading.
void DecayFitFrame::OnFollowChoice(wxCommandEvent& event) {
  reading.FollowSum(event.GetSelection() == 1);
  ShowWhich();
}

// Skips an unchanged title, since ticks call this repeatedly while a sum is followed. With always
// set, the title is set and traced even if the text is the same, which marks a change of source in
// the trace.
void DecayFitFrame::ShowTitle(bool always) {
  const wxString title = wxString::FromUTF8(reading.Title("Decay fit", summed.note()).c_str());
  if (title == shownTitle && !always) return;
  shownTitle = title;
  SetTitle(title);
  wxLogTrace(kTraceMask, "decay title: %s", title);
}

void DecayFitFrame::OnOpen(wxCommandEvent&) {
  ct::SavedReading chosen;
  // A cancelled dialog leaves the current source and its fit as they are.
  if (!ChooseSavedReading(this, chosen)) return;
  reading.Open(std::move(chosen));
  ShowWhich();
}

void DecayFitFrame::OnFollow(wxCommandEvent&) {
  reading.Follow();
  ShowWhich();
}

// Common end of the source changes. The new source must be chosen in reading before this is
// called, because the button, the look and the title all depend on it. TakeLook's answer is not
// needed: OnSettingsChanged asks for a fit in any case.
void DecayFitFrame::ShowWhich() {
  followButton->Enable(reading.saved());
  // The counts start over; a fit still running of the others is shown and
  // then replaced by the next one, which StartFit begins once it is taken.
  TakeLook(Look());
  ShowTitle(true);
  OnSettingsChanged();
}

void DecayFitFrame::OnSettingsChanged() {
  stale = true;
  StartFit();
}

// Puts back the fields kept by StartFit; a key that is absent leaves the default of the layout.
// ChangeValue sends no text event, so filling three boxes does not start three fits.
void DecayFitFrame::RecallSettings() {
  const ct::WindowFields fields = ct::ReadWindowFields(ct::WindowFieldsPath());
  const auto recall = [&fields](wxTextCtrl* box, const char* key) {
    const auto found = fields.find(key);
    if (found != fields.end()) box->ChangeValue(FromUtf8(found->second));
  };
  recall(firstBox, "fit.first");
  recall(lastBox, "fit.last");
  recall(backgroundBox, "fit.background");
  const auto fixed = fields.find("fit.fixed");
  if (fixed != fields.end() && fixed->second == "1") {
    fixedBox->SetValue(true);
    // SetValue on a check box sends no event, so the handler that enables this box does not run
    // and it is done here.
    backgroundBox->Enable(true);
  }
}

// Starts at most one fit at a time. While one runs, stale stays set, so any number of edits and
// new channels in the meantime lead to a single further fit with the latest state.
void DecayFitFrame::StartFit() {
  if (!stale || worker.Running()) return;
  // Cleared before the inputs are read; whatever changes after this point sets it again and gets
  // its own fit.
  stale = false;
  ct::DecayFitSettings settings;
  settings.first = firstBox->GetValue().utf8_string();
  settings.last = lastBox->GetValue().utf8_string();
  settings.backgroundFixed = fixedBox->GetValue();
  settings.background = backgroundBox->GetValue().utf8_string();
  settings.deadTime = deadTime;
  ct::DecayFitOptions options;
  std::string error;
  ct::DecayFitJob job;
  // Counts, width and slot are taken together and travel with the job, so the heading and plots
  // describe the fitted reading even if another has been chosen since.
  job.counts = followed.Snapshot();
  job.widthSeconds = followed.widthSeconds();
  job.slot = followed.slot();
  const bool usable = ct::MakeFitOptions(settings, job.widthSeconds, options, error);
  if (usable) {
    // A range that fits is kept for the next run of the program.
    const ct::WindowFields fields = {{"fit.first", settings.first},
                                     {"fit.last", settings.last},
                                     {"fit.fixed", settings.backgroundFixed ? "1" : "0"},
                                     {"fit.background", settings.background}};
    // Refits caused by new counts usually have the same settings; the comparison spares writing
    // the file for them.
    if (fields != remembered) {
      remembered = fields;
      ct::RememberWindowFields(ct::WindowFieldsPath(), fields);
    }
  }
  // Unusable settings never reach the worker. A failed result is shown directly, with a plot made
  // from the counts, so the reading stays visible. The specific message is set after ShowFit,
  // which would otherwise replace it with its general failure text.
  if (!usable) {
    job.result.failure = ct::DecayFitFailure::BadOptions;
    job.result.deadTime = deadTime;
    job.plot = ct::MakeDecayPlot(job.counts.pieces, job.result, job.widthSeconds);
    shownStatus.clear();  // shown again below with the message
    ShowFit(std::move(job));
    status->SetLabel(FromUtf8(error));
    wxLogTrace(kTraceMask, "decay fit: %s", FromUtf8(error));
    return;
  }
  job.options = options;
  worker.Start(std::move(job));
}

// Takes over the job and refreshes the texts that differ from those on screen, then redraws both
// plots.
void DecayFitFrame::ShowFit(ct::DecayFitJob job) {
  shown = std::move(job);
  const ct::DecayFitJob& fitted = shown;
  const wxString title = wxString::Format("QTX Counter Timer %s, channels of %s s",
                                          fitted.slot == 1 ? "Two" : "One",
                                          FromUtf8(ct::FormatReal(fitted.widthSeconds)));
  if (heading->GetLabel() != title) {
    heading->SetLabel(title);
    wxLogTrace(kTraceMask, "decay heading: %s", title);
  }
  // On screen rounded to what the uncertainty allows; traced in full.
  const std::vector<ct::StatisticsRow> rows = ct::DecayFitTable(fitted.result);
  const std::vector<ct::StatisticsRow> display = ct::DecayFitDisplayTable(fitted.result);
  // The bound is that of rows, but display is read at the same index, so the two tables must have
  // the same rows in the same order.
  for (std::size_t k = 0; k < rows.size() && k < valueBoxes.size(); ++k) {
    // Either text: the rounding follows the uncertainty, which other rows carry.
    const std::string both = rows[k].value + '\n' + display[k].value;
    if (both == shownValues[k]) continue;
    shownValues[k] = both;
    ct::SetProgramText(valueBoxes[k], FromUtf8(display[k].value));
    wxLogTrace(kTraceMask, "decay %s: %s", rows[k].key.c_str(), rows[k].value.c_str());
  }
  // Rounded as the half-life is; traced in full.
  const wxString intervalText = FromUtf8(ct::HalfLifeIntervalText(fitted.result, true));
  if (intervalBox->GetValue() != intervalText) {
    ct::SetProgramText(intervalBox, intervalText);
    wxLogTrace(kTraceMask, "decay half_life_interval: %s", ct::HalfLifeIntervalText(fitted.result, false).c_str());
  }
  // The dead time used in this fit, not the member deadTime, which may have moved on while the
  // worker ran.
  const wxString deadTimeText = FromUtf8(ct::FormatReal(fitted.result.deadTime));
  if (deadTimeBox->GetValue() != deadTimeText) {
    ct::SetProgramText(deadTimeBox, deadTimeText);
    wxLogTrace(kTraceMask, "decay dead_time: %s", deadTimeText);
  }
  std::string text = fitted.result.ok() ? "Fitted " + std::to_string(fitted.result.channels) + " of " +
                                              std::to_string(fitted.counts.size) + " channels."
                                        : "No fit: " + ct::FailureText(fitted.result.failure) + ".";
  if (fitted.result.ok() && fitted.result.backgroundAtBound) {
    // Replaces the full stop to continue the sentence: "Fitted 40 of 50 channels." becomes "Fitted
    // 40 of 50 channels;" followed by the note on the background and a new full stop.
    text.back() = ';';
    text += " " + ct::BackgroundAtBoundText(fitted.result) + ".";
  }
  if (text != shownStatus) {
    shownStatus = text;
    status->SetLabel(FromUtf8(text));
    wxLogTrace(kTraceMask, "decay fit: %s", text.c_str());
  }
  ShowPlots();
}

// Draws from shown alone, so it can be called at any time, also before a curve exists: the counts
// appear and the two curves are hidden.
void DecayFitFrame::ShowPlots() {
  const ct::DecayPlot& plot = shown.plot;
  measured.SetData(plot.times, plot.counts, plot.sigmas, plot.sigmas);
  fittedLine.SetData(plot.curveTimes, plot.curve);
  backgroundLine.SetData(plot.curveTimes, plot.background);
  // The residual points are drawn with error bars of zero length.
  const std::vector<double> none(plot.residuals.size(), 0.0);
  residualPoints.SetData(plot.residualTimes, plot.residuals, none, none);
  // The plots show the whole reading; the curves lie inside its counts.
  fittedLine.SetVisible(!plot.curve.empty());
  backgroundLine.SetVisible(!plot.curve.empty());
  // One width past the last time, so the last channel fits: a last time of 9 s with 1 s channels
  // gives 10 s. An empty reading gets an axis of 1 s.
  const double end = plot.times.empty() ? 1.0 : plot.times.back() + shown.widthSeconds;
  double top = 1.0;
  // The axis must hold the error bars too: 100 counts with a sigma of 10 reach 110, and the 5 %
  // added below makes it 115.5.
  for (std::size_t i = 0; i < plot.counts.size(); ++i) top = std::max(top, plot.counts[i] + plot.sigmas[i]);
  double least = top;
  // Zeros are passed over because a logarithm has no place for them. Counts of 0, 1 and 4 give 1,
  // so the logarithmic axis starts at 0.5.
  for (double c : plot.counts) least = c > 0 ? std::min(least, c) : least;
  // Counts start at 0 on a linear axis; a logarithmic one starts below the
  // least count that is not 0, so that a channel of 1 count still shows.
  countsWindow->SetLogY(logBox->GetValue(), std::max(0.1, least / 2));
  countsWindow->Fit(0, end, logBox->GetValue() ? std::max(0.1, least / 2) : 0.0, top * 1.05);
  // The axis spans at least -3 to 3, so small scatter is not blown up; a residual of -4 widens it
  // to 4.4 on both sides.
  double spread = 3.0;
  for (double r : plot.residuals) spread = std::max(spread, std::fabs(r) * 1.1);
  zeroLine.SetData({0, end}, {0, 0});
  residualWindow->Fit(0, end, -spread, spread);
}

void DecayFitFrame::OnCopy(wxCommandEvent&) {
  // Copies the values in full, not rounded as in the boxes.
  const std::vector<ct::StatisticsRow> rows = ct::DecayFitTable(shown.result);
  if (wxTheClipboard->Open()) {
    // The clipboard takes ownership of the data object, so it is not deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(FromUtf8(ct::TabSeparatedText(rows))));
    wxTheClipboard->Close();
    wxLogTrace(kTraceMask, "decay copied: %d rows", static_cast<int>(rows.size()));
  }
}

void DecayFitFrame::OnSave(wxCommandEvent&) {
  wxFileDialog dialog(this, "Save the decay fit", FromUtf8(ct::OutputFolder()), "decay fit.csv", "CSV files (*.csv)|*.csv",
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return;
  // Read after the dialog has closed, since ticks go on behind it and may have put a newer fit in
  // shown. Counts and result come from the same job and so belong together. ToVector joins the
  // pieces into the one contiguous array that the CSV call takes.
  const std::vector<uint32_t> counts = shown.counts.ToVector();
  const std::string csv = ct::DecayFitCsv(shown.result, counts.data(), counts.size());
  const std::string path = dialog.GetPath().utf8_string();
  if (ct::SaveWholeFile(path, csv)) {
    wxLogTrace(kTraceMask, "decay saved: %s", dialog.GetPath());
  }
}
