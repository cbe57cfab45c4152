#pragma once
// A running reading's counting statistics, followed from outside: at each
// look it takes in only the channels completed since the last one, and starts
// over when another instrument is chosen or a new reading begins.
#include <cstdint>
#include <string>
#include <vector>

#include "CountStatistics.h"

namespace ct {

// What a look sees of the reading.
struct StatisticsSource {
  const uint32_t* counts = nullptr;  // the channel counts, channel 0 first
  uint32_t completed = 0;            // channels completed so far
  uint32_t resetCount = 0;           // changes when a new reading begins
  int slot = 0;                    // the selected instrument
  double widthSeconds = 0;           // channel width by the tick rule
  double deadTime = 0;               // the instrument's, in seconds; 0: none set
};

// Which channels of a followed reading are new at a look. What was taken
// belongs to an earlier reading when another instrument is chosen, a new
// reading begins, or fewer channels are completed than were taken.
class ReadingCursor {
 public:
  struct Look {
    bool startOver = false;  // drop what was taken before
    bool changed = false;    // a start-over, another width, or new channels
    uint32_t from = 0;       // take channels [from, to) of the source
    uint32_t to = 0;
  };
  // At most `maxChannels` new channels, so a long reading is caught up over
  // several looks.
  Look Next(const StatisticsSource& now, uint32_t maxChannels);

  int slot() const { return slot_; }
  double widthSeconds() const { return width_; }

 private:
  uint32_t taken_ = 0;
  uint32_t resetCount_ = 0;
  int slot_ = -1;
  double width_ = -1;
};

// A saved reading that a window analyses in place of the running one
// ("Open..."): its channels, their width and what the window's title says.
struct SavedReading {
  std::vector<uint32_t> counts;
  double widthSeconds = 0;
  int slot = 0;       // the instrument it was read on, 0 when unknown
  std::string title;  // "Output_1.txt, reading 2 of 3"
};

// The look a window takes of `saved`: every channel at once, under a reset
// count that no running reading has (`opened` counts the window's Opens),
// so that opening a reading, another one, or going back to the running one
// each start the numbers over.
StatisticsSource SavedReadingLook(const SavedReading& saved, uint32_t opened);

class FollowedReading {
 public:
  // Takes in at most `maxChannels` of the channels completed since the last
  // look (a long reading is caught up over several looks). True when the
  // numbers changed: new channels, a start-over or another width.
  bool Take(const StatisticsSource& now, uint32_t maxChannels);

  const CountAccumulator& series() const { return series_; }
  int slot() const { return cursor_.slot(); }
  double widthSeconds() const { return cursor_.widthSeconds(); }

 private:
  CountAccumulator series_;
  ReadingCursor cursor_;
};

}  // namespace ct
