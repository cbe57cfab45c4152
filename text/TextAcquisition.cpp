#include "TextAcquisition.h"

#include "CommandReports.h"
#include "DataFolder.h"
#include "Log.h"
#include "OutputFile.h"
#include "SettingsWatch.h"

namespace ct {

namespace {
const char kNotConnected[] = "Device not connected";
}  // namespace

TextAcquisition::TextAcquisition(DeviceLink& link, TextView& view, uint32_t channelCapacity)
    : link_(link), view_(view), store0_(channelCapacity), store1_(channelCapacity) {}

void TextAcquisition::OnSettingsPoll() {
  // Both files on every watch, whatever is attached: a change of width,
  // unit or trigger mode reaches the next command or reading tick.
  link_.settings[0] = io_.ReadSettings(SettingsFilePath(0));
  link_.settings[1] = io_.ReadSettings(SettingsFilePath(1));
  switch (TakeCommandLetter(link_.settings[0].commandLetter, fileCommand)) {
    case WatchCommand::Start: StartReading(); break;
    case WatchCommand::Stop: StopReading(); break;
    case WatchCommand::Send: SendSettings(); break;
    case WatchCommand::None: break;
  }
}

void TextAcquisition::OnReadingTick() {
  if (fileCommand != kRunCommand) return;  // held: the ticks do nothing
  TickTimer timer(tickStats, link_.exchangeMicros());
  if (link_.settings[0].triggerMode == '0') {
    PollReading();
  } else {
    PollTriggeredReading();
  }
}

void TextAcquisition::StartReading() {
  const int count = link_.deviceCount();
  for (int d = 0; d < count; ++d) {
    link_.DeriveChannelTicks(d);
    link_.BuildCommand(d, kRunCommand);
    channels(d).Reset();
    fullReported_[d] = false;
    link_.ExchangeReport(d);
  }
  // The reply buffer of an instrument that is gone may still hold an old
  // echo, so with none attached the start fails without looking at it.
  if (count > 0 && link_.EchoIs(0, kRunCommand)) {
    view_.StartReadingTimer(kTextReadingPeriodMs);
    view_.ShowStatus("");
  } else {
    view_.ShowStatus(kNotConnected);
  }
}

bool TextAcquisition::StopReading() {
  const int count = link_.deviceCount();
  for (int d = 0; d < count; ++d) {
    link_.DeriveChannelTicks(d);
    link_.BuildCommand(d, kStopCommand);
    link_.ExchangeReport(d);
  }
  if (count == 0 || !link_.EchoIs(0, kStopCommand)) {
    view_.ShowStatus(kNotConnected);
    return false;
  }
  view_.StopReadingTimer();
  view_.ShowCount(0, "");
  view_.ShowCount(1, "");
  view_.ShowStatus("");
  triggerActive = false;
  AppendOutputs();
  return true;
}

void TextAcquisition::StopForShutdown() {
  if (!StopReading()) AppendOutputs();
}

void TextAcquisition::AppendOutputs() {
  // A stop clears no count: a later stop of the same reading appends its
  // channels once more. A file that cannot be written has been reported by
  // the file layer; the counts stay for the next stop.
  for (int d = 0; d < link_.deviceCount(); ++d) {
    ChannelStore& store = channels(d);
    AppendChannels(TextOutputPath(d), store.channelTotals(), store.currentChannel);
  }
}

void TextAcquisition::SendSettings() { link_.SendSettings(view_); }

bool TextAcquisition::FetchTicks(int d, uint16_t* values, size_t& count) {
  link_.BuildCommand(d, kGetCountsCommand);
  link_.ExchangeReport(d);
  if (!link_.EchoIs(d, kGetCountsCommand)) {
    view_.ShowStatus(kNotConnected);
    return false;
  }
  count = link_.DecodeReplyTicks(d, values);
  return true;
}

void TextAcquisition::PollReading() {
  uint16_t values[kMaxTicksPerReply];
  for (int d = 0; d < link_.deviceCount(); ++d) {
    size_t n = 0;
    if (!FetchTicks(d, values, n)) continue;
    for (size_t k = 0; k < n; ++k) Fold(d, values[k]);  // markers count as 65535 / 65534
    FlushBoxes();
  }
}

void TextAcquisition::PollTriggeredReading() {
  uint16_t values[kMaxTicksPerReply];
  for (int d = 0; d < link_.deviceCount(); ++d) {
    size_t n = 0;
    if (!FetchTicks(d, values, n)) continue;
    for (size_t k = 0; k < n; ++k) {
      uint32_t value = values[k];
      if (value == kTriggerMarker) {
        triggerActive = true;
        view_.ShowStatus("Triggered");
        value = 0;  // the marker is the period's first tick, with no pulses
      } else if (value == kTriggerRemovedMarker) {
        triggerActive = false;
        // The upper box, whichever instrument's reply carried the marker.
        boxPending_[0] = true;
        boxText_[0].clear();
        view_.ShowStatus("Trigger Removed");
      }
      if (triggerActive) Fold(d, value);
    }
    FlushBoxes();
  }
}

void TextAcquisition::Fold(int d, uint32_t value) {
  ChannelStore& store = channels(d);
  if (store.Full()) {
    // The arrays end here: the reading takes no more values; what it has is
    // appended at the next stop.
    if (!fullReported_[d]) {
      fullReported_[d] = true;
      LogWarning("Counter-timer " + std::to_string(d + 1) + ": all " +
                 std::to_string(store.capacity()) +
                 " channels are filled; further counts of this reading are dropped.");
    }
    return;
  }
  if (store.AddTick(value, link_.channelTicks[d])) {
    boxPending_[d] = true;
    boxText_[d] = std::to_string(store.channelTotals()[store.currentChannel - 1]);
  }
}

void TextAcquisition::FlushBoxes() {
  for (int d = 0; d < kMaxDevices; ++d) {
    if (!boxPending_[d]) continue;
    boxPending_[d] = false;
    view_.ShowCount(d, boxText_[d]);
  }
}

}  // namespace ct
