#include "SystemPower.h"

#include <utility>

#include <windows.h>

namespace ct {

namespace {

class ExecutionStatePower : public SystemPower {
 public:
  explicit ExecutionStatePower(SystemPowerEvents events) : events_(std::move(events)) {}
  ~ExecutionStatePower() override { ReleaseLocks(); }
  void HoldLocks() override {
    // ES_SYSTEM_REQUIRED: no sleep on its own; the display may go dark.
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    Trace("power: sleep lock held (execution state)");
  }
  void ReleaseLocks() override {
    SetThreadExecutionState(ES_CONTINUOUS);
    Trace("power: lock released");
  }

 private:
  void Trace(const std::string& text) const {
    if (events_.trace) events_.trace(text);
  }

  SystemPowerEvents events_;
};

}  // namespace

std::unique_ptr<SystemPower> ConnectSystemPower(const std::string&, SystemPowerEvents events) {
  return std::make_unique<ExecutionStatePower>(std::move(events));
}

// The announcements reach the programs as end-session events; there is
// nothing to dispatch.
void DispatchSystemPowerEvents() {}

}  // namespace ct
