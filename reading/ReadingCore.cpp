#include "ReadingCore.h"

#include "DataFolder.h"
#include "DeadTimes.h"
#include "FileSystem.h"
#include "JournalRecovery.h"
#include "LocalTime.h"
#include "Log.h"
#include "OutputFile.h"
#include "SettingsWatch.h"
#include "SumJournalFormat.h"

namespace ct {

ReadingCore::ReadingCore(DeviceLink& link, ReadingView& view, uint32_t channelCapacity, ReadingJournal* journal)
    : link_(link), view_(view), journal_(journal),
      readings_{Reading(0, channelCapacity), Reading(1, channelCapacity)} {}

void ReadingCore::KeepLogbook(const std::string& program, const std::string& logbook) {
  program_ = program;
  logbook_ = std::make_unique<LogbookWriter>(logbook);
}

void ReadingCore::LetJournalGo() {
  journal_ = nullptr;
  // Its snapshots go to the disk before the process ends.
  if (sumJournal_) sumJournal_->Drain();
}

void ReadingCore::ForgetRunRequests() {
  programRun_ = RunState::Stopped;
  // The letter itself is kept: were it forgotten, the next watch would take
  // the R still in the file for a new one and start a reading at once.
  watchedRunSpent_ = true;
}

void ReadingCore::OnSettingsPoll() {
  // Both files on every watch, whatever is attached: a change of width,
  // unit or trigger mode reaches the next command or reading tick.
  link_.settings[0] = settingsFiles_.ReadSettings(SettingsFilePath(0));
  link_.settings[1] = settingsFiles_.ReadSettings(SettingsFilePath(1));
  // The letter is taken before it is obeyed: a start may open a modal
  // message box, and a watch running inside it must not start again.
  const char letter = link_.settings[DecidingDevice()].commandLetter;
  // The S that follows the program's own stop finds nothing running: it is
  // taken, and no S goes to the instruments a second time.
  const bool stoppedAlready = watchedRunSpent_ && letter == kStopCommand && !Running();
  if (letter != watchedLetter_) watchedRunSpent_ = false;
  if (LeaseHeld()) {
    // R and H are left untaken, so the watch obeys them once the hold ends.
    if (letter == kRunCommand || letter == kSettingsCommand) return;
    if (letter != watchedLetter_) view_.CommandLetterChanged(letter);
    if (TakeCommandLetter(letter, watchedLetter_) == WatchCommand::Stop) EndLease();
    return;
  }
  if (letter != watchedLetter_) view_.CommandLetterChanged(letter);
  switch (TakeCommandLetter(letter, watchedLetter_)) {
    case WatchCommand::Start: StartReading(); break;
    case WatchCommand::Stop:
      if (!stoppedAlready) StopReading();
      break;
    case WatchCommand::Send: SendSettings(); break;
    case WatchCommand::None: break;
  }
}

bool ReadingCore::CommandEvery(char letter) {
  for (int slot = 0; slot < link_.deviceCount(); ++slot) {
    if (!link_.DeriveChannelTicks(slot)) view_.ShowChannelWidthError();
    link_.BuildCommand(slot, letter);
    if (letter == kRunCommand) BeginReading(slot);
    link_.ExchangeReport(slot);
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
  triggerActive_ = false;
  const char* end = stopEnd_;
  stopEnd_ = kEndStop;
  AppendOutputs(FileTimeStamp(), end);
  return true;
}

void ReadingCore::StopForShutdown(const char* end) {
  SetStopEnd(end);
  if (!StopReading()) {
    stopEnd_ = kEndStop;
    AppendOutputs(FileTimeStamp(), kEndUnansweredStop);
  }
}

void ReadingCore::AppendOutputs(const std::string& stamp, const char* end) {
  // The channel being filled is left out; a file that cannot be written has
  // been reported by the file layer and the counts stay for the next stop
  // or start. A reading already in its file, or one that never ran, writes
  // nothing: a second stop must not repeat counts nor leave empty files.
  for (int slot = 0; slot < link_.deviceCount() && slot < kMaxDevices; ++slot) {
    // A sum's period still open is a partial sweep: neither the sum nor,
    // unless each sweep keeps its file, a file of its own takes it.
    if (!PeriodFileWanted(slot)) readings_[slot].SetAside();
    if (readings_[slot].NeedsWriting()) {
      WriteReading(slot, stamp, end);
    } else if (!readings_[slot].lastWriteFailed() && journal_) {
      journal_->Remove(slot);
    }
    if (SumNeedsWriting(slot)) WriteSum(slot, stamp, end);
  }
  OutputsAppended();
}

bool ReadingCore::WriteReading(int slot, const std::string& stamp, const char* end) {
  const std::string path = OutputPath(slot, stamp);
  const uint64_t offset = ExistingFileSize(path);
  const std::string stop = LocalIsoTime(std::time(nullptr));
  if (journal_) {
    // Sealed first: killed between the file and the journal's removal, the
    // recovery finds the lines in the file and brings nothing back twice,
    // and writes the logbook line if it is missing.
    const ChannelStore& store = readings_[slot].channels();
    journal_->Seal(slot, store.channelTotals(), store.currentChannel, path, offset, stop, end);
  }
  const bool appended = PathExists(path);
  const bool written = readings_[slot].AppendTo(path);
  ReadingWritten(slot, path, written, appended);
  if (!written) return false;
  const bool logged = WriteLogbookLine(slot, path, offset, stop, end);
  if (journal_) {
    if (logged) {
      journal_->Remove(slot);
    } else if (journal_->Keep(slot)) {
      keptForLogbook_.push_back(journal_->KeptPath(slot));
    }
  }
  return true;
}

bool ReadingCore::WriteLogbookLine(int slot, const std::string& path, uint64_t offset, const std::string& stop,
                                   const char* end) {
  if (!logbook_) return true;
  const ReadingStart& from = starts_[slot];
  const ChannelStore& store = readings_[slot].channels();
  LogbookEntry e;
  e.file = LogbookFileColumn(logbook_->path(), path);
  e.firstLine = lineMarks_[slot].LinesBefore(path, offset) + 1;
  e.lines = store.currentChannel;
  lineMarks_[slot].Note(path, ExistingFileSize(path), e.firstLine - 1 + e.lines);
  e.instrument = slot + 1;
  e.product = from.product;
  e.program = program_;
  e.start = from.start;
  e.stop = stop;
  e.ticks = static_cast<uint64_t>(store.currentChannel) * from.channelTicks + store.tickInChannel;
  e.width = from.settings.channelWidth;
  e.unit = PrintableLetter(from.settings.unitLetter);
  e.ticksPerChannel = from.channelTicks;
  e.channelCount = from.settings.channelCount;
  e.highVoltage = from.settings.highVoltage;
  e.discriminator = from.settings.discriminatorLevel;
  e.triggerMode = PrintableLetter(from.settings.triggerMode);
  e.end = end;
  e.version = LogbookVersion();
  e.deadTime = DeadTimeColumn(from.deadTime);
  if (!logbook_->Append(e)) return false;
  // Lines that were pending are in now: their kept journals have done their part.
  for (const std::string& kept : keptForLogbook_) RemoveEndedJournal(kept);
  keptForLogbook_.clear();
  return true;
}

void ReadingCore::WriteBeforeClearing(int slot, const char* end) {
  if (WriteReading(slot, FileTimeStamp(), end)) return;
  // The file layer has said why. The journal, where it could be written,
  // keeps the counts for the recovery at the next program start.
  const uint32_t channels = readings_[slot].channels().currentChannel;
  const std::string what = "Counter-timer " + std::to_string(slot + 1) + ": " + std::to_string(channels) +
                           " channel" + (channels == 1 ? "" : "s") +
                           " of the last reading could not be written to '" + OutputFolder() + "'";
  LogError(journal_ && journal_->Keep(slot)
               ? what + "; its journal keeps them, and the next program start recovers them."
               : what + " and are lost.");
}

void ReadingCore::BeginReading(int slot) {
  // Whatever the old reading still holds goes out before its channels are
  // cleared: a write that failed, and also a reading that no stop wrote (the
  // deciding instrument did not answer S; R, another letter, then R).
  if (!PeriodFileWanted(slot)) readings_[slot].SetAside();
  const Reading& old = readings_[slot];
  if (old.NeedsWriting() && (old.lastWriteFailed() || old.channels().currentChannel > 0)) {
    WriteBeforeClearing(slot, kEndNextStart);
  }
  const SumState& oldSum = sums_[slot];
  if (SumNeedsWriting(slot) && (oldSum.lastWriteFailed || oldSum.sum.sweeps() > 0)) {
    WriteSumBeforeClearing(slot, kEndNextStart);
  }
  // Read once a reading, not at every trigger period: a file read in the
  // reading tick at each of hundreds of periods a second would cost counts.
  readingDeadTimes_[slot] = logbook_ ? ReadDeadTime(DeadTimesPath(), slot) : 0;
  BeginSum(slot);
  BeginAfresh(slot);
  sums_[slot].from = starts_[slot];
  // One start for the journal's header and the logbook line: the recovery
  // knows a line by its file, first line and start.
  sums_[slot].start = starts_[slot].start;
  if (sums_[slot].active && sumJournal_) {
    const ReadingStart& start = starts_[slot];
    sumJournal_->Begin(slot, start.settings, start.channelTicks, start.product, start.start);
  }
}

void ReadingCore::BeginSum(int slot) {
  // The sum takes the mode asked for now; the old one's was written above,
  // or kept, or held nothing: its journal has done its part.
  if (sumJournal_) sumJournal_->Remove(slot);
  SumState& state = sums_[slot];
  state.mode = nextSumMode_;
  state.active = nextSumMode_.on && TriggeredMode();
  state.sum.Reset();
  sweepOpened_[slot] = false;
  state.ran = false;
  state.written = false;
  state.lastWriteFailed = false;
  state.channelCount = link_.settings[slot].channelCount;
  state.start = LocalIsoTime(std::time(nullptr));
  if (state.active && journal_ && !sumJournal_) {
    sumJournal_ = std::make_unique<SumJournal>(journal_->program(), journal_->folder());
  }
}

bool ReadingCore::SumNeedsWriting(int slot) const {
  const SumState& state = sums_[slot];
  return state.active && !state.written && (state.ran || state.sum.sweeps() > 0);
}

bool ReadingCore::WriteSum(int slot, const std::string& stamp, const char* end) {
  SumState& state = sums_[slot];
  const std::string stop = LocalIsoTime(std::time(nullptr));
  const std::string text = SumFileText(state.sum.counts());
  const std::string base = SumOutputPath(slot, stamp);
  std::string path = base;
  NewFile made = NewFile::Failed;
  // A name of its own, never an earlier sum's: the names count whole seconds.
  for (int k = 1; k <= 1000; ++k) {
    path = NumberedPath(base, k);
    if (PathExists(path)) continue;
    // Sealed first, with the very name: killed after the file, the recovery
    // finds it whole and brings nothing back twice.
    // A seal that fails (a full disk) leaves the journal's older snapshot,
    // which a kill before its removal just below would bring back beside
    // the file; the file is written all the same, since the journal is the
    // only other copy and may be needed if the file's write fails too.
    if (sumJournal_) sumJournal_->Seal(slot, state.sum, path, stop, end);
    made = WriteNewFile(path, text);
    if (made != NewFile::Taken) break;
  }
  if (made == NewFile::Taken) LogError(CantOpenMessage(path, EEXIST));
  const bool written = made == NewFile::Written;
  state.written = written;
  state.lastWriteFailed = !written;
  SumWritten(slot, path, written);
  if (!written) {
    // The file was taken back: the journal's next snapshot holds the sum
    // again without naming it, for a retry or the recovery.
    if (sumJournal_) sumJournal_->Update(slot, state.sum);
    return false;
  }
  const bool logged = WriteSumLogbookLine(slot, path, stop, end);
  if (sumJournal_) {
    if (logged) {
      sumJournal_->Remove(slot);
    } else if (sumJournal_->LetGoSealed(slot)) {
      for (const std::string& kept : sumJournal_->KeptPaths(slot)) keptForLogbook_.push_back(kept);
    }
  }
  return true;
}

void ReadingCore::WriteSumBeforeClearing(int slot, const char* end) {
  if (WriteSum(slot, FileTimeStamp(), end)) return;
  const uint32_t sweeps = sums_[slot].sum.sweeps();
  const std::string what = "Counter-timer " + std::to_string(slot + 1) + ": the sum of " + std::to_string(sweeps) +
                           " sweep" + (sweeps == 1 ? "" : "s") + " of the last reading could not be written to '" +
                           OutputFolder() + "'";
  LogError(sumJournal_ && sumJournal_->Keep(slot, sums_[slot].sum)
               ? what + "; its journal keeps it, and the next program start recovers it."
               : what + " and is lost.");
}

bool ReadingCore::WriteSumLogbookLine(int slot, const std::string& path, const std::string& stop, const char* end) {
  if (!logbook_) return true;
  const SumState& state = sums_[slot];
  const ReadingStart& from = state.from;
  LogbookEntry e;
  e.file = LogbookFileColumn(logbook_->path(), path);
  e.firstLine = 1;
  e.lines = state.sum.channels();
  e.instrument = slot + 1;
  e.product = from.product;
  e.program = program_;
  e.start = state.start;
  e.stop = stop;
  e.ticks = state.sum.Ticks(from.channelTicks);
  e.width = from.settings.channelWidth;
  e.unit = PrintableLetter(from.settings.unitLetter);
  e.ticksPerChannel = from.channelTicks;
  e.channelCount = state.channelCount;
  e.highVoltage = from.settings.highVoltage;
  e.discriminator = from.settings.discriminatorLevel;
  e.triggerMode = PrintableLetter(from.settings.triggerMode);
  e.end = end;
  e.version = LogbookVersion();
  e.sweeps = std::to_string(state.sum.sweeps());
  e.minSweeps = std::to_string(state.sum.minReached());
  // No dead_time: a sum's channels hold many sweeps' counts, which no
  // counter's dead time describes.
  if (!logbook_->Append(e)) return false;
  for (const std::string& kept : keptForLogbook_) RemoveEndedJournal(kept);
  keptForLogbook_.clear();
  return true;
}

void ReadingCore::BeginAfresh(int slot) {
  readings_[slot].Begin();
  ReadingStart& start = starts_[slot];
  start.start = LocalIsoTime(std::time(nullptr));
  start.settings = link_.settings[slot];
  start.channelTicks = link_.channelTicks[slot];
  start.product = slot < link_.deviceCount() ? ProductText(link_.table.keptInfo[slot].product) : std::string();
  // Only the logbook keeps it; without one there is no file to read.
  start.deadTime = readingDeadTimes_[slot];
  // A period that goes only into the sum has no journal of its own: the
  // sum's journal holds it once it is added, and a period still open at a
  // crash is a partial sweep, which the sum never takes.
  if (journal_ && PeriodFileWanted(slot)) {
    journal_->Begin(slot, start.settings, start.channelTicks, start.product, start.start);
  }
}

void ReadingCore::SendSettings() {
  // A setting confirmed during a lease is saved by the caller; the lease
  // sends the files' records when it ends, and an H now would disturb it.
  if (LeaseHeld()) return;
  ShowOutcomes(link_.SendSettings());
}

void ReadingCore::SendExitSettings() { ShowOutcomes(link_.SendExitSettings()); }

void ReadingCore::ShowOutcomes(const SettingsOutcomes& outcomes) {
  for (int slot = 0; slot < outcomes.count; ++slot) {
    if (!outcomes.of[slot].unitKnown) view_.ShowChannelWidthError();
    view_.ShowStatus(outcomes.of[slot].echoed ? kNoStatusText : kNotConnectedText);
  }
}

bool ReadingCore::TriggeredMode() const {
  return link_.settings[DecidingDevice()].triggerMode != '0';
}

bool ReadingCore::FetchTicks(int slot, size_t& count) {
  link_.BuildCommand(slot, kGetCountsCommand);
  link_.ExchangeReport(slot);
  if (!link_.EchoIs(slot, kGetCountsCommand)) {
    view_.ShowStatus(kNotConnectedText);
    return false;
  }
  count = link_.DecodeReplyTicks(slot, replyTicks_);
  return true;
}

void ReadingCore::FetchAndFold(bool triggered) {
  for (int slot = 0; slot < link_.deviceCount() && TickGoesOn(); ++slot) {
    size_t count = 0;
    if (!FetchTicks(slot, count)) continue;
    readings_[slot].MarkRan();
    sums_[slot].ran = true;
    TicksFetched(slot, replyTicks_, count);
    if (triggered) {
      WalkMarkers(slot, count);
    } else {
      // Untriggered: every value is a count, 0xFFFE and 0xFFFF included.
      for (size_t i = 0; i < count; ++i) FoldValue(slot, replyTicks_[i]);
    }
    // What the reply completed goes to the journal too; after a stop inside
    // the tick there is nothing of this reading left to give.
    if (journal_ && TickGoesOn()) {
      journal_->Update(slot, channels(slot).channelTotals(), channels(slot).currentChannel);
    }
    ReplyFolded(slot, triggered);
  }
}

void ReadingCore::WalkMarkers(int slot, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t value = replyTicks_[i];
    if (value == kTriggerMarker) {
      // The marker stands in the place of the period's first tick, with no
      // pulses, and opens the reading for both instruments.
      triggerActive_ = true;
      sweepOpened_[slot] = true;
      view_.ShowStatus(kTriggeredText);
      value = 0;
    } else if (value == kTriggerRemovedMarker) {
      // Not a tick: it closes the reading for both instruments.
      triggerActive_ = false;
      AddSweep(slot);
      TriggerRemoved(slot);
      view_.ShowStatus(kTriggerRemovedText);
      if (!TickGoesOn()) return;
      continue;
    }
    if (triggerActive_) FoldValue(slot, value);
  }
}

void ReadingCore::AddSweep(int slot) {
  SumState& state = sums_[slot];
  // A period already open at the R began before the reading: a partial
  // sweep, as one still open at the stop.
  const bool opened = sweepOpened_[slot];
  sweepOpened_[slot] = false;
  if (!state.active || !opened) return;
  const ChannelStore& store = readings_[slot].channels();
  // Only the period's completed channels, up to the record's number of them.
  state.sum.Add(store.channelTotals(), store.currentChannel, state.channelCount);
  if (sumJournal_) sumJournal_->Update(slot, state.sum);
  SweepAdded(slot);
}

bool ReadingCore::EndCheck(int slot) {
  // A sum takes each period up to the number of channels and goes on; only
  // a full store ends it.
  const uint16_t channelCount = link_.settings[slot].channelCount;
  if (!sums_[slot].active && channelCount != 0 && readings_[slot].channels().currentChannel > channelCount) {
    return true;
  }
  return readings_[slot].CheckFull();
}

void ReadingCore::FoldValue(int slot, uint32_t value) {
  if (readings_[slot].Fold(value, link_.channelTicks[slot])) ChannelCompleted(slot);
}

}  // namespace ct
