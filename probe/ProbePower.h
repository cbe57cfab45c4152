#pragma once
// The computer's sleep and shutdown for a subcommand that runs for a while
// (record, plateau), as the programs have them (reading/PowerPolicy.h):
// while it runs it holds logind's locks (on Windows the execution state),
// and a sleep or a shutdown that comes ends it as SIGTERM does. The
// announcements are run from the command's own wait loop (Dispatch), on
// its thread.
#include <functional>
#include <memory>

#include "PowerPolicy.h"

namespace ct::probe {

class ProbePower {
 public:
  // `end` stops the command with its files written and the voltage
  // restored; a sleep waits for it before the locks go.
  explicit ProbePower(std::function<void()> end);
  // The locks go.
  ~ProbePower();
  ProbePower(const ProbePower&) = delete;
  ProbePower& operator=(const ProbePower&) = delete;

  // The command started: the locks are taken.
  void Running();
  // Runs the announcements that have arrived, without waiting.
  void Dispatch();
  // A sleep or a shutdown has ended the command.
  bool ended() const { return ended_; }

 private:
  void End(const char* why);

  std::function<void()> end_;
  bool ended_ = false;
  std::unique_ptr<SystemPower> system_;
  std::unique_ptr<PowerPolicy> policy_;
};

}  // namespace ct::probe
