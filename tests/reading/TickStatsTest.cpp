// The reading-tick histogram the programs report at shutdown: ranks and
// bucket bounds of the median, the 99th percentile and the maximum.
#include <gtest/gtest.h>

#include <vector>

#include "TickStats.h"

namespace {

struct Case {
  const char* name;
  std::vector<int64_t> micros;
  int64_t median, p99, maximum;
};

TEST(TickStats, PercentilesFollowTheRecordedTicks) {
  std::vector<int64_t> oneToHundred;
  for (int64_t k = 1; k <= 100; ++k) oneToHundred.push_back(k);
  const Case cases[] = {
      {"none", {}, 0, 0, 0},
      {"one tick", {7}, 7, 7, 7},
      {"1..100 us, exact buckets", oneToHundred, 50, 99, 100},
      {"negative differences count as 0", {-5, -1, 3}, 0, 3, 3},
      // Above 2 ms the bucket's upper bound is given, never above the maximum.
      {"coarse buckets", {2000, 2050, 2150, 2160}, 2100, 2160, 2160},
      {"beyond the last bucket", {10, 20, 5000000}, 20, 5000000, 5000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ct::TickStats stats;
    for (int64_t m : c.micros) stats.Record(m);
    EXPECT_EQ(stats.count(), c.micros.size());
    EXPECT_EQ(stats.Percentile(0.5), c.median);
    EXPECT_EQ(stats.Percentile(0.99), c.p99);
    EXPECT_EQ(stats.maximum(), c.maximum);
  }
}

TEST(TickStats, SummaryNamesTheFigures) {
  ct::TickStats stats;
  for (int64_t m : {10, 20, 30}) stats.Record(m);
  EXPECT_EQ(stats.Summary(), "ticks=3 median=20us p99=30us max=30us");
}

}  // namespace
