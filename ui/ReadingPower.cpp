/*
 * Wires a window's reading policy to the system's power side: announcements reach the policy
 * through callbacks, and the policy is given a plain pointer back to the system side.
 */
#include "ReadingPower.h"

#include <utility>

#include <wx/log.h>

#include "ProgramSupport.h"

namespace ct {

ReadingPower::ReadingPower(const std::string& program, PowerPolicy::Program actions) {
  SystemPowerEvents events;
  events.prepareForSleep = [this](bool before) { policy_->PrepareForSleep(before); };
  events.prepareForShutdown = [this](bool before) { policy_->PrepareForShutdown(before); };
  events.trace = [](const std::string& text) { wxLogTrace(kTraceMask, "%s", wxString::FromUTF8(text)); };
  system_ = ConnectSystemPower(program, std::move(events));
  policy_ = std::make_unique<PowerPolicy>(system_.get(), std::move(actions));
}

ReadingPower::~ReadingPower() {
  // The policy goes first, as it was given a plain pointer to system_.
  policy_.reset();
  system_.reset();
}

}  // namespace ct
