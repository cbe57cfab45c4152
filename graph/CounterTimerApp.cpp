// The application object of ct_graph: creates the main window, which brings
// the instruments into a known state before it is shown.
#include <wx/app.h>
#include <wx/image.h>

#include "CounterTimerFrame.h"
#include "DisplayLoss.h"
#include "ProgramSupport.h"
#include "ShutdownRequests.h"

class CounterTimerApp : public wxApp {
 public:
  CounterTimerApp() { ct::PreferX11Display(); }

  bool OnInit() override {
    ct::EnableTraceFromEnvironment();
    // The toolkit titles its message dialogs with this ("... Warning"), not
    // with the executable's name.
    SetAppDisplayName("QTX Counter Timer");
    ct::WatchShutdownRequests(*this);
    wxInitAllImageHandlers();
    ct::RouteLogToToolkit();
    CounterTimerFrame* frame = new CounterTimerFrame(nullptr, wxID_ANY);
    ct::WatchDisplayLoss([frame] { frame->ShutDownWithoutDisplay(); });
    frame->Show();
    SetTopWindow(frame);
    return true;
  }

  int OnExit() override {
    // Nothing may reach a dialog once the windows are gone.
    ct::StopRoutingLog();
    return wxApp::OnExit();
  }
};

wxIMPLEMENT_APP(CounterTimerApp);
