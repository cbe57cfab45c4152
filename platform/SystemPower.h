#pragma once
// The computer's sleep and shutdown as a program sees them, without a
// toolkit: the programs and `ct_probe` share it.
//
// Linux: systemd-logind over the system bus (GIO's GDBus). While a reading
// runs the program holds a "sleep:idle" block lock (no sleep on its own) and
// a "shutdown:sleep" delay lock (a sleep or shutdown that comes all the same
// waits until the program lets go). logind's PrepareForSleep and
// PrepareForShutdown signals reach the callbacks in GLib's default main
// context of the thread that connected: the toolkit's main loop runs it in
// the programs, DispatchSystemPowerEvents in a program without one.
//
// Windows: SetThreadExecutionState keeps the system awake while a reading
// runs; the end of the session reaches the programs as the toolkit's
// end-session events, so there are no callbacks.
#include <functional>
#include <memory>
#include <string>

namespace ct {

class SystemPower {
 public:
  virtual ~SystemPower() = default;
  // Keeps the system from sleeping on its own, and makes sleep and shutdown
  // wait for the program. Called again while held, it does nothing.
  virtual void HoldLocks() = 0;
  // Lets the system sleep and shut down without waiting any more.
  virtual void ReleaseLocks() = 0;
};

struct SystemPowerEvents {
  // The system's announcements: true before, false after (a wake-up).
  std::function<void(bool before)> prepareForSleep;
  std::function<void(bool before)> prepareForShutdown;
  // One line per lock taken, refused or released and per announcement, for
  // the programs' traces ("power: ..."); may be empty.
  std::function<void(const std::string&)> trace;
};

// Null when there is no such service (no system bus, no logind: a
// container, another init system); then nothing is said.
std::unique_ptr<SystemPower> ConnectSystemPower(const std::string& program, SystemPowerEvents events);

// Runs the callbacks of the announcements that have arrived, without
// waiting; for a program that runs no GLib main loop of its own.
void DispatchSystemPowerEvents();

}  // namespace ct
