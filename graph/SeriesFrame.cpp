/*
 * Runs a window that measures a series point by point with a counter-timer and shows the rows, a
 * rate plot and the fit. OnCount checks the input and starts a count, OnPollTimer drives it until
 * it ends, and Finished turns a completed one into a point of the model. The model owns the
 * points, the fit and the file; ShowSeries redraws the window from it after a change. Label and
 * slot are stored when a count starts, so editing the controls meanwhile does not alter the point.
 * Counting, deleting and starting a new series are refused while a count runs.
 */
#include "SeriesFrame.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dataview.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ControlSupport.h"
#include "DeadTimes.h"
#include "NumberText.h"
#include "ProgramSupport.h"
#include "Rounding.h"
#include "StatusTexts.h"

using ct::kTraceMask;

namespace {

const char* const kInstrumentNames[ct::kMaxDevices] = {"One", "Two"};
const wxColour kPointColour(30, 90, 200);
const wxColour kCurveColour(60, 180, 80);

wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// Six significant digits: 0.0002 stays "0.0002" and 1234567 becomes "1.23457e+06". OnSetDeadTime
// passes its number through here too, so a typed dead time is kept to six digits at most.
std::string Real(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

SeriesFrame::SeriesFrame(wxWindow* parent, ct::DeviceLink& link, Hooks hooks_)
    : wxFrame(parent, wxID_ANY, "Series", wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE, "SeriesFrame"),
      hooks(std::move(hooks_)),
      count(std::make_shared<ct::SeriesCount>(link)) {
  // Set before a first point can be added, so that the series has a logbook to go into when it
  // ends.
  model.KeepLogbook("ct_graph");
  BuildLayout();
  pollTimer.SetOwner(this);
  Bind(wxEVT_TIMER, &SeriesFrame::OnPollTimer, this);
  // Closing the window ends its count; the series is in its file already.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    StopCount();
    // Without Skip the default close handling, which destroys the frame, would not run.
    event.Skip();
  });
  // These three need the controls from BuildLayout. ShowDeadTime can also change the model: it
  // hands over the kept dead time when the model holds another.
  ShowExperiment();
  ShowSeries();
  ShowDeadTime();
}

SeriesFrame::~SeriesFrame() {
  pollTimer.Stop();
  // Without Finished: the window's controls are on their way out.
  count->Stop();
  // The layers are members of this frame and are gone before the base class destroys the plot
  // window, so the plot must let go of them now. The false keeps it from deleting objects it does
  // not own.
  if (plotWindow) plotWindow->DelAllLayers(false);
}

