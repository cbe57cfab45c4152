/*
 * Shows count statistics for one reading as a table of read-only boxes and as a histogram with two
 * expected curves. Look picks the data: the sum of sweeps when that is followed, otherwise
 * whatever the shown reading gives, running or saved. The followed reading takes it in by
 * portions, and ShowNumbers summarizes it into the shared member shown, from which the boxes,
 * plot, clipboard text and CSV are made. The refresh timer repeats that path, while opening a file
 * or changing what is followed goes through ShowWhich at once. The layout must exist before
 * numbers are shown, since ShowNumbers writes into its controls and layers.
 */
#include "StatisticsFrame.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "ControlSupport.h"
#include "FollowChoice.h"
#include "DeadTimeCorrection.h"
#include "DataFolder.h"
#include "ProgramSupport.h"
#include "SavedReadingDialog.h"
#include "WholeFile.h"

using ct::kTraceMask;

namespace {

const wxColour kBarColour(120, 160, 230);
const wxColour kPoissonColour(200, 30, 30);
const wxColour kGaussianColour(20, 140, 40);

wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// The rows of the table are the same whatever the numbers: with the rate,
// and the rate corrected for the instrument's dead time beside it.
std::vector<ct::StatisticsRow> Rows(const ct::CountStatistics& stats, double deadTime, bool display) {
  // Table boxes are matched to these rows by index, so the order and number of rows must be the
  // same for both values of display and for empty statistics.
  std::vector<ct::StatisticsRow> rows = display ? ct::StatisticsDisplayTable(stats, true) : ct::StatisticsTable(stats, true);
  for (ct::StatisticsRow& row : ct::DeadTimeRows(stats, deadTime, display)) rows.push_back(std::move(row));
  return rows;
}

}  // namespace

// The first numbers are taken and shown here, so the window does not open blank for one timer
// period. The dead time is set before ShowNumbers because the corrected rows read it.
StatisticsFrame::StatisticsFrame(wxWindow* parent, Source source_, SumSource sumSource_)
    : wxFrame(parent, wxID_ANY, "Counting statistics", wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, "StatisticsFrame"),
      source(std::move(source_)),
      sumSource(std::move(sumSource_)) {
  BuildLayout();
  refreshTimer.SetOwner(this);
  Bind(wxEVT_TIMER, &StatisticsFrame::OnRefreshTimer, this);
  const ct::StatisticsSource now = Look();
  deadTime = now.deadTime;
  // One call takes at most 2,097,152 channels, so a window opened 5,000,000 channels into a
  // reading needs this call and two timer ticks to catch up.
  followed.Take(now, kChannelsPerRefresh);
  ShowNumbers();
  refreshTimer.Start(kRefreshMs, wxTIMER_CONTINUOUS);
}

// Child windows are destroyed by the base class, after this class's members are gone, so the plot
// has to let go of its layers here. The false matters: the layers are members and must not be
// deleted through the plot.
StatisticsFrame::~StatisticsFrame() {
  refreshTimer.Stop();
  wxLogTrace(kTraceMask, "stats refresh: %s", refreshStats.Summary());
  // The layers are members: the plot window must not draw them any more.
  if (histogramWindow) histogramWindow->DelAllLayers(false);
}

