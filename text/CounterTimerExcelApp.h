/*
 * Declares the application object whose overrides run around the opening of the display.
 */
#pragma once
#include <wx/app.h>

class CounterTimerExcelApp : public wxApp {
 public:
  CounterTimerExcelApp();
  bool Initialize(int& argc, wxChar** argv) override;
  bool OnInit() override;
};

wxDECLARE_APP(CounterTimerExcelApp);
