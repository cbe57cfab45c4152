#include "ReadingShutdown.h"

#include <utility>

#include <wx/log.h>

#include "ProgramSupport.h"
#include "ShutdownRequests.h"

namespace ct {

ReadingShutdown::ReadingShutdown(Parts parts, Options options)
    : parts_(parts),
      options_(std::move(options)),
      power_(options_.program,
             PowerPolicy::Program{[this] { StopForSleep(); },
                                  [] { RequestShutdown("the system shuts down"); },
                                  [this](const std::string& text) { parts_.view.ShowStatus(text); }}) {}

void ReadingShutdown::ShutDown() { Run(true); }

void ReadingShutdown::ShutDownWithoutDisplay() {
  Run(false);
  parts_.core.LetJournalGo();
  parts_.journal.reset();
}

void ReadingShutdown::Run(bool display) {
  if (done_) return;
  done_ = true;
  // A scan first leaves the instruments at their files' voltage; the exit
  // settings below then switch it off.
  if (options_.endLease) options_.endLease(display);
  parts_.core.StopForShutdown(ShutdownBySignal() ? kEndSignal : kEndShutdown);
  wxLogTrace(kTraceMask, "tick stats: %s", parts_.core.tickStats().Summary());
  TraceJournalStats(parts_.journal.get());
  if (options_.exitSettings) parts_.core.SendExitSettings();
  parts_.settingsTimer.Stop();
  parts_.readingTimer.Stop();
  parts_.link.ReleaseDevices();
  // At the end of a Windows session the process ends as soon as this
  // returns: the stopped readings' journals must be gone by then.
  if (parts_.journal) parts_.journal->Drain();
  power_.policy().ShutDownDone();
}

void ReadingShutdown::StopForSleep() {
  // As Stop, but the files are written even when an instrument no longer
  // answers: the sleep would lose them.
  parts_.core.StopForShutdown(ct::kEndSleep);
  parts_.view.StopReadingTimer();
  // A controlling program's S after the wake-up finds the reading stopped
  // already and writes its channels no second time.
  parts_.core.ForgetRunRequests();
}

}  // namespace ct
