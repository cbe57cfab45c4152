#include "FramePace.h"

namespace ct {

bool FramePace::Due(Clock::time_point now) {
  if (drawn_ && now - last_ < interval_) return false;
  drawn_ = true;
  last_ = now;
  return true;
}

std::chrono::milliseconds FramePace::Wait(Clock::time_point now) const {
  if (!drawn_ || now - last_ >= interval_) return std::chrono::milliseconds(0);
  // Rounded up, so that the wait never ends just before the redraw is due.
  const auto left = interval_ - (now - last_);
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(left);
  if (wait < left) ++wait;
  return wait;
}

}  // namespace ct
