#include "Recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DataFolder.h"
#include "OutputFile.h"
#include "NumberText.h"

namespace ct {

Recorder::Recorder(DeviceLink& link, ReadingView& view, const RecordPlan& plan, uint32_t channelCapacity,
                   ReadingJournal* journal)
    : ReadingCore(link, view, channelCapacity, journal), plan_(plan) {}

bool Recorder::Start() {
  ClearTrigger();
  for (int slot = 0; slot < kMaxDevices; ++slot) {
    link_.settings[slot] = settingsFiles_.ReadSettings(SettingsFilePath(slot));
    if (plan_.channels) link_.settings[slot].channelCount = *plan_.channels;
  }
  SendSettings();
  lost_.clear();
  for (Clock& clock : clocks_) {
    clock = Clock();
    clock.recent.push_back({0, 0});
  }
  end_ = RecordEnd::Running;
  endSlot_ = -1;
  return StartReading();
}

bool Recorder::Poll() {
  if (end_ != RecordEnd::Running) return false;
  FetchAndFold(TriggeredMode());
  // After every instrument has been polled, as ct_graph's end check: an
  // instrument that ends in the same poll as another still has its last
  // reply in its file.
  const uint64_t limit = static_cast<uint64_t>(std::ceil(plan_.seconds * kTicksPerSecond));
  for (int slot = 0; slot < instruments() && slot < kMaxDevices; ++slot) {
    if (EndCheck(slot)) {
      if (end_ != RecordEnd::Channels) endSlot_ = slot;
      end_ = RecordEnd::Channels;
    }
    if (end_ == RecordEnd::Running && limit > 0 && clocks_[slot].ticks >= limit) end_ = RecordEnd::Time;
  }
  return end_ == RecordEnd::Running;
}

void Recorder::Finish() {
  // Still running here: a signal, a sleep or a shutdown ended it.
  const bool storeFull = end_ == RecordEnd::Channels && endSlot_ >= 0 && channels(endSlot_).Full();
  StopForShutdown(end_ == RecordEnd::Channels ? (storeFull ? kEndStoreFull : kEndChannels)
                  : end_ == RecordEnd::Time   ? kEndTime
                                              : kEndSignal);
  SendExitSettings();
}

std::string Recorder::OutputPath(int slot, const std::string& stamp) const { return GraphOutputPath(slot, stamp); }

void Recorder::TriggerRemoved(int slot) {
  // As ct_graph: the closed reading gets its file (or stays in its journal),
  // and the next triggered reading a fresh journal.
  // In sum mode its channels are in the sum already, and only a kept sweep gets a file.
  if (PeriodFileWanted(slot)) {
    WriteBeforeClearing(slot, kEndTriggerRemoved);
    // Its channels leave the store now: a file that failed stays failed.
    if (reading(slot).lastWriteFailed()) lost_.push_back(files_.back().path);
  }
  BeginAfresh(slot);
}

void Recorder::TicksFetched(int slot, const uint16_t* ticks, size_t count) {
  Clock& clock = clocks_[slot];
  const bool triggered = TriggeredMode();
  for (size_t i = 0; i < count; ++i) {
    // Triggered, the trigger-removed marker is no tick and the trigger
    // marker a tick without pulses; untriggered, every value is a count.
    if (triggered && ticks[i] == kTriggerRemovedMarker) continue;
    ++clock.ticks;
    if (!(triggered && ticks[i] == kTriggerMarker)) clock.counts += ticks[i];
  }
  clock.recent.push_back({clock.ticks, clock.counts});
  // Keep one sample at least a second old as the start of the rate's window.
  while (clock.recent.size() > 2 && clock.ticks - clock.recent[1].ticks >= kRateWindowTicks) {
    clock.recent.pop_front();
  }
}

void Recorder::ReadingWritten(int slot, const std::string& path, bool written, bool appended) {
  files_.push_back({slot, path, reading(slot).channels().currentChannel, written, appended});
}

void Recorder::SumWritten(int slot, const std::string& path, bool written) {
  files_.push_back({slot, path, sum(slot).channels(), written, false, true, sum(slot).sweeps()});
}

std::vector<std::string> Recorder::Unwritten() {
  std::vector<std::string> paths = lost_;
  for (int slot = 0; slot < kMaxDevices; ++slot) {
    for (const bool isSum : {false, true}) {
      if (!(isSum ? sumWriteFailed(slot) : reading(slot).lastWriteFailed())) continue;
      // The last attempt for this instrument is its current reading's (or sum's).
      auto last = std::find_if(files_.rbegin(), files_.rend(),
                               [slot, isSum](const RecordedFile& f) { return f.slot == slot && f.sum == isSum; });
      if (last != files_.rend()) paths.push_back(last->path);
    }
  }
  return paths;
}

RecordProgress Recorder::Progress(int slot) const {
  RecordProgress p;
  const Clock& clock = clocks_[slot];
  const ChannelStore& store = channels(slot);
  p.channels = store.currentChannel;
  // A sum's number of channels cuts each sweep and ends nothing.
  p.of = Summing(slot) ? 0 : link_.settings[slot].channelCount;
  p.elapsed = static_cast<double>(clock.ticks) / kTicksPerSecond;
  if (!clock.recent.empty() && clock.ticks > clock.recent.front().ticks) {
    const Sample& from = clock.recent.front();
    p.rate = static_cast<double>(clock.counts - from.counts) * kTicksPerSecond /
             static_cast<double>(clock.ticks - from.ticks);
  }
  if (plan_.seconds > 0) p.left = std::max(0.0, plan_.seconds - p.elapsed);
  if (p.of != 0) {
    // The reading ends once it has passed the number of channels.
    const double ticks = (static_cast<double>(p.of) + 1 - p.channels) * link_.channelTicks[slot] - store.tickInChannel;
    const double byChannels = std::max(0.0, ticks / kTicksPerSecond);
    p.left = p.left ? std::min(*p.left, byChannels) : byChannels;
  }
  return p;
}

namespace {

// Whole seconds: the elapsed time rounded down and the time left up, as a
// clock counts, so that neither runs ahead of the channels.
std::string Duration(double seconds, bool up) { return ClockText(WholeSeconds(seconds, up)); }

}  // namespace

std::string RecordProgressText(const std::vector<RecordProgress>& instruments) {
  std::string line;
  for (size_t slot = 0; slot < instruments.size(); ++slot) {
    const RecordProgress& p = instruments[slot];
    if (!line.empty()) line += " | ";
    line += std::to_string(slot + 1) + ": " + std::to_string(p.channels);
    if (p.of != 0) line += "/" + std::to_string(p.of);
    line += " channels " + Duration(p.elapsed, false) + " " + std::to_string(std::llround(p.rate)) + "/s";
    if (p.left) line += " " + Duration(*p.left, true) + " left";
  }
  return line;
}

}  // namespace ct
