#pragma once
// What the "Counting statistics" and "Decay fit" windows see of an
// instrument's sum of sweeps, without a display. They take the channels
// that every sweep reached: a sweep that ended early leaves the channels
// after it summed over fewer sweeps, a step down that the statistics would
// take for spread and a fit for decay. The sum changes as a whole at each
// sweep, so each change is a new look (the window starts its numbers
// over), held until a window that takes `takePerLook` channels a look has
// taken all of it.
#include <cstdint>
#include <string>
#include <vector>

#include "FollowedReading.h"

namespace ct {

// An instrument's sum as the program holds it now.
struct SumState {
  int slot = 0;
  uint32_t sweeps = 0;                          // sweeps added
  const std::vector<uint64_t>* counts = nullptr;  // per channel
  const std::vector<uint32_t>* reached = nullptr; // sweeps that reached each channel
  double widthSeconds = 0;
  double deadTime = 0;
};

// The channels of a sum that every one of its `sweeps` reached (reached[c]
// == sweeps from channel 0 on); none without a sweep.
std::size_t ChannelsInEverySweep(uint32_t sweeps, const std::vector<uint32_t>& reached);

// `look` from its channel 1 on. Channel 0 of every sweep holds the trigger
// marker's tick, which counts nothing: summed, that one channel short of a
// tick reads as a source far from Poisson, so counting statistics skip it.
StatisticsSource PastTheMarkersChannel(StatisticsSource look);

class SummedLook {
 public:
  explicit SummedLook(uint32_t takePerLook) : takePerLook_(takePerLook == 0 ? 1 : takePerLook) {}

  // The look a window takes of `now`: the channels every sweep reached, in
  // 32 bits, under a reset count that no running or saved reading has and
  // that changes whenever those channels, the instrument or the width do.
  // A sum that passes 2^32 counts in one of them is not shown (nothing is
  // completed) and note() says so: cut to 32 bits it would be wrong.
  StatisticsSource Look(const SumState& now);

  // What the window's title says of the sum: "sum of 200 sweeps, 980
  // channels in every sweep", "no sweep summed yet", or why it is not shown.
  const std::string& note() const { return note_; }
  uint32_t sweeps() const { return sweeps_; }

 private:
  uint32_t takePerLook_;
  uint32_t looksLeft_ = 0;  // looks before a new snapshot may replace this one
  uint32_t changes_ = 0;
  bool fresh_ = false;      // a snapshot was taken
  bool tooLarge_ = false;
  int slot_ = -1;
  double width_ = -1;
  double deadTime_ = 0;
  uint32_t sweeps_ = 0;
  std::vector<uint32_t> counts_;
  std::string note_ = "no sweep summed yet";
};

}  // namespace ct
