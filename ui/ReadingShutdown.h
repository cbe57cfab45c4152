#pragma once
// How a window's readings end, alike in ct_graph and ct_text: the shutdown
// of Quit, a signal or the end of the session (the stop with its files, for
// ct_graph then the settings with high voltage 0, both timers stopped, the
// devices released, the stopped readings' journals gone), the same when the
// display is gone (no window touched), and the stop for a sleep. It holds
// the system's sleep and shutdown locks while a reading runs.
#include <functional>
#include <memory>
#include <string>

#include <wx/timer.h>

#include "DeviceLink.h"
#include "ReadingCore.h"
#include "ReadingJournal.h"
#include "ReadingPower.h"

namespace ct {

class ReadingShutdown {
 public:
  // The window's own parts; they outlive this object.
  struct Parts {
    ReadingCore& core;
    ReadingView& view;
    DeviceLink& link;
    std::unique_ptr<ReadingJournal>& journal;  // reset when the display is gone
    wxTimer& settingsTimer;
    wxTimer& readingTimer;
  };
  struct Options {
    std::string program;  // the name logind shows with the locks
    // H with high voltage 0 after the stop, as ct_graph's Exit.
    bool exitSettings = false;
    // Ends another owner's hold on the instruments (ct_graph's plateau
    // scan) before the stop; with `display` false it touches no window.
    std::function<void(bool display)> endLease;
  };

  ReadingShutdown(Parts parts, Options options);

  // Runs once, whichever comes first: Quit, the window's close, a signal,
  // the end of the session or the system's shutdown.
  void ShutDown();
  // The display is gone: ShutDown touching no window, and the journal's
  // removals on the disk before the process ends.
  void ShutDownWithoutDisplay();
  bool done() const { return done_; }

  // The reading timer started or stopped: the locks follow it.
  void ReadingRunning(bool running) { power_.policy().ReadingRunning(running); }

 private:
  void Run(bool display);
  // The computer goes to sleep: the reading stops with its files.
  void StopForSleep();

  Parts parts_;
  Options options_;
  bool done_ = false;
  ReadingPower power_;
};

}  // namespace ct
