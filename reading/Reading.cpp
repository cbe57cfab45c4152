/*
 * Folds tick values into channels, holds the newest completed one until it is taken, and tracks in
 * flags, which Begin resets, whether the counts still need a file.
 */
#include "Reading.h"

#include "Log.h"
#include "OutputFile.h"

namespace ct {

Reading::Reading(int slot, uint32_t channelCapacity) : slot_(slot), store_(channelCapacity) {}

void Reading::Begin() {
  store_.Reset();
  fullReported_ = false;
  held_ = false;
  begun_ = true;
  ran_ = false;
  written_ = false;
  setAside_ = false;
  lastWriteFailed_ = false;
}

bool Reading::Fold(uint32_t value, uint32_t channelTicks) {
  if (CheckFull()) return false;
  if (!store_.AddTick(value, channelTicks)) return false;
  held_ = true;
  // AddTick has already moved currentChannel past the finished channel: after the first completion
  // it is 1, and the count is at index 0.
  lastCompleted_.channel = store_.currentChannel - 1;
  lastCompleted_.count = store_.channelTotals()[lastCompleted_.channel];
  return true;
}

bool Reading::CheckFull() {
  if (!store_.Full()) return false;
  if (!fullReported_) {
    fullReported_ = true;
    LogWarning("Counter-timer " + std::to_string(slot_ + 1) + ": all " +
               std::to_string(store_.capacity()) +
               " channels are filled; this reading takes no more counts.");
  }
  return true;
}

bool Reading::TakeLastCompleted(CompletedChannel& channel) {
  if (!held_) return false;
  held_ = false;
  channel = lastCompleted_;
  return true;
}

bool Reading::AppendTo(const std::string& path) {
  const bool written = AppendChannels(path, store_.channelTotals(), store_.currentChannel);
  // One success stays on record until Begin, even if a later append fails; lastWriteFailed_
  // follows the latest attempt only.
  written_ = written_ || written;
  lastWriteFailed_ = !written;
  return written;
}

bool Reading::NeedsWriting() const {
  return begun_ && !written_ && !setAside_ && (ran_ || store_.currentChannel > 0);
}

}  // namespace ct
