#include "ReadingTimerPace.h"

#include <wx/timer.h>

namespace ct {

ReadingTimerPace::ReadingTimerPace(wxTimer& timer, int periodMs)
    : timer_(timer), periodMs_(periodMs), begun_(std::chrono::steady_clock::now()) {
  // The catch-up tick: the period again from here.
  if (timer_.IsOneShot() && !timer_.IsRunning()) timer_.Start(periodMs_, wxTIMER_CONTINUOUS);
}

ReadingTimerPace::~ReadingTimerPace() {
  // A tick that stopped the reading leaves the timer stopped.
  if (!timer_.IsRunning() || timer_.IsOneShot()) return;
  if (std::chrono::steady_clock::now() - begun_ >= std::chrono::milliseconds(periodMs_)) {
    timer_.StartOnce(kCatchUpMs);
  }
}

}  // namespace ct
