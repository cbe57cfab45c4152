#pragma once
#include <wx/app.h>

class CounterTimerExcelApp : public wxApp {
 public:
  CounterTimerExcelApp();
  bool OnInit() override;
};

wxDECLARE_APP(CounterTimerExcelApp);
