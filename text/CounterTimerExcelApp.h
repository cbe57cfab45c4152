#pragma once
#include <wx/app.h>

class CounterTimerExcelApp : public wxApp {
 public:
  bool OnInit() override;
};

wxDECLARE_APP(CounterTimerExcelApp);
