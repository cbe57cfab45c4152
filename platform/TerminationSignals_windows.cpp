#include "TerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <iterator>

#include <fcntl.h>
#include <io.h>

namespace ct {

namespace {

// One watch per process: the handlers reach it only through this pipe.
int gPipe[2] = {-1, -1};
constexpr unsigned char kQuitWatch = 0;  // written by the destructor, not a signal

// A signal that was ignored when the program started stays ignored
// (`nohup ct_text &` keeps a reading through the end of the terminal), but
// for SIGTERM: that one is how the system asks a program to end.
bool gHandled[3] = {false, false, false};

const int kSignals[] = {SIGINT, SIGTERM, SIGBREAK};
void (*gPrevious[3])(int);

void OnSignal(int signal) {
  const unsigned char byte = static_cast<unsigned char>(signal);
  _write(gPipe[1], &byte, 1);
  // The C runtime resets the handler before calling it.
  std::signal(signal, OnSignal);
}

}  // namespace

const std::vector<int>& TerminationSignalNumbers() {
  static const std::vector<int> numbers(std::begin(kSignals), std::end(kSignals));
  return numbers;
}

TerminationWatch::TerminationWatch(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  if (_pipe(gPipe, 256, _O_BINARY | _O_NOINHERIT) != 0) return;
  for (int k = 0; k < 3; ++k) {
    gPrevious[k] = std::signal(kSignals[k], OnSignal);
    gHandled[k] = !(gPrevious[k] == SIG_IGN && kSignals[k] != SIGTERM);
    if (!gHandled[k]) std::signal(kSignals[k], SIG_IGN);
  }
  thread_ = std::thread([this] { Run(); });
}

TerminationWatch::~TerminationWatch() {
  if (gPipe[1] < 0) return;
  for (int k = 0; k < 3; ++k) {
    if (gHandled[k]) std::signal(kSignals[k], gPrevious[k]);
  }
  _write(gPipe[1], &kQuitWatch, 1);
  thread_.join();
  _close(gPipe[0]);
  _close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

void TerminationWatch::Run() {
  for (;;) {
    unsigned char byte = 0;
    const int n = _read(gPipe[0], &byte, 1);
    if (n <= 0 || byte == kQuitWatch) return;
    if (received_.fetch_add(1) == 0 && onSignal_) onSignal_(byte);
  }
}

}  // namespace ct
