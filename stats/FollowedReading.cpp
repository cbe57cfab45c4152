/*
 * Feeds a growing series of counts into an accumulator without adding a channel twice. Take asks
 * the cursor for the new range, resets the series if told to, then adds that range;
 * SavedReadingLook presents a stored reading as the same kind of source.
 */
#include "FollowedReading.h"

#include <algorithm>

namespace ct {

ReadingCursor::Look ReadingCursor::Next(const StatisticsSource& now, uint32_t maxChannels) {
  Look look;
  // Fewer channels than taken can only be a reading that began again.
  if (now.slot != slot_ || now.resetCount != resetCount_ || now.completed < taken_) {
    taken_ = 0;
    slot_ = now.slot;
    resetCount_ = now.resetCount;
    look.startOver = look.changed = true;
  }
  if (now.widthSeconds != width_) {
    width_ = now.widthSeconds;
    look.changed = true;
  }
  look.from = look.to = taken_;
  if (now.completed > taken_ && now.counts != nullptr) {
    // With 100 taken, 1000 completed and a limit of 300, this look covers [100, 400) and the next
    // starts at 400.
    look.to = taken_ + std::min(now.completed - taken_, maxChannels);
    taken_ = look.to;
    look.changed = true;
  }
  return look;
}

StatisticsSource SavedReadingLook(const SavedReading& saved, uint32_t opened) {
  StatisticsSource look;
  // Borrowed, not copied: saved must outlive the look and keep its vector unchanged.
  look.counts = saved.counts.data();
  look.completed = static_cast<uint32_t>(saved.counts.size());
  // A running reading's count of resets never comes near the top bit.
  look.resetCount = 0x80000000u | opened;
  look.slot = saved.slot;
  look.widthSeconds = saved.widthSeconds;
  return look;
}

bool FollowedReading::Take(const StatisticsSource& now, uint32_t maxChannels) {
  const ReadingCursor::Look look = cursor_.Next(now, maxChannels);
  if (look.startOver) series_.Reset();
  if (look.to > look.from) series_.Add(now.counts + look.from, look.to - look.from);
  return look.changed;
}

}  // namespace ct
