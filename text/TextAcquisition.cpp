/*
 * Turns the shared core's replies into one count per box. A tick fetches and folds through the
 * base class, and each folded reply flushes both boxes with the last channel completed in each
 * slot.
 */
#include "TextAcquisition.h"

#include "DataFolder.h"
#include "OutputFile.h"

namespace ct {

TextAcquisition::TextAcquisition(DeviceLink& link, TextView& view, uint32_t channelCapacity,
                                 ReadingJournal* journal)
    : ReadingCore(link, view, channelCapacity, journal), textView_(view) {}

void TextAcquisition::OnReadingTick() {
  if (!Running()) return;  // held: the ticks do nothing
  TickTimer timer(tickStatsToRecord(), link_.exchangeMicros());
  FetchAndFold(TriggeredMode());
}

void TextAcquisition::PollReading() { FetchAndFold(false); }

void TextAcquisition::PollTriggeredReading() { FetchAndFold(true); }

std::string TextAcquisition::OutputPath(int slot, const std::string&) const {
  return TextOutputPath(slot);
}

void TextAcquisition::ClearCountBoxes() {
  textView_.ShowCount(0, kNoStatusText);
  textView_.ShowCount(1, kNoStatusText);
}

void TextAcquisition::TriggerRemoved(int) {
  // Discards the channel pending from before the marker, so that only one completed after it can
  // fill the upper box.
  reading(0).DropLastCompleted();
  clearUpperBox_ = true;
}

void TextAcquisition::ReplyFolded(int, bool) { FlushBoxes(); }

void TextAcquisition::FlushBoxes() {
  for (int slot = 0; slot < kMaxDevices; ++slot) {
    CompletedChannel last;
    if (reading(slot).TakeLastCompleted(last)) {
      textView_.ShowCount(slot, std::to_string(last.count));
      // A later channel wins over the marker: if 42 is taken here, the box shows 42 and no later
      // flush blanks it.
      if (slot == 0) clearUpperBox_ = false;
    } else if (slot == 0 && clearUpperBox_) {
      clearUpperBox_ = false;
      textView_.ShowCount(0, kNoStatusText);
    }
  }
}

}  // namespace ct
