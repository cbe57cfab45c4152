#include "CounterTimerExcelApp.h"

#include "CounterTimerExcelFrame.h"
#include "DisplayLoss.h"
#include "ProgramSupport.h"
#include "ShutdownRequests.h"

wxIMPLEMENT_APP(CounterTimerExcelApp);

CounterTimerExcelApp::CounterTimerExcelApp() { ct::PreferX11Display(); }

bool CounterTimerExcelApp::OnInit() {
  ct::EnableTraceFromEnvironment();
  // The toolkit titles its message dialogs with this, not the executable's name.
  SetAppDisplayName("QTX CT");
  ct::WatchShutdownRequests(*this);
  auto* frame = new CounterTimerExcelFrame(nullptr);
  ct::WatchDisplayLoss([frame] { frame->ShutDownWithoutDisplay(); });
  frame->Show();
  SetTopWindow(frame);
  return true;
}
