/*
 * Leads the user from a file dialog to one loaded reading. The readings listed for the chosen file
 * decide what is asked next: several bring up a list, and a missing channel width brings up
 * AskWidth. Cancelling any dialog ends the whole choice with false, before anything is loaded.
 */
#include "SavedReadingDialog.h"

#include <wx/choicdlg.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/textdlg.h>

#include <algorithm>

#include "DataFolder.h"
#include "FileSystem.h"
#include "NumberText.h"
#include "ProgramSupport.h"
#include "SavedReadings.h"

using ct::kTraceMask;

namespace {

wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// The width of a file that the logbook does not know, in seconds; 0 when cancelled.
double AskWidth(wxWindow* parent, const std::string& name) {
  wxString typed = "1";
  // Asks again until the text reads as a number above 0, keeping what was typed so it can be
  // corrected. As 0 is refused, it is free to mean cancelled.
  for (;;) {
    wxTextEntryDialog ask(parent,
                          FromUtf8("The logbook has no channel width for " + name + ".\nChannel width in seconds:"),
                          "Channel width", typed);
    if (ask.ShowModal() != wxID_OK) return 0;
    typed = ask.GetValue();
    double width = 0;
    if (ct::ParseReal(typed.utf8_string(), width) && width > 0) return width;
  }
}

}  // namespace

bool ChooseSavedReading(wxWindow* parent, ct::SavedReading& out) {
  wxFileDialog dialog(parent, "Open a reading", FromUtf8(ct::OutputFolder()), wxEmptyString,
                      "Output files (*.txt)|*.txt|All files|*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return false;
  const std::string path = dialog.GetPath().utf8_string();
  const std::vector<ct::LogbookEntry> readings = ct::SavedReadingsOf(path);
  // An index equal to the size stands for no listed reading, and LoadSavedReading is given it as
  // such.
  size_t k = readings.size();  // none listed: the whole file
  if (readings.size() == 1) k = 0;
  if (readings.size() > 1) {
    wxArrayString labels;
    for (size_t i = 0; i < readings.size(); ++i) labels.Add(FromUtf8(ct::SavedReadingLabel(readings[i], i)));
    wxSingleChoiceDialog choice(parent, "The file holds several readings. Which one?", "Choose a reading", labels);
    choice.SetSize(choice.GetSize().GetWidth(), std::max(choice.GetSize().GetHeight(), 320));
    wxLogTrace(kTraceMask, "reading choice: %d readings", static_cast<int>(readings.size()));
    if (choice.ShowModal() != wxID_OK) return false;
    k = static_cast<size_t>(choice.GetSelection());
  }
  double width = 0;
  // The range test has to come first, since readings[k] does not exist when k equals the size.
  // When the width is known, 0 is passed on.
  if (k >= readings.size() || readings[k].ticksPerChannel == 0) {
    width = AskWidth(parent, ct::FileNameOf(path));
    if (width <= 0) return false;
  }
  std::string error;
  if (!ct::LoadSavedReading(path, readings, k, width, out, error)) {
    wxLogError("%s", FromUtf8(error));
    return false;
  }
  wxLogTrace(kTraceMask, "opened reading: %s", FromUtf8(out.title));
  return true;
}
