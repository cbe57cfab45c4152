#pragma once
// What a running reading does when the computer wants to sleep or shut
// down. While a reading runs the program holds the system's locks: the
// computer does not go to sleep on its own (idle timeout), and a sleep or
// a shutdown that comes all the same (a closed lid, a forced sleep, the
// power button, updates) waits until the program has done its part. A
// sleep stops the reading with its files, as Stop does, and the program
// runs on; after the wake-up the status bar says why the reading stopped.
// A shutdown runs the program's ordinary shutdown, as Quit does.
#include <functional>
#include <string>

#include "SystemPower.h"

namespace ct {

inline const std::string kStoppedBySleepText =
    "The reading was stopped because the computer went to sleep";

class PowerPolicy {
 public:
  struct Program {
    std::function<void()> stopReading;  // with its output files, as Stop
    std::function<void()> shutDown;     // as Quit; the program then ends with 0
    std::function<void(const std::string&)> showStatus;
  };
  // `power` may be null: no such service (a container, another init system);
  // then nothing is held and nothing is said.
  PowerPolicy(SystemPower* power, Program program);

  // The reading timer started or stopped.
  void ReadingRunning(bool running);
  // The program's shutdown has done its device part (for ct_graph the high
  // voltage is 0 by then): the locks go, whoever asked for the shutdown.
  void ShutDownDone();
  // The system's announcements: true before, false after (a wake-up).
  void PrepareForSleep(bool before);
  void PrepareForShutdown(bool before);

  bool holding() const { return holding_; }

 private:
  void Hold(bool hold);

  SystemPower* power_;
  Program program_;
  bool running_ = false;
  bool holding_ = false;
  bool stoppingForSleep_ = false;
  bool stoppedBySleep_ = false;
  bool shuttingDown_ = false;
};

}  // namespace ct
