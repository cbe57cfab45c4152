#pragma once
// SIGTERM, SIGHUP and SIGINT (SIGINT, SIGTERM and SIGBREAK on Windows) as a
// request to run the program's ordinary shutdown. The signal handler only
// writes one byte to a pipe; a small thread waits on the pipe and hands the
// first signal to a callback, which must not do the shutdown itself but
// pass it on to the GUI thread. Later signals are counted and otherwise
// ignored: a shutdown under way is never started again. SIGHUP and SIGINT
// (SIGINT and SIGBREAK) stay ignored when they were ignored at start-up.
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace ct {

// The signals a watch takes, SIGTERM among them, in the platform's order.
const std::vector<int>& TerminationSignalNumbers();

class TerminationWatch {
 public:
  // Installs the handlers. `onSignal` runs on the watch's thread, once,
  // with the number of the first signal.
  explicit TerminationWatch(std::function<void(int signal)> onSignal);
  // Puts the previous handlers back and ends the thread.
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  // Signals received so far (the first included).
  int received() const { return received_.load(); }

 private:
  void Run();

  std::function<void(int)> onSignal_;
  std::atomic<int> received_{0};
  std::thread thread_;
};

}  // namespace ct
