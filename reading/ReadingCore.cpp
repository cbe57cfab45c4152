#include "ReadingCore.h"

#include "DataFolder.h"
#include "Log.h"
#include "OutputFile.h"
#include "SettingsWatch.h"

namespace ct {

ReadingCore::ReadingCore(DeviceLink& link, ReadingView& view, uint32_t channelCapacity)
    : link_(link), view_(view),
      readings_{Reading(0, channelCapacity), Reading(1, channelCapacity)} {}

void ReadingCore::OnSettingsPoll() {
  // Both files on every watch, whatever is attached: a change of width,
  // unit or trigger mode reaches the next command or reading tick.
  link_.settings[0] = settingsFiles_.ReadSettings(SettingsFilePath(0));
  link_.settings[1] = settingsFiles_.ReadSettings(SettingsFilePath(1));
  // The letter is taken before it is obeyed: a start may open a modal
  // message box, and a watch running inside it must not start again.
  const char letter = link_.settings[DecidingDevice()].commandLetter;
  if (lease != nullptr && lease->Held()) {
    // R and H are left untaken, so the watch obeys them once the hold ends.
    if (letter == kRunCommand || letter == kSettingsCommand) return;
    if (letter != fileCommand) view_.CommandLetterChanged(letter);
    if (TakeCommandLetter(letter, fileCommand) == WatchCommand::Stop) lease->EndHold();
    return;
  }
  if (letter != fileCommand) view_.CommandLetterChanged(letter);
  switch (TakeCommandLetter(letter, fileCommand)) {
    case WatchCommand::Start: StartReading(); break;
    case WatchCommand::Stop: StopReading(); break;
    case WatchCommand::Send: SendSettings(); break;
    case WatchCommand::None: break;
  }
}

bool ReadingCore::CommandEvery(char letter) {
  for (int d = 0; d < link_.deviceCount(); ++d) {
    if (!link_.DeriveChannelTicks(d)) view_.ShowChannelWidthError();
    link_.BuildCommand(d, letter);
    if (letter == kRunCommand) BeginReading(d);
    link_.ExchangeReport(d);
  }
  // A slot without an instrument has no reply of its own, only a stale
  // buffer: EchoIs says no for it.
  if (link_.EchoIs(DecidingDevice(), letter)) return true;
  view_.ShowStatus(kNotConnectedText);
  return false;
}

bool ReadingCore::StartReading() {
  if (!CommandEvery(kRunCommand)) return false;
  view_.StartReadingTimer(kReadingTimerPeriodMs);
  view_.ShowStatus(kNoStatusText);
  return true;
}

bool ReadingCore::StopReading() {
  if (!CommandEvery(kStopCommand)) return false;
  view_.StopReadingTimer();
  ClearCountBoxes();
  view_.ShowStatus(kNoStatusText);
  triggerActive = false;
  AppendOutputs(FileTimeStamp());
  return true;
}

void ReadingCore::StopForShutdown() {
  if (!StopReading()) AppendOutputs(FileTimeStamp());
}

void ReadingCore::AppendOutputs(const std::string& stamp) {
  // The channel being filled is left out; a file that cannot be written has
  // been reported by the file layer and the counts stay for the next stop
  // or start. A reading already in its file, or one that never ran, writes
  // nothing: a second stop must not repeat counts nor leave empty files.
  for (int d = 0; d < link_.deviceCount() && d < kMaxDevices; ++d) {
    if (readings_[d].NeedsWriting()) {
      WriteReading(d, stamp);
    } else if (!readings_[d].unsaved() && journal) {
      journal->Remove(d);
    }
  }
}

bool ReadingCore::WriteReading(int d, const std::string& stamp) {
  const std::string path = OutputPath(d, stamp);
  const bool written = readings_[d].AppendTo(path);
  ReadingWritten(d, path, written);
  if (!written) return false;
  if (journal) journal->Remove(d);
  return true;
}

void ReadingCore::WriteBeforeClearing(int d) {
  if (WriteReading(d, FileTimeStamp())) return;
  // The file layer has said why. The journal, where it could be written,
  // keeps the counts for the recovery at the next program start.
  const uint32_t channels = readings_[d].channels().currentChannel;
  const std::string what = "Counter-timer " + std::to_string(d + 1) + ": " + std::to_string(channels) +
                           " channel" + (channels == 1 ? "" : "s") +
                           " of the last reading could not be written to '" + OutputFolder() + "'";
  LogError(journal && journal->Keep(d)
               ? what + "; its journal keeps them, and the next program start recovers them."
               : what + " and are lost.");
}

void ReadingCore::BeginReading(int d) {
  if (readings_[d].unsaved()) WriteBeforeClearing(d);
  BeginAfresh(d);
}

void ReadingCore::BeginAfresh(int d) {
  readings_[d].Begin();
  if (journal) journal->Begin(d, link_.settings[d], link_.channelTicks[d]);
}

void ReadingCore::SendSettings() {
  // A setting confirmed during a lease is saved by the caller; the lease
  // sends the files' records when it ends, and an H now would disturb it.
  if (lease != nullptr && lease->Held()) return;
  ShowOutcomes(link_.SendSettings());
}

void ReadingCore::SendExitSettings() { ShowOutcomes(link_.SendExitSettings()); }

void ReadingCore::ShowOutcomes(const SettingsOutcomes& outcomes) {
  for (int d = 0; d < outcomes.count; ++d) {
    if (!outcomes.of[d].unitKnown) view_.ShowChannelWidthError();
    view_.ShowStatus(outcomes.of[d].echoed ? kNoStatusText : kNotConnectedText);
  }
}

bool ReadingCore::TriggeredMode() const {
  return link_.settings[DecidingDevice()].triggerMode != '0';
}

bool ReadingCore::FetchTicks(int d, size_t& count) {
  link_.BuildCommand(d, kGetCountsCommand);
  link_.ExchangeReport(d);
  if (!link_.EchoIs(d, kGetCountsCommand)) {
    view_.ShowStatus(kNotConnectedText);
    return false;
  }
  count = link_.DecodeReplyTicks(d, replyTicks_);
  return true;
}

void ReadingCore::FetchAndFold(bool triggered) {
  for (int d = 0; d < link_.deviceCount() && TickGoesOn(); ++d) {
    size_t count = 0;
    if (!FetchTicks(d, count)) continue;
    readings_[d].MarkRan();
    TicksFetched(d, replyTicks_, count);
    if (triggered) {
      WalkMarkers(d, count);
    } else {
      // Untriggered: every value is a count, 0xFFFE and 0xFFFF included.
      for (size_t i = 0; i < count; ++i) FoldValue(d, replyTicks_[i]);
    }
    // What the reply completed goes to the journal too; after a stop inside
    // the tick there is nothing of this reading left to give.
    if (journal && TickGoesOn()) {
      journal->Update(d, channels(d).channelTotals(), channels(d).currentChannel);
    }
    ReplyFolded(d, triggered);
  }
}

void ReadingCore::WalkMarkers(int d, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t value = replyTicks_[i];
    if (value == kTriggerMarker) {
      // The marker stands in the place of the period's first tick, with no
      // pulses, and opens the reading for both instruments.
      triggerActive = true;
      view_.ShowStatus(kTriggeredText);
      value = 0;
    } else if (value == kTriggerRemovedMarker) {
      // Not a tick: it closes the reading for both instruments.
      triggerActive = false;
      TriggerRemoved(d);
      view_.ShowStatus(kTriggerRemovedText);
      if (!TickGoesOn()) return;
      continue;
    }
    if (triggerActive) FoldValue(d, value);
  }
}

bool ReadingCore::EndCheck(int d) {
  const uint16_t channelCount = link_.settings[d].channelCount;
  if (channelCount != 0 && readings_[d].channels().currentChannel > channelCount) return true;
  return readings_[d].CheckFull();
}

void ReadingCore::FoldValue(int d, uint32_t value) {
  if (readings_[d].Fold(value, link_.channelTicks[d])) ChannelCompleted(d);
}

std::unique_ptr<ReadingJournal> BeginJournalAfterRecovery(
    const std::string& program, ReadingCore& core,
    const std::function<void(const RecoveredReading&)>& recovered) {
  for (const RecoveredReading& reading : RecoverJournals(OutputFolder())) recovered(reading);
  if (!JournalWanted()) return nullptr;
  auto journal = std::make_unique<ReadingJournal>(program, OutputFolder());
  core.journal = journal.get();
  return journal;
}

}  // namespace ct
