/*
 * Counts one point over the same number of ticks on each attached instrument. Begin checks the
 * time and the records, then sends the run command; repeated Poll calls add up the replies until
 * each slot has its ticks. Every way a running count ends goes through Finish, which sends the
 * stop command and sets the end reason.
 */
#include "SeriesCount.h"

#include <algorithm>
#include <cmath>

#include "CommandReports.h"
#include "DataFolder.h"
#include "DeviceSettings.h"

namespace ct {

namespace {
constexpr double kMaxSeconds = 86400;
}  // namespace

uint64_t SeriesCountTicks(double seconds) {
  // The negated comparison also turns NaN away, before llround could see it.
  if (!(seconds > 0) || seconds > kMaxSeconds) return 0;
  return static_cast<uint64_t>(std::llround(seconds * kTicksPerSecond));
}

SeriesCount::SeriesCount(DeviceLink& link) : link_(link) {}

SeriesCount::~SeriesCount() {
  // An owner that goes mid-count must not leave the instruments counting.
  Stop();
}

int SeriesCount::attached() const { return std::min<int>(link_.deviceCount(), kMaxDevices); }

double SeriesCount::seconds() const { return static_cast<double>(ticks_) / kTicksPerSecond; }

bool SeriesCount::Begin(double seconds, std::string& error) {
  if (running_) {
    error = "a point is being counted";
    return false;
  }
  const uint64_t ticks = SeriesCountTicks(seconds);
  if (ticks == 0) {
    error = "the counting time must be at least 0.0002 s and at most 86400 s";
    return false;
  }
  instruments_ = attached();
  if (instruments_ == 0) {
    error = "no counter-timer answered";
    return false;
  }
  error = settingsFiles_.ReadPlainRecords(instruments_, records_, "a series");
  if (!error.empty()) return false;
  ticks_ = ticks;
  end_ = SeriesCountEnd::None;
  lostSlot_ = -1;
  for (int slot = 0; slot < kMaxDevices; ++slot) taken_[slot] = counts_[slot] = 0;
  running_ = true;
  // The command goes to every slot even after one fails. Begin still returns true then: the caller
  // learns of the loss from running() and end().
  if (!SendToEvery(kRunCommand)) Finish(SeriesCountEnd::Lost);
  return true;
}

bool SeriesCount::SendToEvery(char letter) {
  for (int slot = 0; slot < instruments_; ++slot) {
    BuildSettingsCommand(link_.table.commandBuffers[slot], letter, records_[slot]);
    link_.ExchangeReport(slot);
    if (!link_.EchoIs(slot, letter) && lostSlot_ < 0) lostSlot_ = slot;
  }
  return lostSlot_ < 0;
}

bool SeriesCount::Poll() {
  if (!running_) return false;
  bool done = true;
  moreWaiting_ = false;
  for (int slot = 0; slot < instruments_; ++slot) {
    // A slot that has its ticks is not asked again while the others catch up.
    if (taken_[slot] >= ticks_) continue;
    BuildGetCommand(link_.table.commandBuffers[slot]);
    link_.ExchangeReport(slot);
    if (!link_.EchoIs(slot, kGetCountsCommand)) {
      lostSlot_ = slot;
      Finish(SeriesCountEnd::Lost);
      return false;
    }
    const size_t n = link_.DecodeReplyTicks(slot, values_);
    if (n == kMaxTicksPerReply) moreWaiting_ = true;
    // Values past the point's ticks were counted after its time: not ours.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, ticks_ - taken_[slot]));
    // With 5000 ticks wanted and 4900 taken, a reply of 478 values adds its first 100.
    for (size_t i = 0; i < take; ++i) counts_[slot] += values_[i];
    taken_[slot] += take;
    if (taken_[slot] < ticks_) done = false;
  }
  if (done) Finish(SeriesCountEnd::Completed);
  return running_;
}

void SeriesCount::Stop() {
  // Does nothing once the point is over, so the destructor may call it in any state and a
  // completed end is kept.
  if (running_) Finish(SeriesCountEnd::Stopped);
}

void SeriesCount::Finish(SeriesCountEnd end) {
  running_ = false;
  for (int slot = 0; slot < instruments_; ++slot) {
    // The slot that failed to answer is passed over; the others still have to be stopped.
    if (slot == lostSlot_) continue;
    BuildSettingsCommand(link_.table.commandBuffers[slot], kStopCommand, records_[slot]);
    link_.ExchangeReport(slot);
    // A missing stop echo turns a completed point into a lost one. A point already stopped or lost
    // keeps its reason, and the first slot lost stays the one reported.
    if (!link_.EchoIs(slot, kStopCommand) && lostSlot_ < 0 && end == SeriesCountEnd::Completed) {
      lostSlot_ = slot;
      end = SeriesCountEnd::Lost;
    }
  }
  end_ = end;
}

}  // namespace ct
