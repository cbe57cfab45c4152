#pragma once
// The reading skeleton both programs share: R, S and H to every attached
// counter-timer with the echo of one deciding instrument, G fetched and
// folded into each instrument's Reading, the trigger-marker walk, the stop
// sequence with its output files, and the settings watch. Each program's
// engine derives from it and fills in only where it differs (the hooks
// below). Plain C++; the window implements a ReadingView.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "DeviceLink.h"
#include "Logbook.h"
#include "OutputFile.h"
#include "Reading.h"
#include "ReadingJournal.h"
#include "SumJournal.h"
#include "SettingsFile.h"
#include "StatusTexts.h"
#include "SweepSum.h"
#include "TickStats.h"

namespace ct {

// What both programs' windows do alike.
class ReadingView {
 public:
  virtual ~ReadingView() = default;
  // Status-bar field 0; the texts are in StatusTexts.h.
  virtual void ShowStatus(const std::string& text) = 0;
  // A record's unit letter is none of the four.
  virtual void ShowChannelWidthError() = 0;
  virtual void StartReadingTimer(int periodMs) = 0;
  virtual void StopReadingTimer() = 0;
  // The settings watch found a new command letter; called before it is obeyed.
  virtual void CommandLetterChanged(char /*letter*/) {}
};

constexpr int kReadingTimerPeriodMs = 10;

// Whether a request for a reading stands: the program's own Start (ct_graph's
// button, until its Stop or the reading's end), or the R of the watched
// settings file (until another letter stands there).
enum class RunState { Stopped, Running };

// Another owner of the instruments for a while (ct_graph's plateau scan, a
// point of its series).
// While it holds them, S from the watched settings file ends its hold, R
// and H stay unobeyed until it lets go (then the watch obeys them), and
// SendSettings sends nothing: the owner sends the files' records at its end.
class InstrumentLease {
 public:
  virtual ~InstrumentLease() = default;
  virtual bool Held() const = 0;
  virtual void EndHold() = 0;
  // What a refused Start says while the lease is held.
  virtual const std::string& HeldText() const { return kScanRunningText; }
};

class ReadingCore {
 public:
  // `journal` is where each reading's completed channels also go, so that a
  // crash or a power cut does not lose them; none in tests that do not look
  // at it, or when the environment switches it off.
  ReadingCore(DeviceLink& link, ReadingView& view, uint32_t channelCapacity, ReadingJournal* journal = nullptr);
  virtual ~ReadingCore() = default;
  ReadingCore(const ReadingCore&) = delete;
  ReadingCore& operator=(const ReadingCore&) = delete;

  // A reading runs: asked for by the program or by the watched file. The
  // reading ticks do nothing otherwise.
  bool Running() const { return programRun_ == RunState::Running || watchedFileRun() == RunState::Running; }
  // What the program's own Start and Stop asked for last.
  RunState programRun() const { return programRun_; }
  // What the watched settings file asks for: Running while its letter is R,
  // unless the program stopped that reading itself (ForgetRunRequests).
  RunState watchedFileRun() const {
    return watchedLetter_ == kRunCommand && !watchedRunSpent_ ? RunState::Running : RunState::Stopped;
  }
  // The letter last taken from the watched settings file.
  char watchedLetter() const { return watchedLetter_; }
  // A stop made by the program itself (for a sleep): neither request stands
  // any more. The file's R that is still there starts nothing: only a
  // letter that changes to R starts a reading again. The controlling
  // program's S that follows finds the reading stopped already, so it
  // writes nothing a second time.
  void ForgetRunRequests();

  // One flag for both counter-timers: inside a trigger period.
  bool triggerActive() const { return triggerActive_; }

  Reading& reading(int slot) { return readings_[slot]; }
  ChannelStore& channels(int slot) { return readings_[slot].channels(); }
  const ChannelStore& channels(int slot) const { return readings_[slot].channels(); }

  // The engine's own time per polling reading tick, exchanges left out.
  const TickStats& tickStats() const { return tickStats_; }

  // Another owner of the instruments (ct_graph's plateau scan), asked before
  // the watch obeys a letter; none in ct_text.
  void SetLease(InstrumentLease* lease) { lease_ = lease; }
  // At the very end, when the process ends without its windows (the display
  // is gone): the journal is no longer written and may be destroyed first.
  void LetJournalGo();
  // Every reading written from now on gets its line in `logbook`
  // (normally LogbookPath()), as written by `program`. Without this call
  // no line is written (tests that do not look at it).
  void KeepLogbook(const std::string& program, const std::string& logbook = LogbookPath());
  LogbookWriter* logbook() { return logbook_.get(); }

