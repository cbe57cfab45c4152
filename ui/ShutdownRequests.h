#pragma once
// Termination signals and the end of the desktop session run the program's
// ordinary shutdown: the main window is closed as Quit closes it, once, and
// the program ends with status 0. Modal dialogs that are open at that
// moment (an error message, the six-graph message, a file dialog) are ended
// first, and none is shown from then on, so that nobody needs to be there
// to press a button.
class wxApp;

namespace ct {

// Call once from OnInit, before the main window is made. The main window's
// close handler must run the shutdown itself (not only its destructor): at
// the end of a Windows session the process ends right after that handler.
void WatchShutdownRequests(wxApp& app);

// The same shutdown asked for by the program itself (the system is shutting
// down); `why` is traced. Does nothing before WatchShutdownRequests.
void RequestShutdown(const char* why);

// Whether the shutdown under way was asked for by a termination signal
// (the logbook tells such an end from Quit and the end of the session).
bool ShutdownBySignal();

}  // namespace ct
