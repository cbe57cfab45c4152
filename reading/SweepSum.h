#pragma once
// The sum of a triggered reading's sweeps, as a multichannel scaler's sum
// mode keeps it: each completed trigger period added channel by channel,
// with how many sweeps reached each channel (a period that ended early
// reaches fewer). One per instrument; it belongs to one reading.
#include <cstdint>
#include <vector>

namespace ct {

// What a reading does with its trigger periods; read at each reading's start.
struct SumMode {
  bool on = false;              // the periods are added into a sum per instrument
  bool keepSweepFiles = false;  // and each still gets its own file, as without the sum
};

class SweepSum {
 public:
  // Empty: no channels, no sweeps.
  void Reset();
  // Adds one sweep: channels 0..count-1 of `totals`, at most `limit` of them
  // (0: no limit). A sweep of no channels still counts as a sweep.
  void Add(const uint32_t* totals, uint32_t count, uint32_t limit = 0);

  uint32_t sweeps() const { return sweeps_; }
  // Per channel, channel 0 first; as many as the longest sweep added.
  const std::vector<uint64_t>& counts() const { return counts_; }
  // How many sweeps reached each channel.
  const std::vector<uint32_t>& reached() const { return reached_; }
  uint32_t channels() const { return static_cast<uint32_t>(counts_.size()); }
  // The fewest sweeps any channel holds (the last channel's); 0 without channels.
  uint32_t minReached() const { return reached_.empty() ? 0 : reached_.back(); }
  // Ticks folded into the sum: every added channel's, `channelTicks` each.
  uint64_t Ticks(uint32_t channelTicks) const;

 private:
  uint32_t sweeps_ = 0;
  std::vector<uint64_t> counts_;
  std::vector<uint32_t> reached_;
};

}  // namespace ct
