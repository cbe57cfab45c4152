#include "ProgramSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef __WXMSW__
#include <unistd.h>
#endif

#include <wx/log.h>
#include <wx/utils.h>

#include "DataFolder.h"
#include "Environment.h"
#include "FileSystem.h"
#include "Log.h"
#include "ReadingCore.h"
#include "JournalRecovery.h"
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

#ifndef __WXMSW__
// True when `name` is an executable file in a folder of PATH (or, with a
// slash in it, at that path), as execvp would find it.
bool FoundOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    if (access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}
#endif

// False only when the desktop says it has no program for CHM files. Without
// xdg-mime nothing can be asked, and the help file goes to xdg-open as ever;
// Windows always has hh.
bool ChmViewerKnown() {
#ifdef __WXMSW__
  return true;
#else
  if (!FoundOnPath("xdg-mime")) return true;
  for (const char* type : {"application/vnd.ms-htmlhelp", "application/x-chm"}) {
    wxArrayString output, errors;
    if (wxExecute(wxString("xdg-mime query default ") + type, output, errors, wxEXEC_SYNC | wxEXEC_NODISABLE) != 0) {
      continue;
    }
    for (wxString line : output) {
      if (!line.Trim().empty()) return true;
    }
  }
  return false;
#endif
}

// The HTML guide of an installation (<bin>/../share/counter-timer/guide),
// else the source tree's; "" when neither is there.
std::string HtmlGuidePath() {
  const char sep = PathSeparator();
  const std::string installed = ProgramFolder() + sep + ".." + sep + "share" + sep + "counter-timer" + sep +
                                "guide" + sep + "index.html";
  if (PathExists(installed)) return installed;
  if (PathExists(CT_SOURCE_GUIDE)) return CT_SOURCE_GUIDE;
  return "";
}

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

std::string StartOutsideProgram(const wxString& program, const wxString& path) {
  wxLogTrace(kTraceMask, "start: %s %s", program, path);
  const std::string name = program.utf8_string();
  std::string failure;
#ifndef __WXMSW__
  // The child of an asynchronous start reports a failed exec only on its
  // standard error, which the user never sees: look for the program first.
  if (!FoundOnPath(name)) {
    failure = "Can't open '" + std::string(path.utf8_string()) + "': " + name +
              " is not installed. Install xdg-utils (for the help file also a CHM viewer such as xchm).";
  }
#endif
  if (failure.empty()) {
    const wchar_t* argv[] = {program.wc_str(), path.wc_str(), nullptr};
    if (wxExecute(argv, wxEXEC_ASYNC) == 0) {
      failure = "Can't open '" + std::string(path.utf8_string()) + "': " + name + " could not be started.";
    }
  }
  if (!failure.empty()) LogError(failure);
  return failure;
}

std::string OpenHelp(std::string& opened) {
  const std::string help = HelpFilePath();
  const std::string guide = ChmViewerKnown() ? std::string() : HtmlGuidePath();
  const std::string& path = guide.empty() ? help : guide;
  const std::string failure = StartOutsideProgram(HelpViewerProgram(), wxString::FromUTF8(path));
  opened.clear();
  if (!failure.empty()) return failure;
  // Short: ct_text's window is narrow. The path is in the "start:" trace.
  opened = guide.empty() ? "Opened the help file" : "No CHM viewer: opened the HTML guide";
  return "";
}

void RecoverReadings(const std::function<void(const std::string&)>& showStatus) {
  // All of them in one warning: the toolkit shows one message in a message
  // box that wraps it, but several in a log window that cuts each line, and
  // with it the recovered file's name, short.
  wxString told;
  std::vector<std::string> failed;
  auto tell = [&told](const std::string& message) {
    const wxString text = wxString::FromUTF8(message.c_str());
    wxLogTrace(kTraceMask, "message: Warning: %s", text);
    told << (told.empty() ? "" : "\n\n") << text;
  };
  for (const RecoveredReading& reading : RecoverJournals(OutputFolder(), &failed)) {
    const std::string message = RecoveryMessage(reading);
    showStatus(message);
    tell(message);
  }
  // Its reason was logged as it failed; this says that nothing is lost yet.
  for (const std::string& path : failed) tell(NotRecoveredMessage(path));
  if (!told.empty()) wxLogWarning("%s", told);
}


void TraceJournalStats(const ReadingJournal* journal) {
  if (journal == nullptr) return;
  wxLogTrace(kTraceMask, "journal stats: bytes=%llu heldBack=%llu",
             static_cast<unsigned long long>(journal->bytesWritten()),
             static_cast<unsigned long long>(journal->heldBack()));
}

}  // namespace ct
