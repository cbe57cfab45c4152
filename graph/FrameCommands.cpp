// The commands of the main window around the graph, the output files and the
// help file: print, print preview, screenshot, open an output file, help.
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/print.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include "CounterTimerFrame.h"
#include "DataFolder.h"
#include "DeadTimes.h"
#include "MathPlot.h"
#include "ProgramSupport.h"


void CounterTimerFrame::OnPrint(wxCommandEvent&) {
  wxPrinter printer;
  mpPrintout printout(graphView.plotWindow(), "Plot print");
  printer.Print(this, &printout, true);
}

void CounterTimerFrame::OnPrintPreview(wxCommandEvent&) {
  // The preview owns both printouts, and the frame owns the preview.
  auto* forPrinting = new mpPrintout(graphView.plotWindow(), "wxMathPlot print output");
  auto* forDisplay = new mpPrintout(graphView.plotWindow(), "wxMathPlot print output");
  auto* preview = new wxPrintPreview(forDisplay, forPrinting);
  auto* frame = new wxPreviewFrame(preview, this, "Print Plot", wxPoint(100, 100), wxSize(600, 650),
                                   wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT, "frame");
  frame->Centre(wxBOTH);
  frame->Initialize();
  frame->Show();
}

void CounterTimerFrame::OnSaveScreenshot(wxCommandEvent&) {
  wxFileDialog dialog(this, _("Save a screenshot"), wxEmptyString, wxEmptyString,
                      "BMP image (*.bmp) | *.bmp|JPEG image (*.jpg) | *.jpeg;*.jpg|PNG image (*.png) | *.png",
                      wxFD_SAVE, wxDefaultPosition, wxDefaultSize, "filedlg");
  if (dialog.ShowModal() != wxID_OK) return;
  graphView.SaveScreenshot(dialog.GetPath());
}

void CounterTimerFrame::OnOpenOutputFile(wxCommandEvent&) {
  if (outputFileDialog == nullptr) return;
  // Every time in the Output folder: GTK's chooser, shown again after a
  // Cancel, would open at its recent files instead.
  outputFileDialog->SetDirectory(wxString::FromUTF8(ct::OutputFolder()));
  if (outputFileDialog->ShowModal() != wxID_OK) return;
  const std::string failure =
      ct::StartOutsideProgram(ct::TextEditorProgram(), outputFileDialog->GetPath());
  if (!failure.empty()) ShowStatus(failure);
}

void CounterTimerFrame::OnHelp(wxCommandEvent&) {
  std::string opened;
  const std::string failure = ct::OpenHelp(opened);
  if (!failure.empty()) ShowStatus(failure);
  ShowStopReport(opened);
}

ct::StatisticsSource CounterTimerFrame::SelectedReading() {
  const int slot = engine.selectedDevice;
  ct::ChannelStore& store = engine.selectedChannels();
  ct::StatisticsSource now;
  now.counts = store.channelTotals();
  now.completed = store.currentChannel;
  now.resetCount = store.resetCount;
  now.slot = slot;
  now.widthSeconds = ct::ChannelWidthSeconds(link.channelTicks[slot]);
  now.deadTime = deadTimes[slot];
  return now;
}

ct::SumState CounterTimerFrame::SelectedSum() {
  const int slot = engine.selectedDevice;
  const ct::SweepSum& sum = engine.sum(slot);
  ct::SumState now;
  now.slot = slot;
  now.sweeps = sum.sweeps();
  now.counts = &sum.counts();
  now.reached = &sum.reached();
  // The width the sum was folded with: an H after its stop may have changed the instrument's.
  now.widthSeconds = ct::ChannelWidthSeconds(engine.sumChannelTicks(slot));
  // None: a sum's rate is its sweeps' rates added up, and a dead-time
  // correction of that rate would be wrong (it belongs to one sweep's).
  now.deadTime = 0;
  return now;
}

void CounterTimerFrame::OnStatistics(wxCommandEvent&) {
  if (!statisticsFrame) statisticsFrame = new StatisticsFrame(this, [this] { return SelectedReading(); }, [this] { return SelectedSum(); });
  statisticsFrame->Show();
  statisticsFrame->Raise();
}

bool CounterTimerFrame::Held() const {
  const auto scan = plateauScan.lock();
  const auto count = seriesCount.lock();
  return (scan && scan->running()) || (count && count->running());
}

void CounterTimerFrame::EndHold() {
  if (plateauFrame) plateauFrame->StopScan();
  if (seriesFrame) seriesFrame->StopCount();
}

const std::string& CounterTimerFrame::HeldText() const {
  const auto count = seriesCount.lock();
  return count && count->running() ? ct::kSeriesCountingText : ct::kScanRunningText;
}

std::string CounterTimerFrame::InstrumentsBusy(const std::string& forWhat) const {
  if (engine.Running()) return "A reading is running; stop it before " + forWhat;
  if (Held()) return HeldText();
  return "";
}

void CounterTimerFrame::OnPlateau(wxCommandEvent&) {
  if (!plateauFrame) {
    PlateauFrame::Hooks hooks;
    hooks.selectedDevice = [this] { return engine.selectedDevice; };
    hooks.busyReason = [this] { return InstrumentsBusy("the plateau scan"); };
    // As if the user typed the voltage into the High Voltage box and pressed Enter.
    hooks.useVoltage = [this](int voltage) {
      const ct::HighVoltageSet set = engine.UseHighVoltage(static_cast<uint16_t>(voltage));
      WriteBox(highVoltageBox, std::to_string(engine.selectedSettings().highVoltage));
      return set;
    };
    // What Start or Find USB Devices said during the scan is stale once it ends.
    hooks.scanEnded = [this] {
      if (statusBar->GetStatusText(0) == wxString::FromUTF8(ct::kScanRunningText)) ShowStatus(ct::kNoStatusText);
    };
    hooks.deadTime = [this](int slot) { return deadTimes[slot]; };
    plateauFrame = new PlateauFrame(this, link, std::move(hooks));
    plateauScan = plateauFrame->Scan();
  }
  plateauFrame->Show();
  plateauFrame->Raise();
}

void CounterTimerFrame::OnSeries(wxCommandEvent&) {
  if (!seriesFrame) {
    SeriesFrame::Hooks hooks;
    hooks.selectedDevice = [this] { return engine.selectedDevice; };
    hooks.busyReason = [this] { return InstrumentsBusy("counting a point"); };
    // What Start or Find USB Devices said during the count is stale once it ends.
    hooks.countEnded = [this] {
      if (statusBar->GetStatusText(0) == wxString::FromUTF8(ct::kSeriesCountingText)) ShowStatus(ct::kNoStatusText);
    };
    hooks.deadTime = [this](int slot) { return deadTimes[slot]; };
    hooks.useDeadTime = [this](int slot, double seconds) {
      if (!ct::SaveDeadTime(ct::DeadTimesPath(), slot, seconds)) return false;
      deadTimes[slot] = seconds;
      return true;
    };
    seriesFrame = new SeriesFrame(this, link, std::move(hooks));
    seriesCount = seriesFrame->Count();
  }
  seriesFrame->Show();
  seriesFrame->Raise();
}

void CounterTimerFrame::OnDecayFit(wxCommandEvent&) {
  if (!decayFitFrame) decayFitFrame = new DecayFitFrame(this, [this] { return SelectedReading(); }, [this] { return SelectedSum(); });
  decayFitFrame->Show();
  decayFitFrame->Raise();
}
