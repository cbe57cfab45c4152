#include "FramePace.h"

#include <algorithm>

namespace ct {

bool FramePace::Due(Clock::time_point now) {
  if (drawn_ && now - last_ < gap_) return false;
  drawn_ = true;
  last_ = now;
  gap_ = interval_;
  return true;
}

void FramePace::Drew(Clock::time_point start, Clock::time_point end) {
  last_ = end;
  gap_ = std::max<Clock::duration>(interval_, end - start);
}

std::chrono::milliseconds FramePace::Wait(Clock::time_point now) const {
  if (!drawn_ || now - last_ >= gap_) return std::chrono::milliseconds(0);
  // Rounded up, so that the wait never ends just before the redraw is due.
  const auto left = gap_ - (now - last_);
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(left);
  if (wait < left) ++wait;
  return wait;
}

}  // namespace ct
