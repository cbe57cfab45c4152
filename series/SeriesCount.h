#pragma once
// One point of a series on every attached counter-timer at once, counted as
// one plateau step counts: R with the settings file's own record (so the
// high voltage stays the user's), exactly the point's ticks from G replies
// (values beyond them in the last reply are not counted), S. Like the
// plateau scan it works in small pieces: Poll does what is due and returns,
// so a window's timer or a command-line loop drives it.
#include <cstdint>
#include <string>

#include "DeviceLink.h"
#include "SettingsFile.h"

namespace ct {

enum class SeriesCountEnd {
  None,       // not ended (or never begun)
  Completed,  // every instrument counted the point's ticks
  Stopped,    // Stop: a button, a signal
  Lost,       // an instrument stopped answering (lostSlot())
};

// The ticks of `seconds` of instrument time, rounded; 0 when it is not more
// than 0 or past a day's worth (86400 s).
uint64_t SeriesCountTicks(double seconds);

class SeriesCount {
 public:
  explicit SeriesCount(DeviceLink& link);
  ~SeriesCount();
  SeriesCount(const SeriesCount&) = delete;
  SeriesCount& operator=(const SeriesCount&) = delete;

  // Reads the attached instruments' settings files and, when `seconds` gives
  // ticks, at least one counter-timer is attached and no record is
  // triggered, sends R to each. Otherwise sends nothing and returns false
  // with the reason in `error`.
  bool Begin(double seconds, std::string& error);
  // Does what is due now; false once the point is over.
  bool Poll();
  // Ends a running count at once with S; its counts are not a point.
  void Stop();

  bool running() const { return running_; }
  SeriesCountEnd end() const { return end_; }
  int lostSlot() const { return lostSlot_; }
  int instruments() const { return instruments_; }
  // The counter-timers a Begin now would count on (the attached ones, at
  // most kMaxDevices): a caller whose point belongs to one of them asks
  // before Begin sends anything.
  int attached() const;
  uint64_t ticks() const { return ticks_; }
  double seconds() const;  // of the ticks counted: ticks() / 5000
  uint64_t counts(int slot) const { return counts_[slot]; }
  // The last Poll had a full reply (478 values) from some instrument: more
  // are waiting, so the next Poll is due at once.
  bool moreWaiting() const { return moreWaiting_; }

 private:
  bool SendToEvery(char letter);
  void Finish(SeriesCountEnd end);

  DeviceLink& link_;
  SettingsFiles settingsFiles_;
  DeviceSettings records_[kMaxDevices];
  int instruments_ = 0;
  uint64_t ticks_ = 0;
  bool running_ = false;
  bool moreWaiting_ = false;
  SeriesCountEnd end_ = SeriesCountEnd::None;
  int lostSlot_ = -1;
  uint64_t taken_[kMaxDevices] = {};
  uint64_t counts_[kMaxDevices] = {};
  uint16_t values_[kMaxTicksPerReply] = {};
};

}  // namespace ct
