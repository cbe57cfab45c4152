#pragma once
// The reading timer's pace when a tick outlasts its period (slow exchanges):
// the window must still be drawn between ticks.
#include <chrono>

class wxTimer;

namespace ct {

// Made at the start of each reading-timer handler, around the tick. GTK
// counts a repeating timer's next expiry from the moment it fired, so after
// a tick longer than the period the timer is due again at once; timer
// events come before drawing in its main loop, and the window would not be
// repainted for as long as the reading runs. After such a tick the next one
// is put 1 ms after its end, which lets the paint that waits run first; the
// tick after that restores the timer's period.
class ReadingTimerPace {
 public:
  ReadingTimerPace(wxTimer& timer, int periodMs);
  ~ReadingTimerPace();
  ReadingTimerPace(const ReadingTimerPace&) = delete;
  ReadingTimerPace& operator=(const ReadingTimerPace&) = delete;

  static constexpr int kCatchUpMs = 1;

 private:
  wxTimer& timer_;
  int periodMs_;
  std::chrono::steady_clock::time_point begun_;
};

}  // namespace ct
