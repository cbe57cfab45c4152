// The commands of the main window around the graph, the output files and the
// help file: print, print preview, screenshot, open an output file, help.
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/print.h>
#include <wx/utils.h>

#include "CounterTimerFrame.h"
#include "DataFolder.h"
#include "MathPlot.h"

namespace {

#ifdef __WXMSW__
const wxString kHelpViewer = "hh";
const wxString kTextEditor = "notepad";
#else
// Hands the file to the desktop's own viewer or editor.
const wxString kHelpViewer = "xdg-open";
const wxString kTextEditor = "xdg-open";
#endif

// Starts `program` with `path` as its one argument and does not wait. The
// argument vector keeps a path with spaces or shell characters whole; no
// shell or command-line splitting is involved.
void StartOutsideProgram(const wxString& program, const wxString& path) {
  wxLogTrace("counter-timer", "start: %s %s", program, path);
  const wchar_t* argv[] = {program.wc_str(), path.wc_str(), nullptr};
  wxExecute(argv, wxEXEC_ASYNC);
}

}  // namespace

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
  if (outputFileDialog == nullptr || outputFileDialog->ShowModal() != wxID_OK) return;
  StartOutsideProgram(kTextEditor, outputFileDialog->GetPath());
}

void CounterTimerFrame::OnHelp(wxCommandEvent&) {
  StartOutsideProgram(kHelpViewer, wxString::FromUTF8(ct::HelpFilePath()));
}
