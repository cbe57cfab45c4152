#include "PowerPolicy.h"

#include <utility>

namespace ct {

PowerPolicy::PowerPolicy(SystemPower* power, Program program)
    : power_(power), program_(std::move(program)) {}

void PowerPolicy::Hold(bool hold) {
  if (power_ == nullptr || hold == holding_) return;
  holding_ = hold;
  if (hold) {
    power_->HoldLocks();
  } else {
    power_->ReleaseLocks();
  }
}

void PowerPolicy::ReadingRunning(bool running) {
  running_ = running;
  // A stop for a sleep or a shutdown keeps the locks until its files are
  // written and, at a shutdown, the instruments are safe.
  if (!shuttingDown_ && !stoppingForSleep_) Hold(running);
}

void PowerPolicy::ShutDownDone() {
  shuttingDown_ = true;
  running_ = false;
  Hold(false);
}

void PowerPolicy::PrepareForSleep(bool before) {
  if (before) {
    if (!running_) return;
    // The files first: the system sleeps as soon as the locks are gone.
    stoppingForSleep_ = true;
    program_.stopReading();
    stoppingForSleep_ = false;
    stoppedBySleep_ = true;
    running_ = false;
    Hold(false);
    return;
  }
  if (stoppedBySleep_) {
    stoppedBySleep_ = false;
    program_.showStatus(kStoppedBySleepText);
  }
}

void PowerPolicy::PrepareForShutdown(bool before) {
  if (!before || shuttingDown_) return;
  shuttingDown_ = true;
  // The locks go at ShutDownDone, once the instruments are safe.
  program_.shutDown();
}

}  // namespace ct