  // Sum mode for the readings that start from now on: a sum belongs to one
  // reading, so a reading running keeps the mode it started with. Only a
  // triggered reading sums.
  void SetSumMode(const SumMode& mode) { nextSumMode_ = mode; }
  const SumMode& sumMode() const { return nextSumMode_; }
  // Instrument `slot`'s sum of the current (or last) reading's sweeps.
  const SweepSum& sum(int slot) const { return sums_[slot].sum; }
  // The ticks per channel the sum was folded with, from its reading's R
  // (the instrument's may have changed since with an H).
  uint32_t sumChannelTicks(int slot) const { return sums_[slot].from.channelTicks; }
  // The last attempt to write instrument `slot`'s sum failed.
  bool sumWriteFailed(int slot) const { return sums_[slot].lastWriteFailed; }
  // The sums' journals; none without the reading journal.
  SumJournal* sumJournal() { return sumJournal_.get(); }
  // True when instrument `slot`'s current reading adds its trigger periods into its sum.
  bool Summing(int slot) const { return sums_[slot].active; }

  // settingsTimer: reads both settings files into the records and obeys a
  // changed letter of the deciding instrument's file ('R' StartReading,
  // 'S' StopReading, 'H' SendSettings).
  void OnSettingsPoll();

  // R to every attached counter-timer, each one's reading begun. When the
  // deciding instrument echoes R the reading timer starts and the status is
  // cleared; otherwise "Device not connected". True when it started.
  virtual bool StartReading();
  // The stop sequence: S to every attached counter-timer. True when the
  // deciding instrument echoed S; then the reading timer is stopped, the
  // count boxes and the status cleared, the trigger flag reset and every
  // reading's completed channels appended to its output file, once: a
  // later stop of the same reading writes nothing.
  bool StopReading();
  // The stop sequence at shutdown. When the deciding instrument does not
  // acknowledge S, the completed channels are appended all the same: the
  // program is ending and they would be lost otherwise. `end` is the
  // logbook's word for why (kEndShutdown, kEndSleep, ...).
  void StopForShutdown(const char* end = kEndShutdown);

  // H with each record; status "" or "Device not connected" after each.
  // Nothing while a lease holds the instruments.
  void SendSettings();
  // As SendSettings with high voltage 0; records untouched.
  void SendExitSettings();

 protected:
  // Where the programs differ.
  // The instrument whose echo decides, whose file letter is obeyed and whose
  // trigger mode chooses the poll.
  virtual int DecidingDevice() const = 0;
  // The output file of instrument `slot` for a stop stamped `stamp`.
  virtual std::string OutputPath(int slot, const std::string& stamp) const = 0;
  // A stop was acknowledged and the reading timer stopped.
  virtual void ClearCountBoxes() = 0;
  // Instrument `slot`'s reading completed a channel (held as its lastCompleted()).
  virtual void ChannelCompleted(int /*slot*/) {}
  // A trigger-removed marker in instrument `slot`'s reply, before the status says so.
  virtual void TriggerRemoved(int slot) = 0;
  // Instrument `slot`'s reply has been folded.
  virtual void ReplyFolded(int slot, bool triggered) = 0;
  // False when this tick's work is over (a stop ran inside it).
  virtual bool TickGoesOn() const { return true; }
  // Instrument `slot` answered a G with these tick values, before they are folded.
  virtual void TicksFetched(int /*slot*/, const uint16_t* /*ticks*/, size_t /*count*/) {}
  // A stop or a trigger-removed marker tried to write instrument `slot`'s
  // reading to `path`; `written` says whether the file now holds it,
  // `appended` whether the file was there before (a write within the same
  // second of its stamp: the reading's lines follow the earlier ones).
  virtual void ReadingWritten(int /*slot*/, const std::string& /*path*/, bool /*written*/, bool /*appended*/) {}
  // A completed trigger period of instrument `slot` has been added to its sum
  // (at the trigger-removed marker, before TriggerRemoved).
  virtual void SweepAdded(int /*slot*/) {}
  // A stop (or the next start) tried to write instrument `slot`'s sum to
  // `path`; `written` says whether the file now holds it.
  virtual void SumWritten(int /*slot*/, const std::string& /*path*/, bool /*written*/) {}
  // A stop's AppendOutputs is over (each file it tried was told to ReadingWritten).
  virtual void OutputsAppended() {}

  // Whether a trigger period of instrument `slot` gets its own file (and
  // journal): always without the sum, with it only when its files are kept.
  bool PeriodFileWanted(int slot) const { return !sums_[slot].active || sums_[slot].mode.keepSweepFiles; }

  // True when instrument `slot`'s reading must end: its record's number of
  // channels is passed (0: never), or its channel store is full.
  bool EndCheck(int slot);

  // True when the deciding instrument's trigger mode asks for triggered readings.
  bool TriggeredMode() const;
  // One poll: G to every attached counter-timer in turn, its values folded
  // into its reading; triggered, only values inside a trigger period count,
  // the trigger marker as a tick of 0.
  void FetchAndFold(bool triggered);
  // How the readings that the next StopReading writes ended, for their
  // logbook lines (kEndChannels, ...); each stop goes back to kEndStop.
  void SetStopEnd(const char* end) { stopEnd_ = end; }
  // Appends the completed channels of every attached counter-timer whose
  // reading is not in a file yet (Reading::NeedsWriting); each one whose
  // file now holds them loses its journal.
  void AppendOutputs(const std::string& stamp, const char* end);
  // Appends instrument `slot`'s completed channels to its output file for
  // `stamp`, then its logbook line (`end` says how it ended); the journal is
  // deleted once both hold them. A logbook that cannot be written keeps the
  // line for its next append and the journal, sealed, for the recovery
  // should the program end first. True when the output file holds them.
  bool WriteReading(int slot, const std::string& stamp, const char* end);
  // Writes instrument `slot`'s reading before its channels are cleared. One that
  // still cannot be written stays in its journal for the recovery at the
  // next program start, or the user is told how many channels are lost.
  void WriteBeforeClearing(int slot, const char* end);
  // Instrument `slot`'s reading begins afresh, with a fresh journal; channels
  // of the old reading that are in no file yet (a write failed, or no stop
  // wrote them) are written first (WriteBeforeClearing).
  void BeginReading(int slot);
  // The same without writing anything first.
  void BeginAfresh(int slot);

