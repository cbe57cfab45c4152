#include "AcquisitionEngine.h"

#include "DataFolder.h"
#include "OutputFile.h"

namespace ct {

AcquisitionEngine::AcquisitionEngine(DeviceLink& link, EngineView& view, uint32_t channelCapacity,
                                     ReadingJournal* journal)
    : ReadingCore(link, view, channelCapacity, journal), engineView_(view) {}

const DeviceSettings& AcquisitionEngine::StartUp() {
  ClearTrigger();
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

HighVoltageSet AcquisitionEngine::UseHighVoltage(uint16_t volts) {
  const bool send = !LeaseHeld();
  const HighVoltageSet set = SetHighVoltage(link_, settingsFiles_, selectedDevice, volts, send);
  if (set.saved && send) {
    if (!set.unitKnown) engineView_.ShowChannelWidthError();
    engineView_.ShowStatus(set.sent ? kNoStatusText : kNotConnectedText);
  }
  return set;
}

void AcquisitionEngine::OnStartClick() {
  if (LeaseHeld()) {
    engineView_.ShowStatus(LeaseText());
    return;
  }
  if (programRun() == RunState::Running) return;
  SetProgramRun(RunState::Running);
  StartReading();
}

void AcquisitionEngine::OnStopClick() {
  if (LeaseHeld()) {
    EndLease();
    return;
  }
  if (programRun() == RunState::Stopped) return;
  SetProgramRun(RunState::Stopped);
  StopReading();
}

void AcquisitionEngine::OnReadingTick() {
  // A modal dialog opened inside a tick runs the event loop; the tick that
  // is still busy must not be entered again.
  if (inTick_) return;
  if (!Running()) return;
  // The lease's own fetches take the instruments' values meanwhile.
  if (LeaseHeld()) return;
  TickTimer timer(tickStatsToRecord(), link_.exchangeMicros());
  Poll(TriggeredMode());
}

bool AcquisitionEngine::StartReading() {
  // A start inside a tick (the settings watch running in the six-graph
  // message box) begins a reading that a later stop of this tick must reach.
  stoppedThisTick_ = false;
  if (inTick_) tickAbandoned_ = true;
  // Emptied before the start: the start itself writes what no stop wrote,
  // and the report tells that.
  report_ = StopReport();
  const bool started = ReadingCore::StartReading();
  if (started || !report_.outputs.empty()) ShowReport();
  report_ = StopReport();
  if (!started) return false;
  engineView_.BeginGraphRun();
  return true;
}

void AcquisitionEngine::StopAtGraphLimit() {
  SetProgramRun(RunState::Stopped);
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
  SetProgramRun(RunState::Stopped);
  StopReading();
}

std::string AcquisitionEngine::OutputPath(int slot, const std::string& stamp) const {
  return GraphOutputPath(slot, stamp);
}

void AcquisitionEngine::ClearCountBoxes() {
  for (int slot = 0; slot < kMaxDevices; ++slot) ShowLastCompletedChannel(slot);
  engineView_.ShowChannelCount(kNoStatusText);
}

void AcquisitionEngine::ShowLastCompletedChannel(int slot) {
  CompletedChannel last;
  if (!reading(slot).TakeLastCompleted(last) || slot != selectedDevice) return;
  engineView_.ShowChannelCount(std::to_string(last.count));
  engineView_.ShowChannelNumber(std::to_string(last.channel));
}

void AcquisitionEngine::ChannelCompleted(int slot) {
  if (!plot_ || Summing(slot)) return;
  const CompletedChannel& last = reading(slot).lastCompleted();
  engineView_.PlotChannel(slot, last.channel, last.count);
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

void AcquisitionEngine::ReplyFolded(int slot, bool triggered) {
  if (tickAbandoned_) return;
  ShowLastCompletedChannel(slot);
  if (stoppedThisTick_) return;  // the graph limit ended the whole reading
  if (EndCheck(slot)) {
    endReached_ = true;
    NoteEnd(slot);
  }
  if (!triggered) engineView_.ShowStatus(kNoStatusText);
}

void AcquisitionEngine::TriggerRemoved(int slot) {
  // Writes and resets this instrument's channels; a new graph run begins.
  ShowLastCompletedChannel(slot);
  engineView_.ShowChannelCount(kNoStatusText);
  // The closed reading's file; one that cannot be written stays in its
  // journal. The next triggered reading gets a fresh journal.
  // In sum mode its channels are in the sum already, and only a kept sweep gets a file.
  if (PeriodFileWanted(slot)) {
    WriteBeforeClearing(slot, kEndTriggerRemoved);
    ShowReport();
  }
  BeginAfresh(slot);
  // A sum is one curve, redrawn at each sweep (ShowSum): no run of its own per period.
  if (!Summing(slot) && !engineView_.SuspendPlotting()) engineView_.BeginGraphRun();
  plot_ = !engineView_.SuspendPlotting();
}

void AcquisitionEngine::SweepAdded(int slot) { engineView_.ShowSum(slot, sum(slot)); }

void AcquisitionEngine::NoteEnd(int slot) {
  for (int ended : report_.endSlots) {
    if (ended == slot) return;  // a stop that was not acknowledged
  }
  const uint16_t channelCount = link_.settings[slot].channelCount;
  const bool countPassed = channelCount != 0 && channels(slot).currentChannel > channelCount;
  if (report_.endSlots.empty()) {
    SetStopEnd(countPassed ? kEndChannels : kEndStoreFull);
    report_.end = countPassed ? StopReport::End::ChannelCount : StopReport::End::StoreFull;
    report_.endChannelCount = channelCount;
  }
  report_.endSlots.push_back(slot);
}

void AcquisitionEngine::ReadingWritten(int slot, const std::string& path, bool written, bool appended) {
  report_.outputs.push_back({slot, path, channels(slot).currentChannel, written, appended});
}

void AcquisitionEngine::SumWritten(int slot, const std::string& path, bool written) {
  report_.outputs.push_back({slot, path, sum(slot).channels(), written, false, true, sum(slot).sweeps()});
}

void AcquisitionEngine::OutputsAppended() { ShowReport(); }

void AcquisitionEngine::ShowReport() {
  engineView_.ShowStopReport(StopReportText(report_));
  report_ = StopReport();
}

}  // namespace ct
