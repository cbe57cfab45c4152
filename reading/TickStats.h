#pragma once
// The program's own time per reading tick, exchanges left out: what the
// window and the fold cost beside the waiting for the instruments. Kept in a
// fixed histogram, so recording a tick allocates nothing and costs two clock
// reads.
#include <chrono>
#include <cstdint>
#include <string>

namespace ct {

class TickStats {
 public:
  // 1 us buckets up to 2 ms, then 100 us buckets up to 200 ms; longer ticks
  // share the last bucket (the maximum is kept exactly).
  static constexpr int64_t kFineLimitMicros = 2000;
  static constexpr int64_t kCoarseStepMicros = 100;
  static constexpr int64_t kCoarseLimitMicros = 200000;
  static constexpr int kBucketCount =
      static_cast<int>(kFineLimitMicros + (kCoarseLimitMicros - kFineLimitMicros) / kCoarseStepMicros + 1);

  void Record(int64_t micros);
  uint64_t count() const { return count_; }
  int64_t maximum() const { return maximum_; }
  // The smallest bucket bound below which `fraction` (0..1) of the ticks lie;
  // 0 without ticks.
  int64_t Percentile(double fraction) const;
  // "ticks=N median=Aus p99=Bus max=Cus".
  std::string Summary() const;

 private:
  static int Bucket(int64_t micros);
  static int64_t BucketBound(int bucket);
  uint32_t buckets_[kBucketCount] = {};
  uint64_t count_ = 0;
  int64_t maximum_ = 0;
};

using TickClock = std::chrono::steady_clock;

inline int64_t MicrosSince(TickClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(TickClock::now() - start).count();
}

// Times one reading tick from construction to destruction and records it
// less the exchange time that `exchangeMicros` gained meanwhile.
class TickTimer {
 public:
  TickTimer(TickStats& stats, const int64_t& exchangeMicros)
      : stats_(stats), exchangeMicros_(exchangeMicros), exchangesBefore_(exchangeMicros),
        start_(TickClock::now()) {}
  ~TickTimer() { stats_.Record(MicrosSince(start_) - (exchangeMicros_ - exchangesBefore_)); }
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

 private:
  TickStats& stats_;
  const int64_t& exchangeMicros_;
  const int64_t exchangesBefore_;
  const TickClock::time_point start_;
};

}  // namespace ct