void StatisticsFrame::BuildLayout() {
  wxPanel* panel = new wxPanel(this, wxID_ANY);
  wxBoxSizer* top = new wxBoxSizer(wxHORIZONTAL);

  wxBoxSizer* left = new wxBoxSizer(wxVERTICAL);
  heading = new wxStaticText(panel, wxID_ANY, wxEmptyString);
  left->Add(heading, 0, wxALL, 5);
  wxFlexGridSizer* table = new wxFlexGridSizer(2, 4, 8);
  // Empty statistics are enough here, as only labels and keys are used; the key becomes the box's
  // window name.
  for (const ct::StatisticsRow& row : Rows(ct::CountStatistics(), 0, false)) {
    const wxString label = FromUtf8(row.label);
    table->Add(new wxStaticText(panel, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    wxTextCtrl* box = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                     wxSize(140, -1), wxTE_READONLY, wxDefaultValidator,
                                     FromUtf8(row.key));
    ct::SetAccessibleName(box, label);
    table->Add(box, 1, wxEXPAND);
    valueBoxes.push_back(box);
  }
  // ShowNumbers compares against these by the same index. Its text always contains a line break,
  // so an empty entry never matches and the first call fills every box.
  shownValues.assign(valueBoxes.size(), std::string());
  table->AddGrowableCol(1);
  left->Add(table, 0, wxALL | wxEXPAND, 5);
  wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
  wxButton* copy = new wxButton(panel, wxID_ANY, "Copy");
  copy->SetToolTip("Copy the table as tab-separated text");
  wxButton* save = new wxButton(panel, wxID_ANY, "Save...");
  save->SetToolTip("Save the table and the histogram as a CSV file");
  buttons->Add(copy, 0, wxRIGHT, 5);
  buttons->Add(save, 0);
  left->Add(buttons, 0, wxALL, 5);
  copy->Bind(wxEVT_BUTTON, &StatisticsFrame::OnCopy, this);
  save->Bind(wxEVT_BUTTON, &StatisticsFrame::OnSave, this);
  wxBoxSizer* which = new wxBoxSizer(wxHORIZONTAL);
  wxButton* open = new wxButton(panel, wxID_ANY, "Open...");
  open->SetToolTip("Analyse a saved reading of an output file instead of the running one");
  followButton = new wxButton(panel, wxID_ANY, "Follow the running reading");
  followButton->Enable(false);
  which->Add(open, 0, wxRIGHT, 5);
  which->Add(followButton, 0);
  left->Add(which, 0, wxALL, 5);
  wxChoice* followChoice = AddFollowChoice(panel, left);
  followChoice->Bind(wxEVT_CHOICE, &StatisticsFrame::OnFollowChoice, this);
  open->Bind(wxEVT_BUTTON, &StatisticsFrame::OnOpen, this);
  followButton->Bind(wxEVT_BUTTON, &StatisticsFrame::OnFollow, this);
  top->Add(left, 0, wxALL, 5);

  histogramWindow = new mpWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(560, 380));
  histogramWindow->SetMargins(10, 10, 50, 80);
  histogramWindow->EnableDoubleBuffer(true);
  histogramX.SetLabelFormat("%.0f");
  histogramX.SetDrawOutsideMargins(false);
  histogramY.SetDrawOutsideMargins(false);
  measuredBars.SetPen(wxPen(kBarColour.ChangeLightness(70)));
  measuredBars.SetBrush(wxBrush(kBarColour));
  measuredBars.SetDrawOutsideMargins(false);
  for (mpFXYVector* line : {&poissonLine, &gaussianLine}) {
    line->SetContinuity(true);
    line->SetDrawOutsideMargins(false);
  }
  poissonLine.SetPen(wxPen(kPoissonColour, 2));
  gaussianLine.SetPen(wxPen(kGaussianColour, 2, wxPENSTYLE_SHORT_DASH));
  // The legend copies the pens and brushes from the layers, so this has to come after they are
  // set.
  legend.SetEntries({{"Measured", measuredBars.GetPen(), measuredBars.GetBrush()},
                     {"Poisson expectation", poissonLine.GetPen(), wxNullBrush},
                     {"Gaussian expectation", gaussianLine.GetPen(), wxNullBrush}});
  legend.SetCorner(mpALIGN_LEAST_COVERED);
  histogramWindow->SetYFromZero(true);
  for (mpLayer* layer : std::initializer_list<mpLayer*>{&histogramX, &histogramY, &measuredBars,
                                                        &poissonLine, &gaussianLine, &legend}) {
    histogramWindow->AddLayer(layer, false);
  }
  top->Add(histogramWindow, 1, wxALL | wxEXPAND, 5);

  panel->SetSizer(top);
  // The sizer is the panel's, but its minimum size is given to the frame, which then cannot be
  // shrunk until controls are cut off.
  top->SetSizeHints(this);
  // The first value box would take the focus and show a cursor in a table
  // that cannot be edited.
  copy->SetFocus();
  ct::SetAccessibleName(histogramWindow, "Histogram");
}

void StatisticsFrame::OnRefreshTimer(wxTimerEvent&) {
  const ct::TickClock::time_point start = ct::TickClock::now();
  const ct::StatisticsSource now = Look();
  const bool deadTimeChanged = now.deadTime != deadTime;
  deadTime = now.deadTime;
  // Take stands first in the condition: behind a changed dead time it would be short-circuited,
  // and this tick would take in no channels.
  if (followed.Take(now, kChannelsPerRefresh) || deadTimeChanged) ShowNumbers();
  // The sum's note can change between ticks; other titles change only through ShowWhich.
  if (reading.followsSum()) ShowTitle();
  refreshStats.Record(ct::MicrosSince(start));
}

// Following the sum takes precedence over the reading, so the source is not asked at all in that
// case.
ct::StatisticsSource StatisticsFrame::Look() {
  if (reading.followsSum()) return ct::PastTheMarkersChannel(summed.Look(sumSource()));
  return reading.Look(source());
}

void StatisticsFrame::OnFollowChoice(wxCommandEvent& event) {
  reading.FollowSum(event.GetSelection() == 1);
  ShowWhich();
}

// The comparison keeps the timer from setting an unchanged title at each tick; ShowWhich passes
// always so that a switch is traced even when the text stays the same.
void StatisticsFrame::ShowTitle(bool always) {
  const wxString title = wxString::FromUTF8(reading.Title("Counting statistics", summed.note()).c_str());
  if (title == shownTitle && !always) return;
  shownTitle = title;
  SetTitle(title);
  wxLogTrace(kTraceMask, "stats title: %s", title);
}

void StatisticsFrame::OnOpen(wxCommandEvent&) {
  ct::SavedReading chosen;
  if (!ChooseSavedReading(this, chosen)) return;
  reading.Open(std::move(chosen));
  ShowWhich();
}

void StatisticsFrame::OnFollow(wxCommandEvent&) {
  reading.Follow();
  ShowWhich();
}