// The order in which controls are created is also their tab order, so moving a block changes how
// the keyboard walks through the window.
void SeriesFrame::BuildLayout() {
  panel = new wxPanel(this, wxID_ANY);
  wxBoxSizer* top = new wxBoxSizer(wxHORIZONTAL);
  wxBoxSizer* left = new wxBoxSizer(wxVERTICAL);

  wxFlexGridSizer* form = new wxFlexGridSizer(2, 4, 8);
  // The grid fills two cells to a row, so a label must be followed at once by its control or the
  // later rows shift.
  auto label = [&](const wxString& text) {
    wxStaticText* l = new wxStaticText(panel, wxID_ANY, text);
    form->Add(l, 0, wxALIGN_CENTER_VERTICAL);
    return l;
  };
  auto box = [&](const wxString& name, const wxString& value) {
    wxTextCtrl* b = new wxTextCtrl(panel, wxID_ANY, value, wxDefaultPosition, wxSize(110, -1));
    ct::SetAccessibleName(b, name);
    form->Add(b, 1, wxEXPAND);
    return b;
  };
  label("Experiment");
  experimentChoice = new wxChoice(panel, wxID_ANY);
  // A position in the list is the enum's value: OnExperiment casts the selection straight back.
  // The names must stay in the enum's order, unsorted.
  for (int k = 0; k < ct::kSeriesExperiments; ++k) {
    experimentChoice->Append(ct::SeriesExperimentName(static_cast<ct::SeriesExperiment>(k)));
  }
  experimentChoice->SetSelection(0);
  ct::SetAccessibleName(experimentChoice, "Experiment");
  form->Add(experimentChoice, 1, wxEXPAND);
  sourcesLabel = label("Sources in place");
  sourcesChoice = new wxChoice(panel, wxID_ANY);
  // Here too the position is the value: it goes to SeriesPointLabel as the source choice.
  for (int k = 0; k < ct::kDeadTimeSourceChoices; ++k) sourcesChoice->Append(ct::DeadTimeSourceName(k));
  sourcesChoice->SetSelection(0);
  ct::SetAccessibleName(sourcesChoice, "Sources in place");
  form->Add(sourcesChoice, 1, wxEXPAND);
  valueLabel = label("Thickness");
  valueBox = box("Value", "");
  unitLabel = label("Unit");
  unitBox = box("Unit", "mm");
  label("Seconds");
  secondsBox = box("Seconds", "60");
  form->AddGrowableCol(1);
  left->Add(form, 0, wxALL | wxEXPAND, 5);

  exponentFreeBox = new wxCheckBox(panel, wxID_ANY, "Fit the exponent too (a check of the inverse square law)");
  left->Add(exponentFreeBox, 0, wxLEFT | wxRIGHT, 5);

  wxBoxSizer* run = new wxBoxSizer(wxHORIZONTAL);
  countButton = new wxButton(panel, wxID_ANY, "Count");
  countButton->SetToolTip("Count this point on the selected counter-timer at its current settings");
  wxButton* stop = new wxButton(panel, wxID_ANY, "Stop");
  stop->SetToolTip("Stop counting; the point is not added");
  run->Add(countButton, 0, wxRIGHT, 5);
  run->Add(stop, 0);
  left->Add(run, 0, wxALL, 5);

  rows = new wxDataViewListCtrl(panel, wxID_ANY, wxDefaultPosition, wxSize(420, 180),
                                wxDV_SINGLE | wxDV_ROW_LINES);
  for (const char* title : {"Value", "Counts", "Seconds", "Rate (1/s)", "\u03c3 (1/s)"}) {
    // The first letter picks the width: 100 for Value, 90 for Rate, 76 for the others. The columns
    // stand in the order in which ShowSeries pushes its cells.
    rows->AppendTextColumn(wxString::FromUTF8(title), wxDATAVIEW_CELL_INERT, title[0] == 'V' ? 100 : title[0] == 'R' ? 90 : 76);
  }
  ct::SetAccessibleName(rows, "Points");
  left->Add(rows, 1, wxALL | wxEXPAND, 5);

  wxBoxSizer* after = new wxBoxSizer(wxHORIZONTAL);
  wxButton* remove = new wxButton(panel, wxID_ANY, "Delete row");
  remove->SetToolTip("Delete the selected point from the series; count it again if you like");
  wxButton* fresh = new wxButton(panel, wxID_ANY, "New series");
  fresh->SetToolTip("Begin a new series with a file of its own");
  after->Add(remove, 0, wxRIGHT, 5);
  after->Add(fresh, 0);
  left->Add(after, 0, wxALL, 5);

  left->Add(new wxStaticText(panel, wxID_ANY, "Fit"), 0, wxLEFT | wxRIGHT | wxTOP, 5);
  fitBox = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(420, 120),
                          wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
  ct::SetAccessibleName(fitBox, "Fit");
  left->Add(fitBox, 0, wxALL | wxEXPAND, 5);
  fileBox = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
  ct::SetAccessibleName(fileBox, "Series file");
  left->Add(fileBox, 0, wxALL | wxEXPAND, 5);

  // The instrument's dead time, which the rates elsewhere are corrected for.
  deadTimeLabel = new wxStaticText(panel, wxID_ANY, "Dead time (\u00b5s)");
  left->Add(deadTimeLabel, 0, wxLEFT | wxRIGHT | wxTOP, 5);
  wxBoxSizer* dead = new wxBoxSizer(wxHORIZONTAL);
  // Without wxTE_PROCESS_ENTER the box would send no wxEVT_TEXT_ENTER, and Enter would not set the
  // dead time.
  deadTimeBox = new wxTextCtrl(panel, wxID_ANY, "0", wxDefaultPosition, wxSize(90, -1), wxTE_PROCESS_ENTER);
  ct::SetAccessibleName(deadTimeBox, "Dead time");
  dead->Add(deadTimeBox, 0, wxRIGHT, 5);
  wxButton* setDeadTime = new wxButton(panel, wxID_ANY, "Set dead time");
  setDeadTime->SetToolTip("Keep the typed dead time for this counter-timer");
  dead->Add(setDeadTime, 0, wxRIGHT, 5);
  useDeadTimeButton = new wxButton(panel, wxID_ANY, "Use this dead time");
  useDeadTimeButton->SetToolTip("Keep the fitted dead time for this counter-timer");
  dead->Add(useDeadTimeButton, 0);
  left->Add(dead, 0, wxALL, 5);
  setDeadTime->Bind(wxEVT_BUTTON, &SeriesFrame::OnSetDeadTime, this);
  deadTimeBox->Bind(wxEVT_TEXT_ENTER, &SeriesFrame::OnSetDeadTime, this);
  useDeadTimeButton->Bind(wxEVT_BUTTON, &SeriesFrame::OnUseDeadTime, this);
  top->Add(left, 0, wxALL | wxEXPAND, 5);

  experimentChoice->Bind(wxEVT_CHOICE, &SeriesFrame::OnExperiment, this);
  countButton->Bind(wxEVT_BUTTON, &SeriesFrame::OnCount, this);
  stop->Bind(wxEVT_BUTTON, &SeriesFrame::OnStop, this);
  remove->Bind(wxEVT_BUTTON, &SeriesFrame::OnDelete, this);
  fresh->Bind(wxEVT_BUTTON, &SeriesFrame::OnNewSeries, this);
  exponentFreeBox->Bind(wxEVT_CHECKBOX, &SeriesFrame::OnExponentFree, this);
  sourcesChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    wxLogTrace(kTraceMask, "series sources: %s", ct::DeadTimeSourceName(sourcesChoice->GetSelection()));
  });

  plotWindow = new mpWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(560, 420));
  plotWindow->SetMargins(10, 10, 50, 80);
  plotWindow->EnableDoubleBuffer(true);
  axisX.SetDrawOutsideMargins(false);
  axisY.SetDrawOutsideMargins(false);
  bars.SetPen(wxPen(kPointColour, 1));
  bars.SetDrawOutsideMargins(false);
  curve.SetContinuity(true);
  curve.SetPen(wxPen(kCurveColour, 2));
  curve.SetDrawOutsideMargins(false);
  plotWindow->SetYFromZero(true);
  // The plot gets pointers to member objects, which is why the destructor takes them out again.
  // The false puts off a redraw for each layer.
  plotWindow->AddLayer(&axisX, false);
  plotWindow->AddLayer(&axisY, false);
  plotWindow->AddLayer(&curve, false);
  plotWindow->AddLayer(&bars, false);
  ct::SetAccessibleName(plotWindow, "Count rate against the value");
  top->Add(plotWindow, 1, wxALL | wxEXPAND, 5);

  panel->SetSizer(top);
  CreateStatusBar(1);
  // All fields are still visible here, as ShowExperiment has not run yet, so the smallest size has
  // room for any experiment's set of them. The status bar must exist already to be counted in.
  top->SetSizeHints(this);
  countButton->SetFocus();
}

