/*
 * Checks how ChannelStore folds tick values into channel totals and how it behaves at its capacity
 * limits. AddTick adds to the total at currentChannel and returns true when that tick closes the
 * channel. Completed totals therefore lie below currentChannel, and the one still filling lies at
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ChannelStore.h"

namespace ct {
namespace {

struct FoldCase {
  const char* name;
  uint32_t channelTicks;
  std::vector<uint32_t> values;
  std::vector<uint32_t> completed;  // counts of the completed channels
  uint32_t filling;                 // count of the channel being filled
  uint32_t tickInChannel;
};

// With three ticks per channel, 1+2+3 closes a channel at 6, while 4+5 leaves 9 open with
// tickInChannel at 2.
TEST(ChannelStoreTest, FoldsTickValuesIntoChannels) {
  const FoldCase cases[] = {
      {"one tick per channel", 1, {5, 0, 7}, {5, 0, 7}, 0, 0},
      {"zero ticks close like one", 0, {5, 0, 7}, {5, 0, 7}, 0, 0},
      {"three ticks, one channel open", 3, {1, 2, 3, 4, 5}, {6}, 9, 2},
      {"counts wrap modulo 2^32", 2, {0xFFFFFFFFu, 3}, {2}, 0, 0},
      {"markers are plain counts here", 2, {0xFFFF, 0xFFFE}, {0x1FFFD}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sixteen channels exceed what any case completes, so the filling channel read below stays
    // inside the array.
    ChannelStore store(16);
    std::vector<bool> closes;
    for (uint32_t v : c.values) closes.push_back(store.AddTick(v, c.channelTicks));
    ASSERT_EQ(store.currentChannel, c.completed.size());
    for (size_t k = 0; k < c.completed.size(); ++k) EXPECT_EQ(store.channelTotals()[k], c.completed[k]);
    EXPECT_EQ(store.channelTotals()[store.currentChannel], c.filling);
    EXPECT_EQ(store.tickInChannel, c.tickInChannel);
    EXPECT_EQ(std::count(closes.begin(), closes.end(), true), static_cast<long>(c.completed.size()));
  }
}

TEST(ChannelStoreTest, ResetClearsCompletedAndFillingChannels) {
  ChannelStore store(8);
  for (uint32_t v : {1u, 2u, 3u, 4u, 5u}) store.AddTick(v, 2);  // two complete, 5 filling
  // Taken beforehand, so the check holds whatever count a new store starts with.
  const uint32_t resets = store.resetCount;
  store.Reset();
  EXPECT_EQ(store.resetCount, resets + 1);  // a reader of the channels sees a new reading
  EXPECT_EQ(store.currentChannel, 0u);
  EXPECT_EQ(store.tickInChannel, 0u);
  for (uint32_t k = 0; k < store.capacity(); ++k) EXPECT_EQ(store.channelTotals()[k], 0u) << k;
  // The fold starts afresh after a reset.
  store.AddTick(9, 1);
  EXPECT_EQ(store.channelTotals()[0], 9u);
}

TEST(ChannelStoreTest, FullStoreTakesNothingMore) {
  ChannelStore store(3);
  for (uint32_t v : {1u, 2u, 3u}) store.AddTick(v, 1);
  ASSERT_TRUE(store.Full());
  EXPECT_FALSE(store.AddTick(100, 1));
  EXPECT_EQ(store.currentChannel, 3u);
  EXPECT_EQ(store.tickInChannel, 0u);
  EXPECT_EQ(store.channelTotals()[2], 3u);
  // currentChannel is 3 here, one past the last index, so clearing up to and including the filling
  // channel would overrun.
  store.Reset();  // must not touch anything past the array
  EXPECT_FALSE(store.Full());
  EXPECT_EQ(store.channelTotals()[2], 0u);
}

TEST(ChannelStoreTest, ZeroCapacityIsFullFromTheStart) {
  ChannelStore store(0);
  EXPECT_TRUE(store.Full());
  EXPECT_FALSE(store.AddTick(1, 1));
  // Nothing is expected afterwards: the call only has to return with no channel to clear.
  store.Reset();
}

TEST(ChannelStoreTest, FullSizeArrayReadsZeroEverywhere) {
  ChannelStore store;  // 100,000,000 channels: pages are committed only when touched
  ASSERT_EQ(store.capacity(), kChannelCapacity);
  EXPECT_EQ(store.channelTotals()[0], 0u);
  EXPECT_EQ(store.channelTotals()[kChannelCapacity - 1], 0u);
  // Jumps straight to the last channel, so a single one-tick channel fills the store.
  store.currentChannel = kChannelCapacity - 1;
  store.AddTick(4, 1);
  EXPECT_TRUE(store.Full());
  EXPECT_EQ(store.channelTotals()[kChannelCapacity - 1], 4u);
}

}  // namespace
}  // namespace ct
