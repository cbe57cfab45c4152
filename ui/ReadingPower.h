#pragma once
// The system's sleep and shutdown (platform/SystemPower.h) with a window's
// reading policy (reading/PowerPolicy.h): logind's announcements reach the
// policy on the GUI thread, through the toolkit's main loop, and what the
// locks do goes to the trace ("power: ...").
#include <memory>
#include <string>

#include "PowerPolicy.h"

namespace ct {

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