// Takes UTF-8 and returns nothing, so that a handler can refuse and leave in one statement,
// "return Status(...)". The same text goes to the trace.
void SeriesFrame::Status(const std::string& text) {
  SetStatusText(FromUtf8(text), 0);
  wxLogTrace(kTraceMask, "series status: %s", FromUtf8(text));
}

// While the series is empty the slot follows the main window's selection, or is 0 without that
// hook. Counting and the dead-time controls both go by this slot.
int SeriesFrame::CountingSlot() const {
  // A series stays on the instrument of its first point.
  if (!model.points().empty()) return model.slot();
  return hooks.selectedDevice ? hooks.selectedDevice() : 0;
}

void SeriesFrame::OnExperiment(wxCommandEvent&) {
  const auto wanted = static_cast<ct::SeriesExperiment>(experimentChoice->GetSelection());
  // The model refuses another experiment once it has points. The choice control shows the new one
  // by then, so it is put back; SetSelection sends no event and does not lead here again.
  if (!model.SetExperiment(wanted)) {
    experimentChoice->SetSelection(static_cast<int>(model.experiment()));
    return Status("This series is a " + std::string(ct::SeriesExperimentName(model.experiment())) +
                  " series; press New series for another experiment");
  }
  wxLogTrace(kTraceMask, "series experiment: %s", ct::SeriesExperimentName(wanted));
  // A starting unit that the user can overwrite. A dead-time series leaves the box as it was,
  // since it is hidden then.
  if (wanted == ct::SeriesExperiment::Absorption) unitBox->ChangeValue("mm");
  if (wanted == ct::SeriesExperiment::Distance) unitBox->ChangeValue("cm");
  if (wanted == ct::SeriesExperiment::Free) unitBox->ChangeValue("");
  ShowExperiment();
  ShowSeries();
}

