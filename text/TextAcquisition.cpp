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

std::string TextAcquisition::OutputPath(int d, const std::string&) const {
  return TextOutputPath(d);
}

void TextAcquisition::ClearCountBoxes() {
  textView_.ShowCount(0, kNoStatusText);
  textView_.ShowCount(1, kNoStatusText);
}

void TextAcquisition::TriggerRemoved(int) {
  reading(0).DropLastCompleted();
  clearUpperBox_ = true;
}

void TextAcquisition::ReplyFolded(int, bool) { FlushBoxes(); }

void TextAcquisition::FlushBoxes() {
  for (int d = 0; d < kMaxDevices; ++d) {
    CompletedChannel last;
    if (reading(d).TakeLastCompleted(last)) {
      textView_.ShowCount(d, std::to_string(last.count));
      if (d == 0) clearUpperBox_ = false;
    } else if (d == 0 && clearUpperBox_) {
      clearUpperBox_ = false;
      textView_.ShowCount(0, kNoStatusText);
    }
  }
}

}  // namespace ct
