// Following a running reading: only new channels are taken in, a long
// reading is caught up over several looks, and another instrument, a new
// reading or fewer channels than taken start the numbers over.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FollowedReading.h"

namespace ct {
namespace {

TEST(FollowedReadingTest, TakesNewChannelsAndStartsOverForAnotherReading) {
  const std::vector<uint32_t> counts = {1, 2, 3, 4, 5, 6};
  StatisticsSource now;
  now.counts = counts.data();
  now.widthSeconds = 0.5;
  FollowedReading followed;

  now.completed = 5;
  EXPECT_TRUE(followed.Take(now, 3));  // caught up over two looks
  EXPECT_EQ(followed.series().total(), 1u + 2 + 3);
  EXPECT_TRUE(followed.Take(now, 3));
  EXPECT_EQ(followed.series().total(), 15u);
  EXPECT_FALSE(followed.Take(now, 3));  // nothing new
  now.widthSeconds = 1;
  EXPECT_TRUE(followed.Take(now, 3));   // another width: same channels
  EXPECT_EQ(followed.series().channels(), 5u);
  EXPECT_EQ(followed.widthSeconds(), 1);

  const struct {
    const char* what;
    int slot;
    uint32_t resetCount;
    uint32_t completed;
  } startOvers[] = {
      {"another instrument", 1, 0, 6},
      {"a new reading", 1, 1, 6},
      {"fewer channels than taken", 1, 1, 2},
  };
  for (const auto& c : startOvers) {
    SCOPED_TRACE(c.what);
    now.slot = c.slot;
    now.resetCount = c.resetCount;
    now.completed = c.completed;
    EXPECT_TRUE(followed.Take(now, 100));
    EXPECT_EQ(followed.series().channels(), c.completed);
    EXPECT_EQ(followed.slot(), c.slot);
  }
}

}  // namespace
}  // namespace ct