void SeriesFrame::ShowExperiment() {
  const ct::SeriesExperiment e = model.experiment();
  // A dead-time point is named by the sources in place, the others by a number and a unit, so one
  // pair of fields replaces the other.
  const bool deadTime = e == ct::SeriesExperiment::DeadTime;
  sourcesLabel->Show(deadTime);
  sourcesChoice->Show(deadTime);
  valueLabel->Show(!deadTime);
  valueBox->Show(!deadTime);
  unitLabel->Show(!deadTime);
  unitBox->Show(!deadTime);
  valueLabel->SetLabel(e == ct::SeriesExperiment::Absorption ? "Thickness"
                       : e == ct::SeriesExperiment::Distance ? "Distance"
                                                              : "Value");
  exponentFreeBox->Show(e == ct::SeriesExperiment::Distance);
  // The panel's sizer, not the frame's: the frame keeps its size.
  panel->Layout();
}

// Everything that can be refused is checked before Begin, so a typing mistake never starts an
// instrument. Nothing is stored for the point until Begin has succeeded.
void SeriesFrame::OnCount(wxCommandEvent&) {
  if (count->running()) return Status(ct::kSeriesCountingText);
  const std::string busy = hooks.busyReason ? hooks.busyReason() : std::string();
  if (!busy.empty()) return Status(busy);
  std::string label, error;
  if (!ct::SeriesPointLabel(model.experiment(), sourcesChoice->GetSelection(), valueBox->GetValue().utf8_string(),
                            unitBox->GetValue().utf8_string(), label, error)) {
    return Status(error);
  }
  const std::string secondsText = secondsBox->GetValue().utf8_string();
  double seconds = 0;
  // Zero ticks means the length cannot be counted. The lower limit is one tick at 5000 a second: 1
  // / 5000 = 0.0002 s.
  if (!ct::ParseReal(secondsText, seconds) || ct::SeriesCountTicks(seconds) == 0) {
    return Status("Seconds takes a number from 0.0002 to 86400, not '" + secondsText + "'");
  }
  const int slot = CountingSlot();
  // Refused before Begin: its R would go to the attached ones at once.
  if (slot >= count->attached()) {
    return Status("Counter-timer " + std::string(kInstrumentNames[slot]) + " is not attached");
  }
  if (!count->Begin(seconds, error)) return Status("The point was not counted: " + error);
  // Kept for Finished, because the boxes and the main window's selection may change while the
  // count runs.
  countingLabel = label;
  countingSlot = slot;
  wxLogTrace(kTraceMask, "series count: device=%d label=%s seconds=%s", slot + 1, FromUtf8(label),
             FromUtf8(Real(count->seconds())));
  Status("Counting " + label + " for " + Real(count->seconds()) + " s on QTX Counter Timer " +
         kInstrumentNames[slot]);
  // The count can be over as soon as Begin returns. OnPollTimer does nothing for a count that is
  // not running, so Finished must then be called from here.
  if (count->running()) {
    pollTimer.Start(kPollMs, wxTIMER_CONTINUOUS);
  } else {
    Finished();
  }
}

