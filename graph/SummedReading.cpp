/*
 * Gives a window a steady 32-bit copy of a sum that goes on growing in 64 bits. Look() counts down
 * the looks a snapshot is held for, then compares the sum with the snapshot and replaces it only
 * if something differs. Each replacement changes the reset count, by which the window can tell a
 * new look from the old one.
 */
#include "SummedReading.h"

#include <algorithm>
#include <limits>

namespace ct {

std::size_t ChannelsInEverySweep(uint32_t sweeps, const std::vector<uint32_t>& reached) {
  if (sweeps == 0) return 0;
  // The first channel short of the full count ends the run, even if later ones are complete: 5
  // sweeps with reached 5, 5, 4, 5 give 2 channels.
  const auto short_ = std::find_if(reached.begin(), reached.end(), [sweeps](uint32_t n) { return n < sweeps; });
  return static_cast<std::size_t>(short_ - reached.begin());
}

StatisticsSource SummedLook::Look(const SumState& now) {
  if (looksLeft_ > 0) --looksLeft_;
  if (looksLeft_ == 0) {
    std::size_t n = now.counts != nullptr && now.reached != nullptr ? ChannelsInEverySweep(now.sweeps, *now.reached) : 0;
    if (now.counts != nullptr) n = std::min(n, now.counts->size());
    bool tooLarge = false;
    std::size_t tooLargeAt = 0;
    for (std::size_t c = 0; c < n && !tooLarge; ++c) {
      if ((*now.counts)[c] > std::numeric_limits<uint32_t>::max()) {
        tooLarge = true;
        tooLargeAt = c;
      }
    }
    // The sizes are compared before the loop below indexes counts_. For a sum too large, counts_
    // is empty and its size says nothing, so it is left out.
    bool same = fresh_ && now.slot == slot_ && now.widthSeconds == width_ && now.sweeps == sweeps_ &&
                tooLarge == tooLarge_ && (tooLarge || counts_.size() == n);
    for (std::size_t c = 0; same && !tooLarge && c < n; ++c) same = counts_[c] == (*now.counts)[c];
    if (!same) {
      fresh_ = true;
      ++changes_;
      slot_ = now.slot;
      width_ = now.widthSeconds;
      sweeps_ = now.sweeps;
      tooLarge_ = tooLarge;
      counts_.clear();
      if (!tooLarge) {
        counts_.reserve(n);
        for (std::size_t c = 0; c < n; ++c) counts_.push_back(static_cast<uint32_t>((*now.counts)[c]));
      }
      if (tooLarge) {
        note_ = "the sum of channel " + std::to_string(tooLargeAt) + " passes 4294967295 counts; not shown";
      } else if (now.sweeps == 0) {
        note_ = "no sweep summed yet";
      } else {
        note_ = "sum of " + std::to_string(now.sweeps) + (now.sweeps == 1 ? " sweep, " : " sweeps, ") +
                std::to_string(n) + (n == 1 ? " channel" : " channels") + " in every sweep";
      }
      // Held until a window taking takePerLook_ a look has all of it.
      looksLeft_ = static_cast<uint32_t>(std::max<std::size_t>(1, (n + takePerLook_ - 1) / takePerLook_));
    }
  }
  // Taken afresh at each look, even while the counts are held; a new dead time alone makes no new
  // snapshot.
  deadTime_ = now.deadTime;
  StatisticsSource look;
  // Points into counts_, so the look is valid only until a later Look() replaces the snapshot or
  // this object goes away.
  look.counts = counts_.data();
  look.completed = static_cast<uint32_t>(counts_.size());
  // Running readings count resets from 0 and saved ones set the top bit.
  look.resetCount = 0x40000000u | (changes_ & 0x3FFFFFFFu);
  look.slot = slot_ < 0 ? now.slot : slot_;
  look.widthSeconds = width_ < 0 ? now.widthSeconds : width_;
  look.deadTime = deadTime_;
  return look;
}

StatisticsSource PastTheMarkersChannel(StatisticsSource look) {
  if (look.completed > 0) {
    ++look.counts;
    --look.completed;
  }
  return look;
}

}  // namespace ct
