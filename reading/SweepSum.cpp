/*
 * Adds sweeps channel by channel into 64-bit sums; both vectors grow together, with zeros, to the
 * longest sweep, so a shorter one leaves the later channels untouched.
 */
#include "SweepSum.h"

#include <algorithm>

namespace ct {

void SweepSum::Reset() {
  sweeps_ = 0;
  counts_.clear();
  reached_.clear();
}

void SweepSum::Add(const uint32_t* totals, uint32_t count, uint32_t limit) {
  if (limit != 0) count = std::min(count, limit);
  if (count > counts_.size()) {
    counts_.resize(count, 0);
    reached_.resize(count, 0);
  }
  for (uint32_t k = 0; k < count; ++k) {
    counts_[k] += totals[k];
    ++reached_[k];
  }
  ++sweeps_;
}

uint64_t SweepSum::Ticks(uint32_t channelTicks) const {
  uint64_t channels = 0;
  // Sweeps of 3 and 2 channels give 2 + 2 + 1 = 5.
  for (uint32_t r : reached_) channels += r;
  return channels * channelTicks;
}

}  // namespace ct