void SeriesFrame::OnStop(wxCommandEvent&) { StopCount(); }

// Serves the Stop button, the closing window and outside callers. With no count running it does
// nothing, so Finished is not run for a count that has already been dealt with.
void SeriesFrame::StopCount() {
  if (!count->running()) return;
  count->Stop();
  Finished();
}

void SeriesFrame::OnPollTimer(wxTimerEvent&) {
  // A timer event can still be queued when the count ends; it must not lead to Finished a second
  // time.
  if (!count->running()) return;
  // A full reply means more are waiting: fetch them now, not 10 ms on.
  bool going = count->Poll();
  // At most 16 further polls in one tick, 17 with the first, so that a steady stream of replies
  // cannot keep the window from handling its other events.
  for (int more = 0; going && count->moreWaiting() && more < 16; ++more) going = count->Poll();
  if (!going) Finished();
}

// Call once per count, after it has ended: OnCount, StopCount and OnPollTimer each lead here. The
// way it ended decides whether there is a point; only a completed count adds one.
void SeriesFrame::Finished() {
  pollTimer.Stop();
  switch (count->end()) {
    case ct::SeriesCountEnd::Completed: {
      ct::SeriesPoint point;
      point.label = countingLabel;
      point.counts = count->counts(countingSlot);
      point.seconds = count->seconds();
      // The point stays in the model even when its file cannot be written, so the row appears
      // either way and only the status differs.
      const bool saved = model.Add(countingSlot, point);
      // The spread of n counts is taken as √n: 400 counts in 10 s give a rate of 40 and a σ of 20
      // / 10 = 2 per second. ShowSeries computes both in the same way.
      const double rate = static_cast<double>(point.counts) / point.seconds;
      const double sd = std::sqrt(static_cast<double>(point.counts)) / point.seconds;
      wxLogTrace(kTraceMask, "series row: device=%d label=%s counts=%llu seconds=%s rate=%s rate_sd=%s",
                 countingSlot + 1, FromUtf8(point.label), static_cast<unsigned long long>(point.counts),
                 FromUtf8(Real(point.seconds)), FromUtf8(Real(rate)), FromUtf8(Real(sd)));
      ShowSeries();
      Status(saved ? "Counted " + point.label + ": " + std::to_string(point.counts) + " counts in " +
                         Real(point.seconds) + " s"
                   : "Counted " + point.label + ", but the series file could not be written: " + model.fileError());
      break;
    }
    case ct::SeriesCountEnd::Lost:
      // A negative lostSlot is raised to 0, which keeps the index inside the table of names.
      Status("Counter-timer " + std::string(kInstrumentNames[std::max(0, count->lostSlot())]) +
             " stopped answering; the point was not counted");
      break;
    default: Status("Counting stopped; the point was not added"); break;
  }
  // Comes last, after the row and the status are in place, and for each way a count can end.
  if (hooks.countEnded) hooks.countEnded();
}

