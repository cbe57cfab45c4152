#pragma once
// The computer's sleep and shutdown as the programs see them.
//
// Linux: systemd-logind over the system bus (GDBus). While a reading runs
// the program holds a "sleep:idle" block lock (no sleep on its own) and a
// "shutdown:sleep" delay lock (a sleep or shutdown that comes all the same
// waits until the program lets go); logind's PrepareForSleep and
// PrepareForShutdown signals reach the callbacks on the GUI thread. Without
// a system bus or without logind there is nothing: null, and nothing said.
//
// Windows: SetThreadExecutionState keeps the system awake while a reading
// runs; the end of the session reaches the program as the toolkit's
// end-session events (ShutdownRequests), so there are no callbacks.
#include <functional>
#include <memory>
#include <string>

#include "PowerPolicy.h"

namespace ct {

std::unique_ptr<SystemPower> ConnectSystemPower(const std::string& program,
                                                std::function<void(bool before)> prepareForSleep,
                                                std::function<void(bool before)> prepareForShutdown);

// Both together, as each window uses them: the policy, with the system's
// side when there is one.
class ReadingPower {
 public:
  ReadingPower(const std::string& program, PowerPolicy::Program actions);
  ~ReadingPower();
  PowerPolicy& policy() { return *policy_; }

 private:
  std::unique_ptr<SystemPower> system_;
  std::unique_ptr<PowerPolicy> policy_;
};

}  // namespace ct
