#include "ProbePower.h"

#include <cstdio>
#include <utility>

namespace ct::probe {

ProbePower::ProbePower(std::function<void()> end) : end_(std::move(end)) {
  SystemPowerEvents events;
  events.prepareForSleep = [this](bool before) { policy_->PrepareForSleep(before); };
  events.prepareForShutdown = [this](bool before) { policy_->PrepareForShutdown(before); };
  system_ = ConnectSystemPower("ct_probe", std::move(events));
  // The command ends at a sleep too: nobody is there to start it again
  // after the wake-up, so there is no status to show then.
  policy_ = std::make_unique<PowerPolicy>(
      system_.get(), PowerPolicy::Program{[this] { End("the computer goes to sleep"); },
                                          [this] { End("the computer shuts down"); }, [](const std::string&) {}});
}

ProbePower::~ProbePower() {
  policy_->ShutDownDone();
  policy_.reset();
  system_.reset();
}

void ProbePower::Running() { policy_->ReadingRunning(true); }

void ProbePower::Dispatch() { DispatchSystemPowerEvents(); }

void ProbePower::End(const char* why) {
  if (ended_) return;
  ended_ = true;
  end_();
  std::fprintf(stderr, "ct_probe: stopped: %s\n", why);
}

}  // namespace ct::probe
