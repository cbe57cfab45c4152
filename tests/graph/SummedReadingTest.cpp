// What the statistics and decay-fit windows take of a sum of sweeps: the
// channels every sweep reached, each change a fresh start of the numbers,
// held until a window has taken all of it, and never a count cut to 32 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "FollowedReading.h"
#include "SavedReadings.h"
#include "SummedReading.h"

namespace ct {
namespace {

TEST(SummedReadingTest, ChannelsThatEverySweepReached) {
  const struct {
    uint32_t sweeps;
    std::vector<uint32_t> reached;
    std::size_t channels;
  } cases[] = {
      {0, {}, 0},
      {0, {0, 0}, 0},              // no sweep: nothing to show
      {3, {3, 3, 3}, 3},
      {3, {3, 3, 2, 1, 1}, 2},     // two sweeps ended before channel 2
      {3, {2, 2}, 0},              // cannot happen, but shows nothing rather than too much
      {1, {1}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ChannelsInEverySweep(c.sweeps, c.reached), c.channels) << c.sweeps;
}

// Sweeps of 5, 5 and 3 channels summed by hand: the window's statistics
// take the three channels in every sweep, and each new sweep starts them
// over (the total is that of the prefix, not a running total of looks).
TEST(SummedReadingTest, EachSweepStartsTheNumbersOverOnTheFullChannels) {
  const std::vector<std::vector<uint64_t>> sweeps = {{5, 6, 7, 8, 9}, {1, 2, 3, 4, 5}, {10, 20, 30}};
  std::vector<uint64_t> counts(5, 0);
  std::vector<uint32_t> reached(5, 0);
  SummedLook summed(1u << 21);
  FollowedReading followed;
  std::vector<uint32_t> resets;
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    for (std::size_t c = 0; c < sweeps[k].size(); ++c) {
      counts[c] += sweeps[k][c];
      ++reached[c];
    }
    const SumState state{1, static_cast<uint32_t>(k + 1), &counts, &reached, 0.5, 2e-4};
    const StatisticsSource look = summed.Look(state);
    resets.push_back(look.resetCount);
    EXPECT_TRUE(followed.Take(look, 1u << 21));
    const std::size_t full = k < 2 ? 5 : 3;
    ASSERT_EQ(look.completed, full);
    EXPECT_EQ(followed.series().total(), std::accumulate(counts.begin(), counts.begin() + full, uint64_t(0)));
    EXPECT_EQ(look.slot, 1);
    EXPECT_EQ(look.widthSeconds, 0.5);
    EXPECT_EQ(look.deadTime, 2e-4);
    // Apart from the running readings' small counts and the saved ones' top bit.
    EXPECT_EQ(look.resetCount & 0xC0000000u, 0x40000000u);
    // Unchanged: the same look, no fresh start.
    EXPECT_EQ(summed.Look(state).resetCount, look.resetCount);
    EXPECT_FALSE(followed.Take(summed.Look(state), 1u << 21));
  }
  EXPECT_EQ(summed.note(), "sum of 3 sweeps, 3 channels in every sweep");
  EXPECT_NE(resets[0], resets[1]);
  EXPECT_NE(resets[1], resets[2]);

  // A new reading whose sum has as many sweeps but other counts is another look.
  std::vector<uint64_t> other = {1, 1, 1, 1, 1};
  std::vector<uint32_t> once = {3, 3, 3, 3, 3};
  const StatisticsSource look = summed.Look({1, 3, &other, &once, 0.5, 0});
  EXPECT_NE(look.resetCount, resets[2]);
  EXPECT_EQ(look.completed, 5u);
}

// Counting statistics of a sum start past channel 0, the marker's channel;
// a look with nothing in it stays empty.
TEST(SummedReadingTest, StatisticsStartPastTheMarkersChannel) {
  const uint32_t counts[] = {7, 20, 21};
  StatisticsSource look;
  look.counts = counts;
  look.completed = 3;
  const StatisticsSource past = PastTheMarkersChannel(look);
  ASSERT_EQ(past.completed, 2u);
  EXPECT_EQ(past.counts[0], 20u);
  EXPECT_EQ(past.counts[1], 21u);
  look.completed = 0;
  EXPECT_EQ(PastTheMarkersChannel(look).completed, 0u);
  EXPECT_EQ(PastTheMarkersChannel(look).counts, counts);
}

TEST(SummedReadingTest, ASumPastThirtyTwoBitsIsNotShownAndSaysWhy) {
  std::vector<uint64_t> counts = {7, (uint64_t(1) << 32) + 3, 9};
  std::vector<uint32_t> reached = {2, 2, 2};
  SummedLook summed(100);
  EXPECT_EQ(summed.note(), "no sweep summed yet");
  EXPECT_EQ(summed.Look({0, 0, &counts, &reached, 1, 0}).completed, 0u);
  const StatisticsSource look = summed.Look({0, 2, &counts, &reached, 1, 0});
  EXPECT_EQ(look.completed, 0u);
  EXPECT_EQ(summed.note(), "the sum of channel 1 passes 4294967295 counts; not shown");
  counts[1] = 4294967295u;  // the largest that fits is shown as it is
  const StatisticsSource fits = summed.Look({0, 2, &counts, &reached, 1, 0});
  ASSERT_EQ(fits.completed, 3u);
  EXPECT_EQ(fits.counts[1], 4294967295u);
}

// A window that takes 2 channels a look needs 3 looks for 5 channels: the
// snapshot stays that long though sweeps come in between, so the window's
// numbers always cover the whole sum, never only its first channels.
TEST(SummedReadingTest, ASnapshotIsHeldUntilTheWindowTookAllOfIt) {
  std::vector<uint64_t> counts = {1, 1, 1, 1, 1};
  std::vector<uint32_t> reached = {1, 1, 1, 1, 1};
  SummedLook summed(2);
  FollowedReading followed;
  uint32_t sweeps = 1;
  const StatisticsSource start = summed.Look({0, sweeps, &counts, &reached, 1, 0});
  const uint32_t first = start.resetCount;
  followed.Take(start, 2);
  for (int look = 1; look < 3; ++look) {
    ++sweeps;
    for (std::size_t c = 0; c < 5; ++c) ++counts[c], ++reached[c];
    const StatisticsSource held = summed.Look({0, sweeps, &counts, &reached, 1, 0});
    EXPECT_EQ(held.resetCount, first) << "look " << look;
    followed.Take(held, 2);
  }
  EXPECT_EQ(followed.series().channels(), 5u);
  EXPECT_EQ(followed.series().total(), 5u);
  const StatisticsSource next = summed.Look({0, sweeps, &counts, &reached, 1, 0});
  EXPECT_NE(next.resetCount, first);
  EXPECT_EQ(next.counts[0], 3u);
}

TEST(SummedReadingTest, ASavedReadingGoesBeforeTheSumInTheTitle) {
  ShownReading shown;
  EXPECT_EQ(shown.Title("Decay fit", "sum of 2 sweeps"), "Decay fit");
  shown.FollowSum(true);
  EXPECT_TRUE(shown.followsSum());
  EXPECT_EQ(shown.Title("Decay fit", "sum of 2 sweeps"), "Decay fit: sum of 2 sweeps");
  shown.Open(SavedReading{{1}, 1, 0, "Sum_1.txt"});
  EXPECT_FALSE(shown.followsSum());
  EXPECT_EQ(shown.Title("Decay fit", "sum of 2 sweeps"), "Decay fit: Sum_1.txt");
  shown.Follow();
  EXPECT_TRUE(shown.followsSum());
}

}  // namespace
}  // namespace ct