void SeriesFrame::OnDelete(wxCommandEvent&) {
  if (count->running()) return Status(ct::kSeriesCountingText);
  const int row = rows->GetSelectedRow();
  if (row == wxNOT_FOUND) return Status("Select the row to delete");
  // Copied before Delete, which erases the point that holds it. The row number serves as the
  // point's index because ShowSeries appends one row per point in the model's order.
  const std::string label = model.points()[static_cast<std::size_t>(row)].label;
  const bool saved = model.Delete(static_cast<std::size_t>(row));
  wxLogTrace(kTraceMask, "series deleted: row=%d label=%s", row + 1, FromUtf8(label));
  ShowSeries();
  Status(saved ? "Row " + std::to_string(row + 1) + " (" + label + ") deleted"
               : "Row deleted, but the series file could not be written: " + model.fileError());
}

void SeriesFrame::OnNewSeries(wxCommandEvent&) {
  if (count->running()) return Status(ct::kSeriesCountingText);
  // Must come before ShowDeadTime: only with the points gone does CountingSlot follow the main
  // window's selection again.
  model.NewSeries();
  wxLogTrace(kTraceMask, "series new");
  ShowDeadTime();  // the next series counts on the selected counter-timer
  ShowSeries();
  Status("A new series: its file is made at its first point");
}

void SeriesFrame::OnExponentFree(wxCommandEvent&) {
  model.SetExponentFree(exponentFreeBox->GetValue());
  ShowSeries();
}

void SeriesFrame::ShowDeadTime() {
  const int slot = CountingSlot();
  const double seconds = hooks.deadTime ? hooks.deadTime(slot) : 0;
  deadTimeLabel->SetLabel(wxString("Dead time of counter-timer ") + kInstrumentNames[slot] +
                          wxString::FromUTF8(" (\u00b5s)"));
  // Kept in seconds, shown in microseconds: 0.0001 becomes "100". This replaces a number that was
  // typed but not set.
  deadTimeBox->ChangeValue(FromUtf8(Real(seconds * 1e6)));
  // The curve fits take the counting instrument's kept dead time in, as
  // `ct_probe series --dead-time` would.
  if (seconds != model.deadTime()) {
    // Makes the model fit again and, if it has points, write its file, so it is done only when the
    // value differs.
    model.SetDeadTime(seconds);
    ShowSeries();
  }
  panel->Layout();
}

void SeriesFrame::KeepDeadTime(double seconds) {
  const int slot = CountingSlot();
  // The hook does the keeping. After a success ShowDeadTime reads the value back through the other
  // hook, so the box shows what is kept and not what was asked for.
  if (!hooks.useDeadTime || !hooks.useDeadTime(slot, seconds)) {
    return Status("The dead time could not be kept: see the message");
  }
  wxLogTrace(kTraceMask, "series dead time: device=%d dead_time=%s", slot + 1, FromUtf8(Real(seconds)));
  ShowDeadTime();
  Status("Dead time of counter-timer " + std::string(kInstrumentNames[slot]) + " set to " + Real(seconds * 1e6) +
         " \u00b5s");
}

void SeriesFrame::OnSetDeadTime(wxCommandEvent&) {
  const std::string text = deadTimeBox->GetValue().utf8_string();
  double micros = 0, seconds = 0;
  // ParseDeadTime wants seconds as text, so 100 typed microseconds reach it as "0.0001". It also
  // settles the range, and the status message gives the limits in microseconds.
  if (!ct::ParseReal(text, micros) || !ct::ParseDeadTime(Real(micros / 1e6), seconds)) {
    return Status("The dead time takes a number of microseconds from 0 to 1000000, not '" + text + "'");
  }
  KeepDeadTime(seconds);
}

void SeriesFrame::OnUseDeadTime(wxCommandEvent&) {
  const ct::SeriesFitShown& fit = model.fit();
  double seconds = 0;
  // Taken from the fit's keys, because the line in the Fit box is in microseconds and rounded to
  // its uncertainty.
  for (const auto& [key, value] : fit.keys) {
    if (key == "dead_time") ct::ParseReal(value, seconds);
  }
  // Keys are empty unless a fit succeeded. Without this check the 0 from above would be kept as
  // the dead time.
  if (model.experiment() != ct::SeriesExperiment::DeadTime || fit.keys.empty()) {
    return Status("No fitted dead time: count a dead-time series first");
  }
  KeepDeadTime(seconds);
}

