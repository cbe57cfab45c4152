#pragma once
// The acquisition engine of ct_graph: starts and stops readings on every
// attached counter-timer, polls them on each reading-timer tick, folds tick
// values into channels and hands completed channels to the window, the graph
// view and the output files. Plain C++; the window implements EngineView.
#include <cstdint>
#include <string>

#include "ChannelStore.h"
#include "DeviceLink.h"
#include "TickStats.h"

namespace ct {

class EngineView : public DeviceLinkView {
 public:
  // The Channel Count box (ID_TEXTCTRL1); "" empties it.
  virtual void ShowChannelCount(const std::string& text) = 0;
  // The Channel Number box (ID_TEXTCTRL5).
  virtual void ShowChannelNumber(const std::string& text) = 0;
  // State of the "Suspend Plotting" check box, read when needed.
  virtual bool SuspendPlotting() = 0;
  virtual void StartReadingTimer(int periodMs) = 0;
  virtual void StopReadingTimer() = 0;
  // Graph view: a run (or a triggered reading) begins. When it meets the
  // six-graph limit, the view calls AcquisitionEngine::StopAtGraphLimit and
  // then shows its message.
  virtual void BeginGraphRun() = 0;
  // Graph view: one completed channel of `device`.
  virtual void PlotChannel(int device, uint32_t channel, uint32_t count) = 0;
};

constexpr int kReadingTimerPeriodMs = 10;

class AcquisitionEngine {
 public:
  AcquisitionEngine(DeviceLink& link, EngineView& view, uint32_t channelCapacity = kChannelCapacity);

  char runState = 'S';      // set by Start and Stop, and when a reading ends by itself
  char fileCommand = 'S';   // the letter last obeyed from the selected settings file
  bool triggerActive = false;

  ChannelStore& channels(int d) { return *stores_[d]; }

  // The engine's own time per polling reading tick, exchanges left out.
  TickStats tickStats;

  // Entry points.
  void OnStartClick();      // runState not 'R': runState <- 'R', StartReading
  void OnStopClick();       // runState not 'S': runState <- 'S', StopReading
  void OnReadingTick();     // runState or fileCommand 'R': PollReading / PollTriggeredReading

  void StartReading();
  // The stop sequence. Returns true when the selected device acknowledged S.
  bool StopReading();
  void PollReading();
  void PollTriggeredReading();

  // The graph view's six-graph limit: runState <- 'S', then the stop sequence
  // (at most once in a reading tick).
  void StopAtGraphLimit();

  // The stop sequence at shutdown. When the selected device does not
  // acknowledge S, every attached device's completed channels are written
  // all the same under the shutdown's stamp: they would be lost otherwise.
  void StopForShutdown();

 private:
  bool SelectedEchoed(char letter) const;
  void DeriveTicks(int d);
  // Takes device d's G reply in; returns false when it did not answer.
  bool FetchTicks(int d, size_t& count);
  void FoldTick(int d, uint32_t value, bool plot);
  void CompleteChannel(int d, bool plot);
  void ShowLastCompletedChannel();
  void EndTriggeredReading(int d);
  // True when device d's reading must end: its channelCount is passed, or
  // its channel array is full.
  bool EndCheck(int d);
  void WriteOutputFiles(const std::string& stamp);
  void StopOncePerTick();

  DeviceLink& link_;
  EngineView& view_;
  ChannelStore* stores_[kMaxDevices];
  ChannelStore store0_;
  ChannelStore store1_;
  bool inTick_ = false;
  bool stoppedThisTick_ = false;
  bool fullReported_[kMaxDevices] = {false, false};
  uint16_t replyTicks_[kMaxTicksPerReply] = {};  // one reply, decoded without allocating
  // The selected device's last completed channel, shown once per reply: one
  // reply of short channels completes hundreds, and writing both boxes for
  // each of them cost more than the 10 ms tick.
  bool boxesPending_ = false;
  uint32_t boxChannel_ = 0;
  uint32_t boxCount_ = 0;
};

}  // namespace ct
