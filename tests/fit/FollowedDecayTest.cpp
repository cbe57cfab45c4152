// The decay-fit window's model without a display: following a reading, the
// fit settings as typed, and the plotted curves and residuals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include "FollowedDecay.h"

namespace ct {
namespace {

TEST(FollowedCounts, TakesNewChannelsAndStartsOverForANewReading) {
  const uint32_t store[] = {9, 7, 5, 4, 3};
  FollowedCounts followed;
  StatisticsSource now{store, 2, 1, 0, 0.5};
  EXPECT_TRUE(followed.Take(now));
  EXPECT_EQ(followed.Snapshot().ToVector(), (std::vector<uint32_t>{9, 7}));
  EXPECT_FALSE(followed.Take(now));  // nothing new
  now.completed = 5;
  EXPECT_TRUE(followed.Take(now));
  EXPECT_EQ(followed.Snapshot().ToVector(), (std::vector<uint32_t>{9, 7, 5, 4, 3}));
  EXPECT_EQ(followed.widthSeconds(), 0.5);

  const uint32_t fresh[] = {1, 2};
  StatisticsSource again{fresh, 1, 2, 0, 0.5};  // a new reading
  EXPECT_TRUE(followed.Take(again));
  EXPECT_EQ(followed.Snapshot().ToVector(), (std::vector<uint32_t>{1}));
  StatisticsSource other{store, 3, 2, 1, 0.5};  // the other instrument
  EXPECT_TRUE(followed.Take(other));
  EXPECT_EQ(followed.Snapshot().ToVector(), (std::vector<uint32_t>{9, 7, 5}));
  EXPECT_EQ(followed.slot(), 1);
}

// A snapshot handed to a fit keeps its channels while the reading goes on
// past a block's end and while a new reading starts over.
TEST(FollowedCounts, SnapshotsKeepTheirChannels) {
  const std::size_t n = FollowedCounts::kBlockChannels + 10;
  std::vector<uint32_t> store(2 * n);
  for (std::size_t i = 0; i < store.size(); ++i) store[i] = uint32_t(i * 7 % 1000);
  FollowedCounts followed;
  followed.Take(StatisticsSource{store.data(), uint32_t(n - 20), 1, 0, 0.5});
  const CountSnapshot before = followed.Snapshot();
  followed.Take(StatisticsSource{store.data(), uint32_t(n), 1, 0, 0.5}, 15);  // at most 15 a look
  EXPECT_EQ(followed.size(), n - 5);
  followed.Take(StatisticsSource{store.data(), uint32_t(2 * n), 1, 0, 0.5});
  const CountSnapshot after = followed.Snapshot();
  std::vector<uint32_t> fresh(3, 5);
  followed.Take(StatisticsSource{fresh.data(), 3, 2, 0, 0.5});
  EXPECT_EQ(before.ToVector(), std::vector<uint32_t>(store.begin(), store.begin() + (n - 20)));
  EXPECT_EQ(after.ToVector(), store);
  EXPECT_EQ(after.pieces.size(), 3u);
  EXPECT_EQ(followed.Snapshot().ToVector(), fresh);
}

TEST(FitSettings, BoxesBecomeOptionsOrSayWhatIsWrong) {
  struct Case {
    DecayFitSettings settings;
    bool ok;
    std::size_t first;
    std::optional<std::size_t> last;
    std::optional<double> background;
  };
  const Case cases[] = {
      {{"", "", false, "12"}, true, 0, std::nullopt, std::nullopt},  // background ignored while free
      {{"3", "40", true, "2.5"}, true, 3, 40, 2.5},
      {{"7", "7", true, "0"}, true, 7, 7, 0.0},
      {{"-1", "", false, ""}, false, 0, std::nullopt, std::nullopt},
      {{"x", "", false, ""}, false, 0, std::nullopt, std::nullopt},
      {{"", "1.5", false, ""}, false, 0, std::nullopt, std::nullopt},
      {{"9", "3", false, ""}, false, 0, std::nullopt, std::nullopt},
      {{"", "", true, ""}, false, 0, std::nullopt, std::nullopt},
      {{"", "", true, "-2"}, false, 0, std::nullopt, std::nullopt},
      {{"", "", true, "3/s"}, false, 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string what = c.settings.first + "|" + c.settings.last + "|" + c.settings.background;
    DecayFitOptions options;
    options.first = 99;
    std::string error;
    ASSERT_EQ(MakeFitOptions(c.settings, 2.0, options, error), c.ok) << what;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << what;
      EXPECT_EQ(options.first, 99u) << what;  // untouched
      continue;
    }
    EXPECT_EQ(options.widthSeconds, 2.0);
    EXPECT_EQ(options.first, c.first) << what;
    EXPECT_EQ(options.last, c.last) << what;
    EXPECT_EQ(options.fixedBackground, c.background) << what;
    EXPECT_EQ(options.deadTime, 0.0) << what;
  }
  // The counter-timer's dead time is not typed: it goes into the model as it is.
  DecayFitSettings kept{"", "", false, "", 0.0002};
  DecayFitOptions options;
  std::string error;
  ASSERT_TRUE(MakeFitOptions(kept, 2.0, options, error));
  EXPECT_EQ(options.deadTime, 0.0002);
}

// With A = 100/s, T = ln 2 s (lambda = 1) and B = 2/s in 1 s channels,
// channel i expects 100 e^-i (1 - e^-1) + 2: 25.2544 for channel 1 and
// 10.5548 for channel 2 (by hand), so 30 and 8 counts leave residuals
// (30 - 25.2544)/sqrt(25.2544) = 0.9443 and (8 - 10.5548)/sqrt(10.5548) = -0.7864.
TEST(DecayPlot, CountsWithBarsCurveAndResidualsOfTheRange) {
  DecayFitResult fit;
  fit.first = 1;
  fit.last = 2;
  fit.channels = 2;
  fit.fit = DecayParameters{100.0, std::log(2.0), 2.0};
  const std::vector<uint32_t> counts = {150, 30, 8, 9};
  const DecayPlot plot = MakeDecayPlot(counts, fit, 1.0, 3);
  EXPECT_EQ(plot.times, (std::vector<double>{0, 1, 2, 3}));
  EXPECT_DOUBLE_EQ(plot.sigmas[2], std::sqrt(8.0));
  ASSERT_EQ(plot.curve.size(), 3u);
  EXPECT_EQ(plot.curveTimes, (std::vector<double>{1, 1.5, 2}));
  EXPECT_NEAR(plot.curve[0], 25.2544, 1e-4);
  EXPECT_NEAR(plot.curve[2], 10.5548, 1e-4);
  EXPECT_EQ(plot.background, (std::vector<double>{2, 2, 2}));
  ASSERT_EQ(plot.residuals.size(), 2u);
  EXPECT_EQ(plot.residualTimes, (std::vector<double>{1, 2}));
  EXPECT_NEAR(plot.residuals[0], 0.9443, 1e-4);
  EXPECT_NEAR(plot.residuals[1], -0.7864, 1e-4);

  fit.failure = DecayFitFailure::NoDecay;
  const DecayPlot none = MakeDecayPlot(counts, fit, 1.0);
  EXPECT_EQ(none.counts.size(), 4u);
  EXPECT_TRUE(none.curve.empty());
  EXPECT_TRUE(none.residuals.empty());
}

// With a dead time of 0.01 s the curve and the residuals are what the
// counter keeps, m = mu / (1 + 0.01 mu) of the expectations above (by
// hand): 20.1625 and 9.5471, residuals (30 - 20.1625)/sqrt(20.1625) = 2.1909
// and (8 - 9.5471)/sqrt(9.5471) = -0.5007; the background line is what it
// keeps of 2 counts alone, 2 / 1.02 = 1.96078.
TEST(DecayPlot, DeadTimeCurveAndResidualsAreWhatTheCounterKeeps) {
  DecayFitResult fit;
  fit.first = 1;
  fit.last = 2;
  fit.channels = 2;
  fit.deadTime = 0.01;
  fit.fit = DecayParameters{100.0, std::log(2.0), 2.0};
  const DecayPlot plot = MakeDecayPlot(std::vector<uint32_t>{150, 30, 8, 9}, fit, 1.0, 3);
  ASSERT_EQ(plot.curve.size(), 3u);
  EXPECT_NEAR(plot.curve[0], 20.16250, 1e-4);
  EXPECT_NEAR(plot.curve[2], 9.54714, 1e-4);
  EXPECT_NEAR(plot.background[1], 1.96078, 1e-5);
  ASSERT_EQ(plot.residuals.size(), 2u);
  EXPECT_NEAR(plot.residuals[0], 2.19085, 1e-4);
  EXPECT_NEAR(plot.residuals[1], -0.50072, 1e-4);
}

// A long reading is thinned to what a column of pixels shows: within each
// stretch of time the least and greatest count (whose bars reach lowest and
// highest: c - sqrt(c) and c + sqrt(c) grow with c over whole counts) and
// the least and greatest residual, checked here against a plain search of
// every channel of each stretch.
TEST(DecayPlot, LongReadingsAreThinnedToTheirExtremes) {
  const std::size_t n = 100003, columns = 100;
  std::mt19937 random(3);
  std::vector<uint32_t> counts(n);
  for (std::size_t i = 0; i < n; ++i) counts[i] = std::poisson_distribution<uint32_t>(40.0 * std::exp(-1e-5 * i) + 2)(random);
  DecayFitResult fit;
  fit.first = 10;
  fit.last = n - 1;
  fit.channels = n - 10;
  fit.fit = DecayParameters{40.0, std::log(2.0) * 1e5, 2.0};
  const DecayPlot plot = MakeDecayPlot(counts, fit, 1.0, 10, columns);
  EXPECT_LE(plot.times.size(), 4 * columns);
  EXPECT_LE(plot.residuals.size(), 2 * columns);
  EXPECT_TRUE(std::is_sorted(plot.times.begin(), plot.times.end()));
  EXPECT_TRUE(std::is_sorted(plot.residualTimes.begin(), plot.residualTimes.end()));
  for (std::size_t column = 0; column < columns; ++column) {
    const std::size_t from = column * n / columns, to = (column + 1) * n / columns;
    uint32_t least = UINT32_MAX, most = 0, shownLeast = UINT32_MAX, shownMost = 0;
    for (std::size_t i = from; i < to; ++i) least = std::min(least, counts[i]), most = std::max(most, counts[i]);
    for (std::size_t k = 0; k < plot.times.size(); ++k) {
      if (plot.times[k] < double(from) || plot.times[k] >= double(to)) continue;
      EXPECT_EQ(plot.counts[k], counts[std::size_t(plot.times[k])]);
      EXPECT_EQ(plot.sigmas[k], std::sqrt(plot.counts[k]));
      shownLeast = std::min(shownLeast, uint32_t(plot.counts[k]));
      shownMost = std::max(shownMost, uint32_t(plot.counts[k]));
    }
    EXPECT_EQ(shownLeast, least) << column;
    EXPECT_EQ(shownMost, most) << column;
  }
  const std::size_t fitted = n - 10;
  for (std::size_t column = 0; column < columns; ++column) {
    const std::size_t from = 10 + column * fitted / columns, to = 10 + (column + 1) * fitted / columns;
    double least = 1e300, most = -1e300, shownLeast = 1e300, shownMost = -1e300;
    for (std::size_t i = from; i < to; ++i) {
      const double mu = ExpectedCounts(fit.fit, double(i), 1.0);
      const double r = (counts[i] - mu) / std::sqrt(mu);
      least = std::min(least, r);
      most = std::max(most, r);
    }
    for (std::size_t k = 0; k < plot.residualTimes.size(); ++k) {
      if (plot.residualTimes[k] < double(from) || plot.residualTimes[k] >= double(to)) continue;
      shownLeast = std::min(shownLeast, plot.residuals[k]);
      shownMost = std::max(shownMost, plot.residuals[k]);
    }
    EXPECT_DOUBLE_EQ(shownLeast, least) << column;
    EXPECT_DOUBLE_EQ(shownMost, most) << column;
  }
}

// The worker fits a snapshot as FitDecay does and plots it; the snapshot's
// blocks outlive the followed counts that made them.
TEST(BackgroundFit, FitsASnapshotOnItsOwnThread) {
  std::vector<uint32_t> store;
  for (int i = 0; i < 200; ++i) store.push_back(uint32_t(std::lround(500 * std::exp(-i / 30.0) + 20)));
  DecayFitJob job;
  {
    FollowedCounts followed;
    followed.Take(StatisticsSource{store.data(), 200, 1, 0, 1.0});
    job.counts = followed.Snapshot();
  }
  job.options.widthSeconds = 1.0;
  job.widthSeconds = 1.0;
  BackgroundFit worker;
  EXPECT_FALSE(worker.Running());
  worker.Start(std::move(job));
  EXPECT_TRUE(worker.Running());
  std::optional<DecayFitJob> done;
  while (!(done = worker.TakeFinished())) std::this_thread::yield();
  EXPECT_FALSE(worker.Running());
  DecayFitOptions options;
  options.widthSeconds = 1.0;
  const DecayFitResult direct = FitDecay(store, options);
  ASSERT_TRUE(done->result.ok());
  EXPECT_EQ(done->result.fit.halfLife, direct.fit.halfLife);
  EXPECT_EQ(done->plot.counts.size(), 200u);
  EXPECT_EQ(done->plot.residuals.size(), 200u);
  EXPECT_EQ(done->options.cancel, nullptr);
}

}  // namespace
}  // namespace ct
