#include "FollowedReading.h"

#include <algorithm>

namespace ct {

bool FollowedReading::Take(const StatisticsSource& now, uint32_t maxChannels) {
  bool changed = false;
  // Fewer channels than taken can only be a reading that began again.
  if (now.device != device_ || now.resetCount != resetCount_ || now.completed < taken_) {
    series_.Reset();
    taken_ = 0;
    device_ = now.device;
    resetCount_ = now.resetCount;
    changed = true;
  }
  if (now.widthSeconds != width_) {
    width_ = now.widthSeconds;
    changed = true;
  }
  if (now.completed > taken_ && now.counts != nullptr) {
    const uint32_t count = std::min(now.completed - taken_, maxChannels);
    series_.Add(now.counts + taken_, count);
    taken_ += count;
    changed = true;
  }
  return changed;
}

}  // namespace ct
