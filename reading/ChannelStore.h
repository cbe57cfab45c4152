#pragma once
// The channels of one instrument's reading: a fixed array of 32-bit counts,
// allocated once as zero pages that the system commits only when touched, and
// the fold of tick values into channels of a given number of ticks.
#include <cstdint>

namespace ct {

constexpr uint32_t kChannelCapacity = 100000000;

class ChannelStore {
 public:
  explicit ChannelStore(uint32_t capacity = kChannelCapacity);
  ~ChannelStore();
  ChannelStore(const ChannelStore&) = delete;
  ChannelStore& operator=(const ChannelStore&) = delete;

  uint32_t* channelTotals() { return totals_; }
  const uint32_t* channelTotals() const { return totals_; }
  uint32_t currentChannel = 0;   // the channel being filled = completed channels
  uint32_t tickInChannel = 0;    // ticks already in it
  // Bumped by every Reset, so that a reader keeping running figures of the
  // channels (the statistics window) notices that a new reading began.
  uint32_t resetCount = 0;
  uint32_t capacity() const { return capacity_; }
  bool Full() const { return currentChannel >= capacity_; }

  // Clears the entries up to currentChannel and both indices.
  void Reset();

  // Adds one tick value to the channel being filled (counts wrap modulo 2^32).
  // When the channel now holds `channelTicks` ticks (0 behaves as 1) it is
  // complete: returns true, and currentChannel has moved past it. A full
  // store takes no more values and returns false.
  bool AddTick(uint32_t value, uint32_t channelTicks);

 private:
  uint32_t* totals_ = nullptr;
  uint32_t capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace ct
