#pragma once
// The reading logic of ct_text: the settings watch on Settings_1.txt's
// command letter, plain and triggered readings of every attached
// counter-timer, and the stop sequence that appends each reading to the
// fixed output files. Plain C++ on the shared ReadingCore; the window
// implements TextView.
//
// Where it differs from ct_graph's engine: commands come only from the
// settings file; a reading never ends by itself (no end check); a
// successful fetch leaves the status text alone; a trigger-removed marker
// only clears the upper box and shows "Trigger Removed" (nothing is written,
// nothing reset until the stop); a stop appends each reading not yet
// written to Output_1.txt and Output_2.txt; each box shows its own
// instrument's last completed channel.
#include <cstdint>
#include <string>

#include "ReadingCore.h"

namespace ct {

class TextView : public ReadingView {
 public:
  // The count box of `device`: 0 the upper box ID_TEXTCTRL2, 1 the lower
  // box ID_TEXTCTRL1; "" empties it.
  virtual void ShowCount(int slot, const std::string& text) = 0;
  // ct_text has no channel-width box, so a bad unit letter shows nothing.
  void ShowChannelWidthError() override {}
};

class TextAcquisition : public ReadingCore {
 public:
  TextAcquisition(DeviceLink& link, TextView& view, uint32_t channelCapacity = kChannelCapacity,
                  ReadingJournal* journal = nullptr);

  // readingTimer: while the watched file's letter is R, one poll of every counter-timer,
  // triggered or not as the first counter-timer's trigger mode says.
  void OnReadingTick();

  void PollReading();
  void PollTriggeredReading();

 private:
  // The first counter-timer decides, and its file is the one obeyed.
  int DecidingDevice() const override { return 0; }
  std::string OutputPath(int slot, const std::string& stamp) const override;
  void ClearCountBoxes() override;
  void TriggerRemoved(int slot) override;
  void ReplyFolded(int slot, bool triggered) override;

  // A reply can complete many channels; each box is written once, with the
  // last of them, when the reply has been folded.
  void FlushBoxes();

  TextView& textView_;
  // A trigger-removed marker empties the upper box, whichever instrument's
  // reply carried it, unless a later channel of the first one fills it.
  bool clearUpperBox_ = false;
};

}  // namespace ct
