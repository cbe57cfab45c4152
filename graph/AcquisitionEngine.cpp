#include "AcquisitionEngine.h"

#include "DataFolder.h"
#include "OutputFile.h"

namespace ct {

AcquisitionEngine::AcquisitionEngine(DeviceLink& link, EngineView& view, uint32_t channelCapacity)
    : ReadingCore(link, view, channelCapacity), engineView_(view) {}

const DeviceSettings& AcquisitionEngine::StartUp() {
  triggerActive = false;
  link_.FindDevices();
  LoadSelectedSettings();
  const int other = 1 - selectedDevice;
  link_.settings[other] = settingsFiles_.ReadSettings(SettingsFilePath(other));
  return selectedSettings();
}

const DeviceSettings& AcquisitionEngine::LoadSelectedSettings() {
  selectedSettings() = settingsFiles_.ReadSettings(SettingsFilePath(selectedDevice));
  return selectedSettings();
}

void AcquisitionEngine::SaveSelectedSettings() {
  settingsFiles_.SaveConfirmedSettings(selectedSettings(), SettingsFilePath(selectedDevice));
}

void AcquisitionEngine::OnStartClick() {
  if (lease != nullptr && lease->Held()) {
    engineView_.ShowStatus(kScanRunningText);
    return;
  }
  if (runState == RunState::Running) return;
  runState = RunState::Running;
  StartReading();
}

void AcquisitionEngine::OnStopClick() {
  if (lease != nullptr && lease->Held()) {
    lease->EndHold();
    return;
  }
  if (runState == RunState::Stopped) return;
  runState = RunState::Stopped;
  StopReading();
}

void AcquisitionEngine::OnReadingTick() {
  // A modal dialog opened inside a tick runs the event loop; the tick that
  // is still busy must not be entered again.
  if (inTick_) return;
  if (runState != RunState::Running && fileCommand != kRunCommand) return;
  // The lease's own fetches take the instruments' values meanwhile.
  if (lease != nullptr && lease->Held()) return;
  TickTimer timer(tickStats, link_.exchangeMicros());
  Poll(TriggeredMode());
}

bool AcquisitionEngine::StartReading() {
  // A start inside a tick (the settings watch running in the six-graph
  // message box) begins a reading that a later stop of this tick must reach.
  stoppedThisTick_ = false;
  if (inTick_) tickAbandoned_ = true;
  if (!ReadingCore::StartReading()) return false;
  engineView_.BeginGraphRun();
  return true;
}

void AcquisitionEngine::StopAtGraphLimit() {
  runState = RunState::Stopped;
  if (inTick_) {
    tickAbandoned_ = true;
    StopOncePerTick();
  } else {
    StopReading();
  }
}

void AcquisitionEngine::StopOncePerTick() {
  if (stoppedThisTick_) return;
  stoppedThisTick_ = true;
  runState = RunState::Stopped;
  StopReading();
}

std::string AcquisitionEngine::OutputPath(int d, const std::string& stamp) const {
  return GraphOutputPath(d, stamp);
}

void AcquisitionEngine::ClearCountBoxes() {
  for (int d = 0; d < kMaxDevices; ++d) ShowLastCompletedChannel(d);
  engineView_.ShowChannelCount(kNoStatusText);
}

void AcquisitionEngine::ShowLastCompletedChannel(int d) {
  CompletedChannel last;
  if (!reading(d).TakeLastCompleted(last) || d != selectedDevice) return;
  engineView_.ShowChannelCount(std::to_string(last.count));
  engineView_.ShowChannelNumber(std::to_string(last.channel));
}

void AcquisitionEngine::ChannelCompleted(int d) {
  if (!plot_) return;
  const CompletedChannel& last = reading(d).lastCompleted();
  engineView_.PlotChannel(d, last.channel, last.count);
}

void AcquisitionEngine::PollReading() { Poll(false); }

void AcquisitionEngine::PollTriggeredReading() { Poll(true); }

void AcquisitionEngine::Poll(bool triggered) {
  if (inTick_) return;
  inTick_ = true;
  stoppedThisTick_ = false;
  tickAbandoned_ = false;
  endReached_ = false;
  plot_ = !engineView_.SuspendPlotting();
  FetchAndFold(triggered);
  // The stop comes after every device has been polled, so a device that
  // ends in the same tick as an earlier one still has its last reply in
  // its file, and the stop runs once.
  if (endReached_ && !tickAbandoned_) StopOncePerTick();
  inTick_ = false;
}

void AcquisitionEngine::ReplyFolded(int d, bool triggered) {
  if (tickAbandoned_) return;
  ShowLastCompletedChannel(d);
  if (stoppedThisTick_) return;  // the graph limit ended the whole reading
  if (EndCheck(d)) endReached_ = true;
  if (!triggered) engineView_.ShowStatus(kNoStatusText);
}

void AcquisitionEngine::TriggerRemoved(int d) {
  // Writes and resets this instrument's channels; a new graph run begins.
  ShowLastCompletedChannel(d);
  engineView_.ShowChannelCount(kNoStatusText);
  // The closed reading's file; one that cannot be written stays in its
  // journal. The next triggered reading gets a fresh journal.
  WriteBeforeClearing(d);
  BeginAfresh(d);
  if (!engineView_.SuspendPlotting()) engineView_.BeginGraphRun();
  plot_ = !engineView_.SuspendPlotting();
}

}  // namespace ct
