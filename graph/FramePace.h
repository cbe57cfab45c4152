#pragma once
// At most one redraw a frame interval, for a view that is told of changes
// far more often than a person can see (a sum redrawn at each sweep, and
// sweeps that may come a thousand a second): a change asks Due; when it is
// too early the owner waits Wait() and asks again, so the last change is
// always drawn, at most one interval late.
#include <chrono>

namespace ct {

class FramePace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FramePace(std::chrono::milliseconds interval) : interval_(interval) {}

  // True when a redraw may happen at `now`; it is then counted as done.
  bool Due(Clock::time_point now);
  // The redraw that Due allowed took from `start` to `end`: the next one is
  // due an interval after its end, or as long after it as it took when that
  // is longer, so that redraws of a long sum take at most half the thread.
  void Drew(Clock::time_point start, Clock::time_point end);
  // How long from `now` until the next redraw is due (0 when it is).
  std::chrono::milliseconds Wait(Clock::time_point now) const;

 private:
  std::chrono::milliseconds interval_;
  Clock::duration gap_{interval_};
  bool drawn_ = false;
  Clock::time_point last_{};
};

}  // namespace ct
