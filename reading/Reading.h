#pragma once
// One instrument's reading: the channels its tick values fold into, whether
// its full store has been reported, and the last channel it completed, held
// until the window shows it. Each engine keeps one per instrument slot.
#include <cstdint>
#include <string>

#include "ChannelStore.h"

namespace ct {

struct CompletedChannel {
  uint32_t channel = 0;
  uint32_t count = 0;
};

class Reading {
 public:
  Reading(int slot, uint32_t channelCapacity);

  ChannelStore& channels() { return store_; }
  const ChannelStore& channels() const { return store_; }

  // A reading begins on this instrument: channels cleared, the full-store
  // warning armed again, nothing held for display, nothing written yet.
  void Begin();

  // The instrument answered a fetch of this reading: it ran.
  void MarkRan() { ran_ = true; }

  // Folds one tick value into channels of `channelTicks` ticks. True when it
  // completed a channel, which is then held as lastCompleted(). A full store
  // takes nothing more (see CheckFull).
  bool Fold(uint32_t value, uint32_t channelTicks);
  const CompletedChannel& lastCompleted() const { return lastCompleted_; }

  // True when the store is full; the first time in a reading it also logs
  // the warning that says so.
  bool CheckFull();

  // The channel held since the last take, if any; false when none is held.
  bool TakeLastCompleted(CompletedChannel& channel);
  void DropLastCompleted() { held_ = false; }

  // Appends the completed channels (not the one being filled) to `path`.
  // A file that cannot be written is logged; the counts stay and
  // lastWriteFailed() says so. True when the file holds them.
  bool AppendTo(const std::string& path);

  // True when a stop has something to write: a reading that ran or holds
  // channels and is not in a file yet. A reading is written once, so a
  // second stop never repeats counts, and one that never ran leaves no
  // empty file behind.
  bool NeedsWriting() const;
  // The reading is not to be written at all: the trigger period still open
  // when a sum's reading stops, a partial sweep that no file takes.
  void SetAside() { setAside_ = true; }
  // The last attempt to write this reading failed. Not the same as "not in
  // a file yet": a reading that no stop wrote has not failed (NeedsWriting).
  bool lastWriteFailed() const { return lastWriteFailed_; }

 private:
  int slot_;
  ChannelStore store_;
  bool fullReported_ = false;
  bool begun_ = false;
  bool ran_ = false;
  bool written_ = false;
  bool setAside_ = false;
  bool lastWriteFailed_ = false;
  bool held_ = false;
  CompletedChannel lastCompleted_;
};

}  // namespace ct
