// The application object of ct_graph: creates the main window, which brings
// the instruments into a known state before it is shown.
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include "CounterTimerFrame.h"
#include "Log.h"

namespace {

const char* const kTraceMask = "counter-timer";

// The layers below the windows report through ct::LogMessage; the user sees
// their errors in the toolkit's log dialog.
void RouteLogToToolkit() {
  ct::SetLogSink([](ct::LogLevel level, const std::string& text) {
    const wxString message = wxString::FromUTF8(text.c_str());
    switch (level) {
      case ct::LogLevel::Error:
        wxLogTrace(kTraceMask, "message: Error: %s", message);
        wxLogError("%s", message);
        break;
      case ct::LogLevel::Warning:
        wxLogTrace(kTraceMask, "message: Warning: %s", message);
        wxLogWarning("%s", message);
        break;
      case ct::LogLevel::Info:
        wxLogMessage("%s", message);
        break;
    }
  });
}

// The toolkit takes the trace masks from WXTRACE (e.g. "counter-timer"), but
// a release build turns trace messages off; let them through when asked for.
void EnableTraceFromEnvironment() {
  if (!wxLog::GetTraceMasks().empty()) wxLog::SetLogLevel(wxLOG_Trace);
}

}  // namespace

class CounterTimerApp : public wxApp {
 public:
  bool OnInit() override {
    EnableTraceFromEnvironment();
    wxInitAllImageHandlers();
    RouteLogToToolkit();
    CounterTimerFrame* frame = new CounterTimerFrame(nullptr, wxID_ANY);
    frame->Show();
    SetTopWindow(frame);
    return true;
  }

  int OnExit() override {
    // Nothing may reach a dialog once the windows are gone.
    ct::SetLogSink(nullptr);
    return wxApp::OnExit();
  }
};

wxIMPLEMENT_APP(CounterTimerApp);