// Rebuilds rows, plot and fit text from the model in full, so it can follow any change to the
// points, the experiment or the fit.
void SeriesFrame::ShowSeries() {
  const ct::SeriesExperiment e = model.experiment();
  rows->DeleteAllItems();
  std::vector<double> xs, ys, sds;
  double top = 0, low = 0, high = 0;
  std::string unit;
  for (const ct::SeriesPoint& p : model.points()) {
    const double rate = static_cast<double>(p.counts) / p.seconds;
    const double sd = std::sqrt(static_cast<double>(p.counts)) / p.seconds;
    const ct::RoundedValue rounded = ct::RoundToUncertainty(rate, sd);
    const std::string shown = ct::SeriesRowValue(e, p.label);
    wxVector<wxVariant> line;
    line.push_back(wxVariant(FromUtf8(shown)));
    line.push_back(wxVariant(FromUtf8(std::to_string(p.counts))));
    line.push_back(wxVariant(FromUtf8(Real(p.seconds))));
    line.push_back(wxVariant(FromUtf8(rounded.value)));
    line.push_back(wxVariant(FromUtf8(rounded.uncertainty.empty() ? "0" : rounded.uncertainty)));
    rows->AppendItem(line);
    double x = 0;
    // A point without a plot position is left out of the plot only. Its row is added above this
    // line, since OnDelete relies on rows and points having the same numbering.
    if (!ct::SeriesPlotX(e, p.label, x)) continue;
    // The first plotted point starts the range and gives the axis its unit.
    if (xs.empty()) {
      low = high = x;
      double v = 0;
      ct::ParseLabelValue(p.label, v, unit);
    }
    low = std::min(low, x);
    high = std::max(high, x);
    xs.push_back(x);
    ys.push_back(rate);
    sds.push_back(sd);
    // Includes the upper end of the error bar, so that the highest bar fits in the plot.
    top = std::max(top, rate + sd);
  }
  bars.SetData(xs, ys, sds, sds);
  const ct::SeriesFitShown& fit = model.fit();
  // A failed fit has no curve points, so the curve of the fit before it does not stay on the plot.
  curve.SetData(fit.curveX, fit.curveY);
  axisX.SetName(FromUtf8(ct::SeriesAxisTitle(e, e == ct::SeriesExperiment::DeadTime ? "" : unit)));

  std::string text;
  if (!fit.failure.empty()) text = "No fit: " + fit.failure;
  for (const auto& [name, value] : fit.lines) text += (text.empty() ? "" : "\n") + name + ": " + value;
  fitBox->ChangeValue(FromUtf8(text));
  for (const auto& [key, value] : fit.keys) wxLogTrace(kTraceMask, "series fit: %s=%s", FromUtf8(key), FromUtf8(value));
  if (!fit.failure.empty()) wxLogTrace(kTraceMask, "series fit: failed %s", FromUtf8(fit.failure));
  ct::SetProgramText(fileBox, FromUtf8(model.path()));
  useDeadTimeButton->Enable(e == ct::SeriesExperiment::DeadTime && !fit.keys.empty());
  if (!model.path().empty()) wxLogTrace(kTraceMask, "series file: %s", FromUtf8(model.path()));

  // The four source positions are always in view, whichever of them have been counted.
  if (e == ct::SeriesExperiment::DeadTime) {
    low = 1;
    high = 4;
  }
  // A twentieth of the span on either side: 0 to 10 mm gets 0.5 mm. A single value has no span and
  // gets 1.
  const double pad = high > low ? (high - low) / 20 : 1;
  if (xs.empty() && e != ct::SeriesExperiment::DeadTime) {
    plotWindow->Fit(0, 1, 0, 1);
  } else {
    // Leaves 8 % free above the highest bar. With no counts at all the height would be 0, so 1 is
    // used.
    plotWindow->Fit(low - pad, high + pad, 0, top > 0 ? top * 1.08 : 1);
  }
}
