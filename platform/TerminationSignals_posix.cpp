#include "TerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace ct {

namespace {

// One watch per process: the handlers reach it only through this pipe.
int gPipe[2] = {-1, -1};
constexpr unsigned char kQuitWatch = 0;  // written by the destructor, not a signal

// A signal that was ignored when the program started stays ignored
// (`nohup ct_text &` keeps a reading through the end of the terminal), but
// for SIGTERM: that one is how the system asks a program to end.
bool gHandled[3] = {false, false, false};

const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction gPrevious[3];

void OnSignal(int signal) {
  // Only async-signal-safe calls here: one byte, errno kept.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  ssize_t written = write(gPipe[1], &byte, 1);
  (void)written;
  errno = saved;
}

}  // namespace

const std::vector<int>& TerminationSignalNumbers() {
  static const std::vector<int> numbers(std::begin(kSignals), std::end(kSignals));
  return numbers;
}

TerminationWatch::TerminationWatch(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  if (pipe(gPipe) != 0) return;
  for (int fd : gPipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int k = 0; k < 3; ++k) {
    sigaction(kSignals[k], nullptr, &gPrevious[k]);
    gHandled[k] = !(gPrevious[k].sa_handler == SIG_IGN && kSignals[k] != SIGTERM);
    if (gHandled[k]) sigaction(kSignals[k], &action, nullptr);
  }
  thread_ = std::thread([this] { Run(); });
}

TerminationWatch::~TerminationWatch() {
  if (gPipe[1] < 0) return;
  for (int k = 0; k < 3; ++k) {
    if (gHandled[k]) sigaction(kSignals[k], &gPrevious[k], nullptr);
  }
  ssize_t written = write(gPipe[1], &kQuitWatch, 1);
  (void)written;
  thread_.join();
  close(gPipe[0]);
  close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

void TerminationWatch::Run() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = read(gPipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kQuitWatch) return;
    if (received_.fetch_add(1) == 0 && onSignal_) onSignal_(byte);
  }
}

}  // namespace ct
