#include "CounterTimerExcelApp.h"

#include "CounterTimerExcelFrame.h"
#include "ProgramSupport.h"

wxIMPLEMENT_APP(CounterTimerExcelApp);

bool CounterTimerExcelApp::OnInit() {
  ct::EnableTraceFromEnvironment();
  auto* frame = new CounterTimerExcelFrame(nullptr);
  frame->Show();
  SetTopWindow(frame);
  return true;
}
