// The application object of ct_graph: creates the main window, which brings
// the instruments into a known state before it is shown.
#include <wx/app.h>
#include <wx/event.h>
#include <wx/image.h>

#include "CounterTimerFrame.h"
#include "DisplayLoss.h"
#include "FileSystem.h"
#include "ProgramOptions.h"
#include "ProgramSupport.h"
#include "ShutdownRequests.h"

class CounterTimerApp : public wxApp {
 public:
  CounterTimerApp() { ct::PreferX11Display(); }

  // Runs before the toolkit opens the display: --help and --version need none.
  bool Initialize(int& argc, wxChar** argv) override {
    ct::EndOnProgramOptions("ct_graph",
                            "Takes and plots readings of up to two USB HID counter-timers, in a window.\n"
                            "The File menu opens the Counting statistics (Ctrl-T), Decay fit and\n"
                            "High-voltage plateau windows. The program takes no other options.",
                            argc, argv);
    return wxApp::Initialize(argc, argv);
  }

  bool OnInit() override {
    ct::EnableTraceFromEnvironment();
    // The toolkit titles its message dialogs with this ("... Warning"), not
    // with the executable's name.
    SetAppDisplayName("QTX Counter Timer");
    ct::FailWritesPastFileSizeLimit();
    ct::WatchShutdownRequests(*this);
    wxInitAllImageHandlers();
    ct::RouteLogToToolkit();
    // No window of ours asks for update events (menus and buttons are set
    // where their state changes), yet by default the toolkit sends one to
    // every control after every event: about 100 times a second during a
    // reading. The print preview's zoom and page buttons, which use them,
    // follow at the first event past this interval (the reading's and the
    // settings' timers bring one at least twice a second).
    wxUpdateUIEvent::SetUpdateInterval(100);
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
