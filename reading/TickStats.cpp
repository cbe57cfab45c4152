/*
 * Sorts tick durations into a fixed histogram and reads percentiles back from it. Record clamps
 * and counts a duration, Percentile walks the buckets until enough ticks are seen, and Summary
 * puts the results in one line. Percentiles are therefore bucket bounds, capped by the exact
 * maximum.
 */
#include "TickStats.h"

namespace ct {

int TickStats::Bucket(int64_t micros) {
  if (micros < 0) micros = 0;
  if (micros < kFineLimitMicros) return static_cast<int>(micros);
  const int64_t coarse = (micros - kFineLimitMicros) / kCoarseStepMicros;
  // 2150 us gives coarse 1 and bucket 2001, whose bound is 2200; 200000 us and longer land in the
  // last bucket, 3980.
  const int64_t bucket = kFineLimitMicros + coarse;
  return bucket < kBucketCount ? static_cast<int>(bucket) : kBucketCount - 1;
}

int64_t TickStats::BucketBound(int bucket) {
  if (bucket < kFineLimitMicros) return bucket;
  return kFineLimitMicros + (bucket - kFineLimitMicros + 1) * kCoarseStepMicros;
}

void TickStats::Record(int64_t micros) {
  if (micros < 0) micros = 0;  // clock granularity can make the difference negative
  ++buckets_[Bucket(micros)];
  ++count_;
  if (micros > maximum_) maximum_ = micros;
}

int64_t TickStats::Percentile(double fraction) const {
  if (count_ == 0) return 0;
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  // The rank of the wanted tick, 1-based, rounded up.
  uint64_t rank = static_cast<uint64_t>(fraction * static_cast<double>(count_));
  // The cast cuts off: half of 3 ticks is 1.5, cast to 1 and raised to 2 here.
  if (static_cast<double>(rank) < fraction * static_cast<double>(count_)) ++rank;
  if (rank == 0) rank = 1;
  uint64_t seen = 0;
  for (int b = 0; b < kBucketCount; ++b) {
    seen += buckets_[b];
    if (seen >= rank) {
      if (b == kBucketCount - 1) return maximum_;  // the open-ended last bucket
      const int64_t bound = BucketBound(b);
      return bound < maximum_ ? bound : maximum_;
    }
  }
  return maximum_;
}

std::string TickStats::Summary() const {
  return "ticks=" + std::to_string(count_) + " median=" + std::to_string(Percentile(0.5)) +
         "us p99=" + std::to_string(Percentile(0.99)) + "us max=" + std::to_string(maximum_) + "us";
}

}  // namespace ct
