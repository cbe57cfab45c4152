#include "ProgramSupport.h"

#include <cstdio>

#include <wx/log.h>
#include <wx/utils.h>

#include "DataFolder.h"
#include "Log.h"
#include "ReadingCore.h"
#include "ReadingJournal.h"

namespace ct {

const char* const kTraceMask = "counter-timer";

namespace {

#ifdef __WXMSW__
// wxMSW hands trace and debug messages to OutputDebugString, which only a
// debugger sees, and leaves out the time and "Trace: " there. This target
// writes them to standard error with both, as wxGTK does (a GUI program's
// standard error reaches a pipe or file it is started with), and leaves
// every other message to the usual dialogs.
class TraceToStandardError : public wxLogGui {
 protected:
  void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo& info) override {
    if (level != wxLOG_Trace && level != wxLOG_Debug) {
      wxLogGui::DoLogRecord(level, text, info);
      return;
    }
    wxString line;
    TimeStampMS(&line, info.timestampMS);
    line << (level == wxLOG_Trace ? "Trace: " : "Debug: ") << text << '\n';
    const wxScopedCharBuffer utf8 = line.utf8_str();
    std::fwrite(utf8.data(), 1, utf8.length(), stderr);
    std::fflush(stderr);
  }
};
#endif

}  // namespace

void EnableTraceFromEnvironment() {
  if (wxLog::GetTraceMasks().empty()) return;
  wxLog::SetLogLevel(wxLOG_Trace);
#ifdef __WXMSW__
  delete wxLog::SetActiveTarget(new TraceToStandardError);
#endif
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

std::unique_ptr<ReadingJournal> RecoverAndBeginJournal(
    const std::string& program, ReadingCore& core,
    const std::function<void(const std::string&)>& showStatus) {
  for (const RecoveredReading& reading : RecoverJournals(OutputFolder())) {
    const std::string message = RecoveryMessage(reading);
    showStatus(message);
    LogWarning(message);
  }
  if (!JournalWanted()) return nullptr;
  auto journal = std::make_unique<ReadingJournal>(program, OutputFolder());
  core.journal = journal.get();
  return journal;
}

void TraceJournalStats(const ReadingJournal* journal) {
  if (journal == nullptr) return;
  wxLogTrace(kTraceMask, "journal stats: bytes=%llu heldBack=%llu",
             static_cast<unsigned long long>(journal->bytesWritten()),
             static_cast<unsigned long long>(journal->heldBack()));
}

}  // namespace ct
