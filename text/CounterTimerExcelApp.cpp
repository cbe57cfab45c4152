#include "CounterTimerExcelApp.h"

#include "CounterTimerExcelFrame.h"
#include "ProgramSupport.h"
#include "ShutdownRequests.h"

wxIMPLEMENT_APP(CounterTimerExcelApp);

bool CounterTimerExcelApp::OnInit() {
  ct::EnableTraceFromEnvironment();
  ct::WatchShutdownRequests(*this);
  auto* frame = new CounterTimerExcelFrame(nullptr);
  frame->Show();
  SetTopWindow(frame);
  return true;
}
