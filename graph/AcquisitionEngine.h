#pragma once
// The acquisition engine of ct_graph: starts and stops readings on every
// attached counter-timer, polls them on each reading-timer tick, folds tick
// values into channels and hands completed channels to the window, the graph
// view and the output files. Plain C++ on the shared ReadingCore; the window
// implements EngineView.
//
// Where it differs from ct_text's: commands come from the Start and Stop
// buttons as well as the selected instrument's settings file, and the
// selected instrument (the Device radio box) decides every echo and the
// trigger mode; a reading ends by itself when the selected count of channels
// is passed or a channel array is full (end check, stop at most once a
// tick); a successful fetch clears the status text; a trigger-removed marker
// writes that instrument's channels to a new time-stamped file, resets them
// and begins a new graph run; a stop writes each reading not yet written
// to new time-stamped output files; only the selected instrument's last
// completed channel is shown, in the Channel Count and Channel Number boxes;
// completed channels are plotted unless plotting is suspended.
#include <cstdint>
#include <string>

#include "HighVoltageSetting.h"
#include "ReadingCore.h"
#include "StopReport.h"

namespace ct {

class EngineView : public ReadingView {
 public:
  // The Channel Count box (ID_TEXTCTRL1); "" empties it.
  virtual void ShowChannelCount(const std::string& text) = 0;
  // The Channel Number box (ID_TEXTCTRL5).
  virtual void ShowChannelNumber(const std::string& text) = 0;
  // State of the "Suspend Plotting" check box, read when needed.
  virtual bool SuspendPlotting() = 0;
  // Graph view: a run (or a triggered reading) begins. When it meets the
  // six-graph limit, the view calls AcquisitionEngine::StopAtGraphLimit and
  // then shows its message.
  virtual void BeginGraphRun() = 0;
  // Graph view: one completed channel of `device`.
  virtual void PlotChannel(int slot, uint32_t channel, uint32_t count) = 0;
  // Status-bar field 1: what the last stop or trigger-removed marker wrote
  // and which counter-timer ended the reading (StopReportText); "" at a start.
  virtual void ShowStopReport(const std::string& text) = 0;
  // Sum mode: instrument `slot`'s sum after a sweep was added to it. In sum
  // mode the graph shows the sum: the periods' channels are not plotted one
  // by one and a trigger-removed marker begins no graph run.
  virtual void ShowSum(int /*slot*/, const SweepSum& /*sum*/) {}
};

class AcquisitionEngine : public ReadingCore {
 public:
  AcquisitionEngine(DeviceLink& link, EngineView& view, uint32_t channelCapacity = kChannelCapacity,
                    ReadingJournal* journal = nullptr);

  // The instrument the settings controls show and edit (the Device radio
  // box): its echo decides, its file's letter is obeyed, its trigger mode
  // chooses the poll. 0 or 1.
  int selectedDevice = 0;

  DeviceSettings& selectedSettings() { return link_.settings[selectedDevice]; }
  // The selected instrument's channels, for views that read them.
  ChannelStore& selectedChannels() { return channels(selectedDevice); }

  // Start-up, before the window shows: trigger flag cleared, instruments
  // found, the selected instrument's record read from its file (returned
  // for the controls) and the second one's too, so that the first H carries
  // its own record and not an all-zero one.
  const DeviceSettings& StartUp();
  // The selected instrument's record read from its settings file.
  const DeviceSettings& LoadSelectedSettings();
  // The selected instrument's record saved into its own settings file.
  void SaveSelectedSettings();
  // The selected instrument set to `volts` as a confirmed setting
  // (SetHighVoltage), the status as after any H. While a lease holds the
  // instruments only the file is saved: the lease sends the files' records
  // when it ends.
  HighVoltageSet UseHighVoltage(uint16_t volts);

  // Entry points.
  void OnStartClick();      // programRun not Running: Running, StartReading
  void OnStopClick();       // programRun not Stopped: Stopped, StopReading
  // While a lease holds the instruments, Start only says so in the status
  // and Stop ends the hold.
  void OnReadingTick();     // Running(): PollReading / PollTriggeredReading

  // StartReading of the core, then a graph run begins.
  bool StartReading() override;
  void PollReading();
  void PollTriggeredReading();

  // The graph view's six-graph limit: programRun <- Stopped, then the stop
  // sequence (at most once in a reading tick).
  void StopAtGraphLimit();

 private:
  int DecidingDevice() const override { return selectedDevice; }
  std::string OutputPath(int slot, const std::string& stamp) const override;
  void ClearCountBoxes() override;
  void ChannelCompleted(int slot) override;
  void TriggerRemoved(int slot) override;
  void SweepAdded(int slot) override;
  void ReplyFolded(int slot, bool triggered) override;
  bool TickGoesOn() const override { return !stoppedThisTick_ && !tickAbandoned_; }
  void ReadingWritten(int slot, const std::string& path, bool written, bool appended) override;
  void SumWritten(int slot, const std::string& path, bool written) override;
  void OutputsAppended() override;
  // Instrument `slot` reached its end in this tick.
  void NoteEnd(int slot);
  void ShowReport();

  // Shows instrument `slot`'s last completed channel when it is the selected one:
  // once per reply, since one reply of short channels completes hundreds
  // and writing both boxes for each of them cost more than the 10 ms tick.
  void ShowLastCompletedChannel(int slot);
  void Poll(bool triggered);
  void StopOncePerTick();

  EngineView& engineView_;
  bool inTick_ = false;
  bool stoppedThisTick_ = false;
  // Set when the six-graph message box ran the event loop inside a tick: a
  // stop or a new reading may have happened in it, so the rest of the tick
  // belongs to no reading any more, whatever StartReading resets meanwhile.
  bool tickAbandoned_ = false;
  bool endReached_ = false;
  bool plot_ = true;
  StopReport report_;
};

}  // namespace ct
