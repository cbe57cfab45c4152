/*
 * Brings ct_text up in the order the display demands. The constructor picks the display backend,
 * Initialize answers the command line while no display is needed, and OnInit builds the frame once
 * the display is open. The display watch then leads a lost connection to the frame's device part.
 */
#include "CounterTimerExcelApp.h"

#include "CounterTimerExcelFrame.h"
#include "DisplayLoss.h"
#include "FileSystem.h"
#include "ProgramOptions.h"
#include "ProgramSupport.h"
#include "ShutdownRequests.h"

wxIMPLEMENT_APP(CounterTimerExcelApp);

CounterTimerExcelApp::CounterTimerExcelApp() { ct::PreferX11Display(); }

// Runs before the toolkit opens the display: --help and --version need none.
bool CounterTimerExcelApp::Initialize(int& argc, wxChar** argv) {
  // Exits on any argument, so the toolkit's own parsing below is reached just when there are none.
  ct::EndOnProgramOptions("ct_text",
                          "Shows the count of the channel completed last of each of up to two USB HID\n"
                          "counter-timers and appends every reading to Output/Output_1.txt and\n"
                          "Output/Output_2.txt; driven through the settings files (their first letter).\n"
                          "The program takes no other options.",
                          argc, argv);
  return wxApp::Initialize(argc, argv);
}

bool CounterTimerExcelApp::OnInit() {
  ct::EnableTraceFromEnvironment();
  // The toolkit titles its message dialogs with this, not the executable's name.
  SetAppDisplayName("QTX CT");
  ct::FailWritesPastFileSizeLimit();
  ct::WatchShutdownRequests(*this);
  auto* frame = new CounterTimerExcelFrame(nullptr);
  ct::WatchDisplayLoss([frame] { frame->ShutDownWithoutDisplay(); });
  frame->Show();
  SetTopWindow(frame);
  // False would end the program before its event loop starts.
  return true;
}
