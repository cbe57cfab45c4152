#pragma once
// The reading logic of ct_text: the settings watch on Settings_1.txt's
// command letter, plain and triggered readings of every attached
// counter-timer, and the stop sequence that appends each reading to the
// fixed output files. Plain C++; the window implements TextView.
//
// Where it differs from ct_graph's engine: commands come only from the
// settings file; a reading never ends by itself (no end check); a
// successful fetch leaves the status text alone; a trigger-removed marker
// only clears the upper box and shows "Trigger Removed" (nothing is written,
// nothing reset until the stop); every stop appends to Output_1.txt and
// Output_2.txt; each box shows its own instrument's last completed channel.
#include <cstdint>
#include <string>

#include "ChannelStore.h"
#include "DeviceLink.h"
#include "SettingsFile.h"
#include "TickStats.h"

namespace ct {

class TextView : public DeviceLinkView {
 public:
  // The count box of `device`: 0 the upper box ID_TEXTCTRL2, 1 the lower
  // box ID_TEXTCTRL1; "" empties it.
  virtual void ShowCount(int device, const std::string& text) = 0;
  virtual void StartReadingTimer(int periodMs) = 0;
  virtual void StopReadingTimer() = 0;
  // ct_text has no channel-width box, so a bad unit letter shows nothing.
  void ShowChannelWidthError() override {}
};

constexpr int kTextReadingPeriodMs = 10;

class TextAcquisition {
 public:
  TextAcquisition(DeviceLink& link, TextView& view, uint32_t channelCapacity = kChannelCapacity);

  char fileCommand = 'S';     // the letter last taken from Settings_1.txt
  bool triggerActive = false; // one flag for both counter-timers

  ChannelStore& channels(int d) { return d == 0 ? store0_ : store1_; }

  // Own time per polling reading tick, exchanges left out.
  TickStats tickStats;

  // settingsTimer: reads both settings files and obeys a changed letter of
  // the first one ('R' start, 'S' stop, 'H' send settings).
  void OnSettingsPoll();
  // readingTimer: while fileCommand is 'R', one poll of every counter-timer,
  // triggered or not as the first counter-timer's trigger mode says.
  void OnReadingTick();

  void StartReading();
  // The stop sequence. True when the first counter-timer acknowledged S
  // (then the reading timer is stopped and the counts are appended).
  bool StopReading();
  void SendSettings();
  void PollReading();
  void PollTriggeredReading();

  // The stop sequence at shutdown. When the first counter-timer does not
  // acknowledge S, every attached counter-timer's completed channels are
  // appended all the same: the program is ending and they would be lost.
  void StopForShutdown();

 private:
  // G to instrument d; false, with "Device not connected", when it does not echo.
  bool FetchTicks(int d, uint16_t* values, size_t& count);
  void Fold(int d, uint32_t value);
  void FlushBoxes();
  void AppendOutputs();

  DeviceLink& link_;
  TextView& view_;
  IOFile io_;
  ChannelStore store0_;
  ChannelStore store1_;
  bool fullReported_[kMaxDevices] = {false, false};
  // A reply can complete many channels; its box is written once, with the
  // last of them, when the reply has been folded.
  bool boxPending_[kMaxDevices] = {false, false};
  std::string boxText_[kMaxDevices];
};

}  // namespace ct
