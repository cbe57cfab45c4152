#pragma once
// The high-voltage plateau scan on every attached counter-timer at once: at
// each voltage of the plan, H with the settings file's record carrying that
// voltage, the settle time, R, exactly the plan's ticks counted from G
// replies (values beyond them in the last reply are not counted), S; then
// each instrument's step goes to its file and to whoever watches. At the end,
// or when stopped, H with the settings file's own record leaves the
// instruments at the user's voltage.
//
// It does its work in small pieces: Poll does what is due now and returns at
// once, so a window's timer or a command-line loop drives it, and it never
// waits for the settle time itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceLink.h"
#include "PlateauAnalysis.h"
#include "Logbook.h"
#include "PlateauFile.h"
#include "PlateauPlan.h"
#include "SettingsFile.h"

namespace ct {

enum class PlateauState { Idle, Settling, Counting, Done };

// Why a scan ended.
enum class PlateauEnd {
  None,          // not ended (or never begun)
  Completed,     // every step ran
  Stopped,       // Stop: a button, S in the settings file, a signal
  Lost,          // an instrument stopped answering
  FileFailed,    // a step could not be written to its file (fileError() says why)
};

struct PlateauProgress {
  std::size_t step = 0;       // 1-based, of `steps`
  std::size_t steps = 0;
  int voltage = 0;
  double secondsLeft = 0;     // the settle and counting time still to come
};

class PlateauScan {
 public:
  // Steady time in microseconds; tests step it.
  using Clock = std::function<int64_t()>;
  static int64_t SteadyMicros();

  PlateauScan(DeviceLink& link, Clock clock = SteadyMicros);
  ~PlateauScan();
  PlateauScan(const PlateauScan&) = delete;
  PlateauScan& operator=(const PlateauScan&) = delete;

  // Each instrument's step as it ends (slot 0 or 1).
  std::function<void(int slot, const PlateauStep& step)> onStep;

  // Reads the attached instruments' settings files and, when the plan is
  // good, at least one counter-timer is attached and no record is
  // triggered, makes the files ("Output/Plateau_<n> <stamp>.csv") and sends
  // the first H. Otherwise (a file that cannot be made among the reasons)
  // sends nothing and returns false with the reason in `error`.
  bool Begin(const PlateauPlan& plan, std::string& error);

  // Each scan's file gets its line in the logbook (normally LogbookPath())
  // when the scan ends, as written by `program`; without this call, none.
  void KeepLogbook(const std::string& program, const std::string& logbook = LogbookPath());

  // Does what is due now; false once the scan is over.
  bool Poll();
  // Ends a running scan at once, leaving the instruments at the voltage of
  // their settings files; the steps done are kept.
  void Stop();

  bool running() const { return state_ == PlateauState::Settling || state_ == PlateauState::Counting; }
  PlateauState state() const { return state_; }
  PlateauEnd end() const { return end_; }
  // The slot that stopped answering when end() is Lost.
  int lostSlot() const { return lostSlot_; }
  // Why a file failed when end() is FileFailed: the file and the system's reason.
  const std::string& fileError() const { return fileError_; }
  int instruments() const { return instruments_; }
  const PlateauPlan& plan() const { return plan_; }
  const std::vector<PlateauStep>& steps(int slot) const { return steps_[slot]; }
  const std::string& filePath(int slot) const { return files_[slot].path(); }
  // Instrument `slot`'s file holds at least one step, each synced; a file
  // without one is removed when the scan ends.
  bool fileHoldsSteps(int slot) const { return files_[slot].holdsSteps(); }
  PlateauProgress progress() const;
  // Microseconds until Poll has something to do (0: now); a caller that
  // sleeps between polls sleeps no longer than this.
  int64_t MicrosUntilDue() const;

 private:
  bool SendToEvery(char letter, const DeviceSettings* records, bool scanVoltage);
  void BeginStep();
  void Count();
  void FinishStep();
  void Finish(PlateauEnd end);
  void WriteLogbookLines();

  DeviceLink& link_;
  Clock clock_;
  SettingsFiles settingsFiles_;
  PlateauPlan plan_;
  std::vector<int> voltages_;
  uint64_t ticksPerStep_ = 0;
  int instruments_ = 0;
  DeviceSettings records_[kMaxDevices];
  PlateauFile files_[kMaxDevices];
  std::vector<PlateauStep> steps_[kMaxDevices];
  std::unique_ptr<LogbookWriter> logbook_;
  std::string program_;
  std::string started_;  // local ISO 8601
  double deadTimes_[kMaxDevices] = {};  // each instrument's at the start, for the logbook

  PlateauState state_ = PlateauState::Idle;
  PlateauEnd end_ = PlateauEnd::None;
  int lostSlot_ = -1;
  std::string fileError_;
  std::size_t index_ = 0;      // of the running step in voltages_
  int64_t settledAt_ = 0;      // when R goes out
  uint64_t taken_[kMaxDevices] = {};
  uint64_t counts_[kMaxDevices] = {};
  uint16_t values_[kMaxTicksPerReply] = {};
};

}  // namespace ct
