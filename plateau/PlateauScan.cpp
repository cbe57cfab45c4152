/*
 * Runs the scan as a small state machine that the caller drives. Begin checks the plan, opens the
 * files and sends the first voltage; each Poll then moves Settling on to Counting or collects more
 * ticks, and once all instruments have theirs, FinishStep stores the step and starts the next or
 * ends the scan. A scan that has begun ends through Finish, which restores the settings, closes
 * the files and only then writes the logbook. Per-slot arrays are filled for slots below
 * instruments_, and the replies share the one values_ buffer.
 */
#include "PlateauScan.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "CommandReports.h"
#include "DataFolder.h"
#include "DeadTimes.h"
#include "FileSystem.h"
#include "LocalTime.h"
#include "OutputFile.h"

namespace ct {

// A steady clock does not jump when the system time is set, so a settle time measured with it
// keeps its length.
int64_t PlateauScan::SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// link_ is a reference that the destructor may still send through, so the DeviceLink must outlive
// the scan.
PlateauScan::PlateauScan(DeviceLink& link, Clock clock) : link_(link), clock_(std::move(clock)) {}

PlateauScan::~PlateauScan() {
  // An owner that goes mid-scan must not leave a scan voltage behind.
  Stop();
}

bool PlateauScan::Begin(const PlateauPlan& plan, std::string& error) {
  if (running()) {
    error = "a plateau scan is running";
    return false;
  }
  error = CheckPlateauPlan(plan);
  if (!error.empty()) return false;
  // The per-slot arrays hold kMaxDevices entries; this bound keeps the slot loops inside them.
  instruments_ = std::min<int>(link_.deviceCount(), kMaxDevices);
  if (instruments_ == 0) {
    error = "no counter-timer answered";
    return false;
  }
  error = settingsFiles_.ReadPlainRecords(instruments_, records_, "the scan");
  if (!error.empty()) return false;
  plan_ = plan;
  voltages_ = PlateauVoltages(plan);
  ticksPerStep_ = PlateauTicks(plan);
  end_ = PlateauEnd::None;
  // Must be reset before the first send: SendToEvery reports failure for as long as a lost slot is
  // set.
  lostSlot_ = -1;
  fileError_.clear();
  index_ = 0;
  const std::string stamp = FileTimeStamp();
  started_ = LocalIsoTime(std::time(nullptr));
  // Without a logbook the dead times stay 0, so KeepLogbook has to come before Begin.
  for (int slot = 0; slot < instruments_; ++slot) deadTimes_[slot] = logbook_ ? ReadDeadTime(DeadTimesPath(), slot) : 0;
  // Clears all slots, not just the attached ones, since an earlier scan may have used more
  // instruments.
  for (int slot = 0; slot < kMaxDevices; ++slot) {
    steps_[slot].clear();
    files_[slot].Close();
  }
  for (int slot = 0; slot < instruments_; ++slot) {
    // A scan nobody can read afterwards is no scan: it does not begin.
    if (!files_[slot].Open(PlateauFilePath(slot, stamp))) {
      error = files_[slot].error();
      // Slots before the failing one already have open files; these are closed too. state_ is
      // still as it was, so running() stays false.
      for (PlateauFile& file : files_) file.Close();
      return false;
    }
  }
  // If an instrument does not answer this first H, the scan ends inside this call and Begin still
  // returns true; end() is then Lost.
  BeginStep();
  return true;
}

// Goes on to the remaining slots after a missing echo and keeps only the first lost slot. The scan
// voltage goes into a copy, so records_ keeps the voltage that Finish sends with its stop command.
bool PlateauScan::SendToEvery(char letter, const DeviceSettings* records, bool scanVoltage) {
  for (int slot = 0; slot < instruments_; ++slot) {
    DeviceSettings record = records[slot];
    if (scanVoltage) record.highVoltage = static_cast<uint16_t>(voltages_[index_]);
    BuildSettingsCommand(link_.table.commandBuffers[slot], letter, record);
    link_.ExchangeReport(slot);
    if (!link_.EchoIs(slot, letter) && lostSlot_ < 0) lostSlot_ = slot;
  }
  return lostSlot_ < 0;
}

void PlateauScan::BeginStep() {
  if (!SendToEvery(kSettingsCommand, records_, true)) return Finish(PlateauEnd::Lost);
  // The wait starts after the last instrument has been sent its H, so each gets at least the full
  // settle time. A settle of 2 gives 2000000 microseconds.
  settledAt_ = clock_() + static_cast<int64_t>(plan_.settle * 1e6);
  state_ = PlateauState::Settling;
}

bool PlateauScan::Poll() {
  if (state_ == PlateauState::Settling && clock_() >= settledAt_) {
    // The totals of the step before must be gone before R, or Count would take the new step as
    // already full.
    for (int slot = 0; slot < instruments_; ++slot) taken_[slot] = counts_[slot] = 0;
    if (!SendToEvery(kRunCommand, records_, true)) {
      Finish(PlateauEnd::Lost);
    } else {
      state_ = PlateauState::Counting;
    }
  }
  // Not an else branch: the call that sends R also asks for the first counts. After a failed R the
  // state is Done and this is skipped.
  if (state_ == PlateauState::Counting) Count();
  return running();
}

void PlateauScan::Count() {
  bool done = true;
  for (int slot = 0; slot < instruments_; ++slot) {
    // An instrument that has its ticks is not asked again while the others catch up. This also
    // keeps the subtraction below from wrapping under zero.
    if (taken_[slot] >= ticksPerStep_) continue;
    BuildGetCommand(link_.table.commandBuffers[slot]);
    link_.ExchangeReport(slot);
    if (!link_.EchoIs(slot, kGetCountsCommand)) {
      lostSlot_ = slot;
      return Finish(PlateauEnd::Lost);
    }
    const size_t n = link_.DecodeReplyTicks(slot, values_);
    // Values past the step's ticks were counted after its time: not ours.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, ticksPerStep_ - taken_[slot]));
    // With 5000 ticks per step and 4990 taken, a reply of 16 values would add its first 10 and
    // drop 6.
    for (size_t i = 0; i < take; ++i) counts_[slot] += values_[i];
    taken_[slot] += take;
    // An empty reply leaves the slot short, so the next Poll simply asks again.
    if (taken_[slot] < ticksPerStep_) done = false;
  }
  if (done) FinishStep();
}

void PlateauScan::FinishStep() {
  // The counts are already complete here, so a missing echo to S is acted on only after the step
  // has been stored.
  const bool answered = SendToEvery(kStopCommand, records_, true);
  for (int slot = 0; slot < instruments_; ++slot) {
    const PlateauStep step = MakePlateauStep(voltages_[index_], counts_[slot], ticksPerStep_);
    steps_[slot].push_back(step);
    // Keeps the first file error, and the loop goes on so that the other instruments still get
    // their step.
    if (!files_[slot].Append(step) && fileError_.empty()) fileError_ = files_[slot].error();
    if (onStep) onStep(slot, step);
  }
  // A lost instrument takes precedence over a file error when both happen in one step.
  if (!answered) return Finish(PlateauEnd::Lost);
  if (!fileError_.empty()) return Finish(PlateauEnd::FileFailed);
  if (++index_ >= voltages_.size()) return Finish(PlateauEnd::Completed);
  BeginStep();
}

void PlateauScan::Stop() {
  // Once a scan is over this does nothing, so the reason it ended is kept and the settings are not
  // sent twice.
  if (running()) Finish(PlateauEnd::Stopped);
}

// For Lost, lostSlot_ must be set before the call, as that slot is left out of the sending below.
// Echoes are not checked here, so the end reason stands whatever the instruments reply.
void PlateauScan::Finish(PlateauEnd end) {
  state_ = PlateauState::Done;
  end_ = end;
  // Stopped mid-step: the instrument is still counting.
  if (end != PlateauEnd::Completed) {
    for (int slot = 0; slot < instruments_; ++slot) {
      if (slot == lostSlot_) continue;
      BuildSettingsCommand(link_.table.commandBuffers[slot], kStopCommand, records_[slot]);
      link_.ExchangeReport(slot);
    }
  }
  // The user's voltage as the file has it now, not as it was at the start.
  DeviceSettings own[kMaxDevices];
  for (int slot = 0; slot < instruments_; ++slot) own[slot] = settingsFiles_.ReadSettings(SettingsFilePath(slot));
  for (int slot = 0; slot < instruments_; ++slot) {
    if (slot == lostSlot_) continue;
    BuildSettingsCommand(link_.table.commandBuffers[slot], kSettingsCommand, own[slot]);
    link_.ExchangeReport(slot);
  }
  // Must come before the logbook: closing removes a file without steps, and WriteLogbookLines
  // looks for the file on disk.
  for (PlateauFile& file : files_) file.Close();
  WriteLogbookLines();
}

void PlateauScan::KeepLogbook(const std::string& program, const std::string& logbook) {
  program_ = program;
  logbook_ = std::make_unique<LogbookWriter>(logbook);
}

void PlateauScan::WriteLogbookLines() {
  if (!logbook_) return;
  // A scan's line: its steps are the lines after the header, each of
  // `ticks_per_channel` ticks, from the first step's voltage on. A file
  // that got no step was removed: no line.
  for (int slot = 0; slot < instruments_; ++slot) {
    const std::string& path = files_[slot].path();
    if (path.empty() || !PathExists(path)) continue;
    const uint64_t lines = CountLines(path, ExistingFileSize(path));
    LogbookEntry e;
    e.file = LogbookFileColumn(logbook_->path(), path);
    e.firstLine = 2;
    // The header is not a step: a file of 24 lines holds 23.
    e.lines = lines > 0 ? lines - 1 : 0;
    e.instrument = slot + 1;
    e.product = ProductText(link_.table.keptInfo[slot].product);
    e.program = program_;
    e.start = started_;
    e.stop = LocalIsoTime(std::time(nullptr));
    // Uses the lines really in the file, so a scan cut short is logged with the ticks of its
    // stored steps: 3 steps of 50000 ticks give 150000.
    e.ticks = e.lines * ticksPerStep_;
    e.ticksPerChannel = static_cast<uint32_t>(std::min<uint64_t>(ticksPerStep_, UINT32_MAX));
    e.highVoltage = voltages_.empty() ? 0 : static_cast<uint32_t>(voltages_.front());
    e.discriminator = records_[slot].discriminatorLevel;
    e.triggerMode = PrintableLetter(records_[slot].triggerMode);
    e.end = kEndScan;
    e.version = LogbookVersion();
    e.deadTime = DeadTimeColumn(deadTimes_[slot]);
    logbook_->Append(e);
  }
}

PlateauProgress PlateauScan::progress() const {
  PlateauProgress p;
  p.steps = voltages_.size();
  if (voltages_.empty()) return p;
  // After a completed scan index_ equals the number of steps; the last step is shown then.
  const std::size_t index = std::min(index_, voltages_.size() - 1);
  p.step = index + 1;
  p.voltage = voltages_[index];
  if (!running()) return p;
  const double stepSeconds = static_cast<double>(ticksPerStep_) / kTicksPerSecond;
  // Full steps after this one. With 23 steps of 10 s, a settle of 2 s and index 2, that is 20 x 12
  // = 240 s; 1.5 s of settling still to go adds 11.5 s.
  double left = static_cast<double>(voltages_.size() - index - 1) * (plan_.settle + stepSeconds);
  if (state_ == PlateauState::Settling) {
    left += std::max<double>(0, static_cast<double>(settledAt_ - clock_()) / 1e6) + stepSeconds;
  } else {
    // The instrument furthest behind decides when the step ends.
    uint64_t least = ticksPerStep_;
    for (int slot = 0; slot < instruments_; ++slot) least = std::min(least, taken_[slot]);
    left += static_cast<double>(ticksPerStep_ - least) / kTicksPerSecond;
  }
  p.secondsLeft = left;
  return p;
}

int64_t PlateauScan::MicrosUntilDue() const {
  // Idle and Done give 0 as well, so a polling loop has to end on running() or on Poll's result,
  // not on this.
  if (state_ != PlateauState::Settling) return 0;
  return std::max<int64_t>(0, settledAt_ - clock_());
}

}  // namespace ct
