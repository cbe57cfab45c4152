#pragma once
// What both programs' windows need from the toolkit in the same way: the
// log of the layers below them, the trace channel the tests read, and
// starting the desktop's viewer or editor.
#include <functional>
#include <memory>
#include <string>

#include <wx/string.h>

namespace ct {

class ReadingCore;
class ReadingJournal;

// The trace mask of every "status: ...", "box ...: ..." and "message: ..." line.
extern const char* const kTraceMask;

// The toolkit takes its trace masks from WXTRACE, but a release build turns
// trace messages off: let them through when a mask was asked for. On
// Windows they then go to standard error too, as on Linux (the toolkit
// would send them to the debugger only).
void EnableTraceFromEnvironment();

// ct::LogMessage reaches the user through the toolkit's log (errors in a
// dialog), each error and warning also traced as "message: Error: <text>".
// StopRoutingLog ends that before the windows are gone.
void RouteLogToToolkit();
void StopRoutingLog();

// The help viewer and the text editor: the desktop's own through xdg-open
// ("hh" and "notepad" on Windows).
wxString HelpViewerProgram();
wxString TextEditorProgram();

// Starts `program` with `path` as its one argument and does not wait. The
// argument vector keeps a path with spaces or shell characters whole: no
// shell or command-line splitting is involved. Traced as "start: ...".
// A program that is not installed (or does not start) is told to the user:
// the reason, with what to install, is logged as an error and is
// returned for the status bar; "" when it started.
std::string StartOutsideProgram(const wxString& program, const wxString& path);

// F1: the help file in the help viewer; where the desktop names no viewer
// for CHM files, the HTML guide installed beside the programs (the source
// tree's in a build tree) in its browser instead. Returns what to tell:
// `opened` gets which of the two was handed over ("" when neither), the
// result the failure of StartOutsideProgram ("" when it started). The texts:
// "Opened the help file", "No CHM viewer: opened the HTML guide".
std::string OpenHelp(std::string& opened);

// At start-up, before the first exchange: the journals of readings that an
// earlier run never stopped become "Output_<n> <stamp> recovered.txt"
// files, each told once, in the status bar and in one log message.
void RecoverReadings(const std::function<void(const std::string&)>& showStatus);


// At shutdown: what the journal wrote, for the soak benchmark.
void TraceJournalStats(const ReadingJournal* journal);

}  // namespace ct
