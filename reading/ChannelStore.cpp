#include "ChannelStore.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "ZeroedPages.h"

namespace ct {

namespace {
// One entry at least, so that channelTotals() is always a valid pointer.
size_t StorageBytes(uint32_t capacity) {
  return static_cast<size_t>(capacity > 0 ? capacity : 1) * sizeof(uint32_t);
}
}  // namespace

ChannelStore::ChannelStore(uint32_t capacity) : capacity_(capacity) {
  const size_t bytes = StorageBytes(capacity);
  // Two arrays of 100,000,000 channels cost memory only for channels in use.
  if (void* pages = MapZeroedPages(bytes)) {
    totals_ = static_cast<uint32_t*>(pages);
    mapped_ = true;
    return;
  }
  totals_ = static_cast<uint32_t*>(std::calloc(bytes / sizeof(uint32_t), sizeof(uint32_t)));
  if (totals_ == nullptr) throw std::bad_alloc();
}

ChannelStore::~ChannelStore() {
  if (mapped_) {
    UnmapZeroedPages(totals_, StorageBytes(capacity_));
    return;
  }
  std::free(totals_);
}

void ChannelStore::Reset() {
  // Only the completed channels and the one being filled can hold counts.
  if (capacity_ > 0) {
    const uint32_t last = currentChannel < capacity_ ? currentChannel : capacity_ - 1;
    std::memset(totals_, 0, (static_cast<size_t>(last) + 1) * sizeof(uint32_t));
  }
  currentChannel = 0;
  tickInChannel = 0;
  ++resetCount;
}

bool ChannelStore::AddTick(uint32_t value, uint32_t channelTicks) {
  if (Full()) return false;
  totals_[currentChannel] += value;
  ++tickInChannel;
  if (tickInChannel >= channelTicks) {  // 0 ticks closes on every value, as 1 does
    ++currentChannel;
    tickInChannel = 0;
    return true;
  }
  return false;
}

}  // namespace ct