  // True while another owner holds the instruments.
  bool LeaseHeld() const { return lease_ != nullptr && lease_->Held(); }
  void EndLease() { if (lease_ != nullptr) lease_->EndHold(); }
  const std::string& LeaseText() const { return lease_ != nullptr ? lease_->HeldText() : kScanRunningText; }
  void SetProgramRun(RunState state) { programRun_ = state; }
  void ClearTrigger() { triggerActive_ = false; }
  TickStats& tickStatsToRecord() { return tickStats_; }

  DeviceLink& link_;
  ReadingView& view_;
  SettingsFiles settingsFiles_;

 private:
  // Letter to every attached counter-timer (R also begins each reading);
  // true when the deciding instrument echoed it, else "Device not connected".
  bool CommandEvery(char letter);
  void ShowOutcomes(const SettingsOutcomes& outcomes);
  // G to instrument `slot`; false, with "Device not connected", when it does not echo.
  bool FetchTicks(int slot, size_t& count);
  void FoldValue(int slot, uint32_t value);
  void WalkMarkers(int slot, size_t count);

  // The logbook line of instrument `slot`'s reading, just written to `path`
  // at `offset`; true when it is in the logbook (or there is none).
  bool WriteLogbookLine(int slot, const std::string& path, uint64_t offset, const std::string& stop,
                        const char* end);

  // What a reading's logbook line takes from its start.
  struct ReadingStart {
    std::string start;  // local ISO 8601
    DeviceSettings settings;
    uint32_t channelTicks = 0;
    std::string product;
    double deadTime = 0;  // the instrument's, from "Dead times.txt" (0: none stored)
  };

  // Instrument `slot`'s closed trigger period goes into its sum.
  void AddSweep(int slot);
  // A sum to write: its reading summed and ran, and no file holds it yet.
  bool SumNeedsWriting(int slot) const;
  // Writes instrument `slot`'s sum to a new "Sum_<n> <stamp>.txt", then its
  // logbook line; its journal is sealed with the file first and removed
  // once both hold it. True when the file holds it.
  bool WriteSum(int slot, const std::string& stamp, const char* end);
  // As WriteBeforeClearing, for the sum.
  void WriteSumBeforeClearing(int slot, const char* end);
  bool WriteSumLogbookLine(int slot, const std::string& path, const std::string& stop, const char* end);
  // The sum of instrument `slot` begins with its reading.
  void BeginSum(int slot);

  // One instrument's sum and what became of it.
  struct SumState {
    SweepSum sum;
    SumMode mode;          // the mode its reading started with
    bool active = false;   // this reading sums (sum mode on and triggered at its start)
    bool ran = false;      // an instrument's reply was folded into it
    bool written = false;  // a file holds it
    bool lastWriteFailed = false;
    uint16_t channelCount = 0;  // the record's number of channels at the start: each sweep's limit
    std::string start;     // the reading's start, local ISO 8601
    // What the reading started with, for its logbook line: each period's
    // own start takes the settings files as they are then, which may have
    // been edited since the R.
    ReadingStart from;
  };
  std::unique_ptr<SumJournal> sumJournal_;

  ReadingJournal* journal_;
  SumMode nextSumMode_;
  SumState sums_[kMaxDevices];
  bool sweepOpened_[kMaxDevices] = {};  // this instrument's own trigger marker opened the period
  std::unique_ptr<LogbookWriter> logbook_;
  std::string program_;
  const char* stopEnd_ = kEndStop;
  ReadingStart starts_[kMaxDevices];
  double readingDeadTimes_[kMaxDevices] = {};  // read at each reading's R
  LineMark lineMarks_[kMaxDevices];  // where each instrument's file ended after its last write
  // Journals let go, sealed, because their reading's logbook line could not
  // be written; removed once it is.
  std::vector<std::string> keptForLogbook_;
  InstrumentLease* lease_ = nullptr;
  RunState programRun_ = RunState::Stopped;
  char watchedLetter_ = kStopCommand;
  bool watchedRunSpent_ = false;  // the program stopped the reading the file's R asked for
  bool triggerActive_ = false;
  TickStats tickStats_;
  Reading readings_[kMaxDevices];
  uint16_t replyTicks_[kMaxTicksPerReply] = {};  // one reply, decoded without allocating
};

}  // namespace ct