// Called after the choice of reading has changed. Unlike the timer it shows the numbers whatever
// Take returns, because those on screen belong to the earlier choice.
void StatisticsFrame::ShowWhich() {
  followButton->Enable(reading.saved());
  followed.Take(Look(), kChannelsPerRefresh);
  ShowTitle(true);
  ShowNumbers();
}

// Recomputes everything from the followed series, but touches only texts that differ. The full
// values go to the trace, the rounded ones to the boxes.
void StatisticsFrame::ShowNumbers() {
  shown = ct::Summarize(followed.series(), followed.widthSeconds());

  const wxString title = wxString::Format(
      "QTX Counter Timer %s, channels of %s s", followed.slot() == 1 ? "Two" : "One",
      FromUtf8(ct::FormatReal(followed.widthSeconds())));
  if (heading->GetLabel() != title) {
    heading->SetLabel(title);
    wxLogTrace(kTraceMask, "stats heading: %s", title);
  }
  // On screen rounded to what the spread allows; traced in full.
  const std::vector<ct::StatisticsRow> rows = Rows(shown, deadTime, false);
  const std::vector<ct::StatisticsRow> display = Rows(shown, deadTime, true);
  for (std::size_t k = 0; k < rows.size() && k < valueBoxes.size(); ++k) {
    // Either text: the rounding follows the uncertainty, which other rows carry.
    const std::string both = rows[k].value + '\n' + display[k].value;
    if (both == shownValues[k]) continue;
    shownValues[k] = both;
    ct::SetProgramText(valueBoxes[k], FromUtf8(display[k].value));
    wxLogTrace(kTraceMask, "stats %s: %s", rows[k].key.c_str(), rows[k].value.c_str());
  }

  std::vector<double> lefts, rights, heights, centres, poisson, gaussian;
  for (const ct::HistogramBin& bin : shown.histogram) {
    // Bars reach half a count beyond their whole-number limits, so neighbours touch: a bin of 10
    // to 12 spans 9.5 to 12.5 with its centre at 11, and one starting at 13 begins at 12.5.
    lefts.push_back(static_cast<double>(bin.low) - 0.5);
    rights.push_back(static_cast<double>(bin.high) + 0.5);
    heights.push_back(static_cast<double>(bin.observed));
    centres.push_back((static_cast<double>(bin.low) + static_cast<double>(bin.high)) / 2);
    poisson.push_back(bin.poisson);
    gaussian.push_back(bin.gaussian);
  }
  measuredBars.SetData(lefts, rights, heights);
  // The curves' own bounds would reach half a count below their least
  // expectation; an axis of counts starts at 0, where the bars stand.
  auto fromZero = [](const std::vector<double>& xs, const std::vector<double>& ys) {
    mp::Bounds b;
    // Without points min_element would return the end iterator, which must not be dereferenced.
    if (xs.empty()) return b;
    // The half count on both sides also gives a single point some width: a lone centre at 11
    // yields 10.5 to 11.5.
    b.minX = *std::min_element(xs.begin(), xs.end()) - 0.5;
    b.maxX = *std::max_element(xs.begin(), xs.end()) + 0.5;
    b.minY = 0.0;
    b.maxY = std::max(0.0, *std::max_element(ys.begin(), ys.end()));
    return b;
  };
  poissonLine.SetData(centres, poisson, fromZero(centres, poisson));
  gaussianLine.SetData(centres, gaussian, fromZero(centres, gaussian));
  // With no bins there is nothing to fit to, so the axes get a fixed range of 0 to 1.
  if (shown.histogram.empty()) {
    histogramWindow->Fit(0, 1, 0, 1);
  } else {
    histogramWindow->Fit();
  }
  const mp::View& view = histogramWindow->GetView();
  wxLogTrace(kTraceMask, "stats count axis: %g to %g", view.minY, view.maxY);
}

// Copies the unrounded values, not the rounded texts on screen. The clipboard takes ownership of
// the data object, so it is not deleted here; when the clipboard cannot be opened, nothing is
// copied or traced.
void StatisticsFrame::OnCopy(wxCommandEvent&) {
  const std::string text = ct::TabSeparatedText(Rows(shown, deadTime, false));
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject(FromUtf8(text)));
    wxTheClipboard->Close();
    wxLogTrace(kTraceMask, "stats copied: %d rows", static_cast<int>(Rows(shown, deadTime, false).size()));
  }
}

void StatisticsFrame::OnSave(wxCommandEvent&) {
  wxFileDialog dialog(this, "Save the statistics", FromUtf8(ct::OutputFolder()), "statistics.csv",
                      "CSV files (*.csv)|*.csv", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return;
  // Built only after the dialog closes: the timer keeps running meanwhile, so the file gets the
  // numbers as they stand on confirming, not on pressing the button.
  const std::string csv = ct::StatisticsCsv(shown, true);
  const std::string path = dialog.GetPath().utf8_string();
  if (ct::SaveWholeFile(path, csv)) {
    wxLogTrace(kTraceMask, "stats saved: %s", dialog.GetPath());
  }
}
