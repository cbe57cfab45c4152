#include "CounterTimerExcelApp.h"

#include <wx/log.h>
#include <wx/utils.h>

#include "CounterTimerExcelFrame.h"

wxIMPLEMENT_APP(CounterTimerExcelApp);

bool CounterTimerExcelApp::OnInit() {
  // wxIMPLEMENT_APP turns trace messages off in release builds; asking for
  // them with WXTRACE turns them back on.
  if (wxGetEnv("WXTRACE", nullptr)) wxLog::SetLogLevel(wxLOG_Trace);
  auto* frame = new CounterTimerExcelFrame(nullptr);
  frame->Show();
  SetTopWindow(frame);
  return true;
}
