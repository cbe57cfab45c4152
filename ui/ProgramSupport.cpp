#include "ProgramSupport.h"

#include <wx/log.h>
#include <wx/utils.h>

#include "DataFolder.h"
#include "Log.h"
#include "ReadingJournal.h"

namespace ct {

const char* const kTraceMask = "counter-timer";

void EnableTraceFromEnvironment() {
  if (!wxLog::GetTraceMasks().empty()) wxLog::SetLogLevel(wxLOG_Trace);
}

void RouteLogToToolkit() {
  SetLogSink([](LogLevel level, const std::string& text) {
    const wxString message = wxString::FromUTF8(text.c_str());
    switch (level) {
      case LogLevel::Error:
        wxLogTrace(kTraceMask, "message: Error: %s", message);
        wxLogError("%s", message);
        break;
      case LogLevel::Warning:
        wxLogTrace(kTraceMask, "message: Warning: %s", message);
        wxLogWarning("%s", message);
        break;
      case LogLevel::Info:
        wxLogVerbose("%s", message);
        break;
    }
  });
}

void StopRoutingLog() { SetLogSink(nullptr); }

wxString HelpViewerProgram() {
#ifdef __WXMSW__
  return "hh";
#else
  return "xdg-open";
#endif
}

wxString TextEditorProgram() {
#ifdef __WXMSW__
  return "notepad";
#else
  return "xdg-open";
#endif
}

void StartOutsideProgram(const wxString& program, const wxString& path) {
  wxLogTrace(kTraceMask, "start: %s %s", program, path);
  const wchar_t* argv[] = {program.wc_str(), path.wc_str(), nullptr};
  wxExecute(argv, wxEXEC_ASYNC);
}

void RecoverUnfinishedReadings(const std::function<void(const std::string&)>& showStatus) {
  for (const RecoveredReading& reading : RecoverJournals(OutputFolder())) {
    const std::string message = RecoveryMessage(reading);
    showStatus(message);
    LogWarning(message);
  }
}

}  // namespace ct
