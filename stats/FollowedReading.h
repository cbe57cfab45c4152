#pragma once
// A running reading's counting statistics, followed from outside: at each
// look it takes in only the channels completed since the last one, and starts
// over when another instrument is chosen or a new reading begins.
#include <cstdint>

#include "CountStatistics.h"

namespace ct {

// What a look sees of the reading.
struct StatisticsSource {
  const uint32_t* counts = nullptr;  // the channel counts, channel 0 first
  uint32_t completed = 0;            // channels completed so far
  uint32_t resetCount = 0;           // changes when a new reading begins
  int device = 0;                    // the selected instrument's slot
  double widthSeconds = 0;           // channel width by the tick rule
};

class FollowedReading {
 public:
  // Takes in at most `maxChannels` of the channels completed since the last
  // look (a long reading is caught up over several looks). True when the
  // numbers changed: new channels, a start-over or another width.
  bool Take(const StatisticsSource& now, uint32_t maxChannels);

  const CountAccumulator& series() const { return series_; }
  int device() const { return device_; }
  double widthSeconds() const { return width_; }

 private:
  CountAccumulator series_;
  uint32_t taken_ = 0;
  uint32_t resetCount_ = 0;
  int device_ = -1;
  double width_ = -1;
};

}  // namespace ct
