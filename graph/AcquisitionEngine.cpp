#include "AcquisitionEngine.h"

#include "Log.h"
#include "OutputFile.h"

namespace ct {

namespace {

// Made once: a text this long would otherwise be allocated at every tick
// while an instrument stays silent.
const std::string kNotConnected = "Device not connected";
const std::string kTriggered = "Triggered";
const std::string kTriggerRemoved = "Trigger Removed";
const std::string kNoText;

}  // namespace

AcquisitionEngine::AcquisitionEngine(DeviceLink& link, EngineView& view, uint32_t channelCapacity)
    : link_(link), view_(view), stores_{&store0_, &store1_},
      store0_(channelCapacity), store1_(channelCapacity) {}

void AcquisitionEngine::OnStartClick() {
  if (runState == 'R') return;
  runState = 'R';
  StartReading();
}

void AcquisitionEngine::OnStopClick() {
  if (runState == 'S') return;
  runState = 'S';
  StopReading();
}

void AcquisitionEngine::OnReadingTick() {
  // A modal dialog opened inside a tick runs the event loop; the tick that
  // is still busy must not be entered again.
  if (inTick_) return;
  if (runState != 'R' && fileCommand != 'R') return;
  TickTimer timer(tickStats, link_.exchangeMicros());
  const int selected = link_.selectedDevice == 1 ? 1 : 0;
  if (link_.settings[selected].triggerMode == '0') {
    PollReading();
  } else {
    PollTriggeredReading();
  }
}

bool AcquisitionEngine::SelectedEchoed(char letter) const {
  const int selected = link_.selectedDevice;
  // A slot without an instrument has no reply of its own, only a stale buffer.
  return selected >= 0 && selected < link_.deviceCount() && link_.EchoIs(selected, letter);
}

void AcquisitionEngine::DeriveTicks(int d) {
  if (!link_.DeriveChannelTicks(d)) view_.ShowChannelWidthError();
}

void AcquisitionEngine::StartReading() {
  // A start inside a tick (the settings watch running in the six-graph
  // message box) begins a reading that a later stop of this tick must reach.
  stoppedThisTick_ = false;
  for (int d = 0; d < link_.deviceCount(); ++d) {
    DeriveTicks(d);
    link_.BuildCommand(d, kRunCommand);
    stores_[d]->Reset();
    fullReported_[d] = false;
    link_.ExchangeReport(d);
  }
  if (!SelectedEchoed(kRunCommand)) {
    view_.ShowStatus(kNotConnected);
    return;
  }
  view_.StartReadingTimer(kReadingTimerPeriodMs);
  view_.ShowStatus(kNoText);
  view_.BeginGraphRun();
}

bool AcquisitionEngine::StopReading() {
  for (int d = 0; d < link_.deviceCount(); ++d) {
    DeriveTicks(d);
    link_.BuildCommand(d, kStopCommand);
    link_.ExchangeReport(d);
  }
  if (!SelectedEchoed(kStopCommand)) {
    view_.ShowStatus(kNotConnected);
    return false;
  }
  view_.StopReadingTimer();
  ShowLastCompletedChannel();
  view_.ShowChannelCount(kNoText);
  view_.ShowStatus(kNoText);
  triggerActive = false;
  WriteOutputFiles(FileTimeStamp());
  return true;
}

void AcquisitionEngine::StopForShutdown() {
  if (StopReading()) return;
  // Without the selected device's acknowledgement the ordinary stop writes
  // nothing, and after shutdown these counts would be gone.
  WriteOutputFiles(FileTimeStamp());
}

void AcquisitionEngine::StopAtGraphLimit() {
  runState = 'S';
  if (inTick_) {
    StopOncePerTick();
  } else {
    StopReading();
  }
}

void AcquisitionEngine::StopOncePerTick() {
  if (stoppedThisTick_) return;
  stoppedThisTick_ = true;
  runState = 'S';
  StopReading();
}

void AcquisitionEngine::WriteOutputFiles(const std::string& stamp) {
  // The channel being filled is left out: only completed channels are written.
  // A file that cannot be written is logged; the counts stay for the next stop.
  for (int d = 0; d < link_.deviceCount() && d < kMaxDevices; ++d) {
    const ChannelStore& store = *stores_[d];
    AppendChannels(GraphOutputPath(d, stamp), store.channelTotals(), store.currentChannel);
  }
}

bool AcquisitionEngine::FetchTicks(int d, size_t& count) {
  link_.BuildCommand(d, kGetCountsCommand);
  link_.ExchangeReport(d);
  if (!link_.EchoIs(d, kGetCountsCommand)) return false;
  count = link_.DecodeReplyTicks(d, replyTicks_);
  return true;
}

void AcquisitionEngine::CompleteChannel(int d, bool plot) {
  const ChannelStore& store = *stores_[d];
  const uint32_t channel = store.currentChannel - 1;
  const uint32_t count = store.channelTotals()[channel];
  if (d == link_.selectedDevice) {
    boxesPending_ = true;
    boxChannel_ = channel;
    boxCount_ = count;
  }
  if (plot) view_.PlotChannel(d, channel, count);
}

void AcquisitionEngine::ShowLastCompletedChannel() {
  if (!boxesPending_) return;
  boxesPending_ = false;
  view_.ShowChannelCount(std::to_string(boxCount_));
  view_.ShowChannelNumber(std::to_string(boxChannel_));
}

void AcquisitionEngine::FoldTick(int d, uint32_t value, bool plot) {
  // A full store takes nothing more; the end check then ends the reading.
  if (stores_[d]->AddTick(value, link_.channelTicks[d])) CompleteChannel(d, plot);
}

bool AcquisitionEngine::EndCheck(int d) {
  const ChannelStore& store = *stores_[d];
  const uint16_t channelCount = link_.settings[d].channelCount;
  if (channelCount != 0 && store.currentChannel > channelCount) return true;
  if (store.Full()) {
    if (!fullReported_[d]) {
      fullReported_[d] = true;
      LogWarning("All " + std::to_string(store.capacity()) + " channels of counter-timer " +
                 std::to_string(d + 1) + " are filled: the reading is stopped.");
    }
    return true;
  }
  return false;
}

void AcquisitionEngine::PollReading() {
  if (inTick_) return;
  inTick_ = true;
  stoppedThisTick_ = false;
  bool endReached = false;
  for (int d = 0; d < link_.deviceCount(); ++d) {
    size_t count = 0;
    if (!FetchTicks(d, count)) {
      view_.ShowStatus(kNotConnected);
      continue;
    }
    const bool plot = !view_.SuspendPlotting();
    // Untriggered: every value is a count, 0xFFFE and 0xFFFF included.
    for (size_t i = 0; i < count; ++i) FoldTick(d, replyTicks_[i], plot);
    ShowLastCompletedChannel();
    if (EndCheck(d)) endReached = true;
    view_.ShowStatus(kNoText);
  }
  // The stop comes after every device has been polled, so a device that
  // ends in the same tick as an earlier one still has its last reply in
  // its file, and the stop runs once.
  if (endReached) StopOncePerTick();
  inTick_ = false;
}

void AcquisitionEngine::EndTriggeredReading(int d) {
  ShowLastCompletedChannel();
  view_.ShowChannelCount(kNoText);
  ChannelStore& store = *stores_[d];
  AppendChannels(GraphOutputPath(d, FileTimeStamp()), store.channelTotals(), store.currentChannel);
  store.Reset();
  fullReported_[d] = false;
  if (!view_.SuspendPlotting()) view_.BeginGraphRun();
  view_.ShowStatus(kTriggerRemoved);
}

void AcquisitionEngine::PollTriggeredReading() {
  if (inTick_) return;
  inTick_ = true;
  stoppedThisTick_ = false;
  bool endReached = false;
  for (int d = 0; d < link_.deviceCount() && !stoppedThisTick_; ++d) {
    size_t count = 0;
    if (!FetchTicks(d, count)) {
      view_.ShowStatus(kNotConnected);
      continue;
    }
    bool plot = !view_.SuspendPlotting();
    for (size_t i = 0; i < count; ++i) {
      uint32_t value = replyTicks_[i];
      if (value == kTriggerMarker) {
        // The marker stands in the place of one tick and opens the reading
        // for both devices.
        triggerActive = true;
        view_.ShowStatus(kTriggered);
        value = 0;
      } else if (value == kTriggerRemovedMarker) {
        // Not a tick: it closes the reading for both devices, and writes and
        // resets this device's channels.
        triggerActive = false;
        EndTriggeredReading(d);
        if (stoppedThisTick_) break;  // the graph limit ended the whole reading
        plot = !view_.SuspendPlotting();
        continue;
      }
      if (triggerActive) FoldTick(d, value, plot);
    }
    ShowLastCompletedChannel();
    if (stoppedThisTick_) break;
    if (EndCheck(d)) endReached = true;
  }
  if (endReached) StopOncePerTick();
  inTick_ = false;
}

}  // namespace ct
