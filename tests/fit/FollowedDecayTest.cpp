// The decay-fit window's model without a display: following a reading, the
// fit settings as typed, and the plotted curves and residuals.
#include <gtest/gtest.h>

#include <cmath>

#include "FollowedDecay.h"

namespace ct {
namespace {

TEST(FollowedCounts, TakesNewChannelsAndStartsOverForANewReading) {
  const uint32_t store[] = {9, 7, 5, 4, 3};
  FollowedCounts followed;
  StatisticsSource now{store, 2, 1, 0, 0.5};
  EXPECT_TRUE(followed.Take(now));
  EXPECT_EQ(followed.counts(), (std::vector<uint32_t>{9, 7}));
  EXPECT_FALSE(followed.Take(now));  // nothing new
  now.completed = 5;
  EXPECT_TRUE(followed.Take(now));
  EXPECT_EQ(followed.counts(), (std::vector<uint32_t>{9, 7, 5, 4, 3}));
  EXPECT_EQ(followed.widthSeconds(), 0.5);

  const uint32_t fresh[] = {1, 2};
  StatisticsSource again{fresh, 1, 2, 0, 0.5};  // a new reading
  EXPECT_TRUE(followed.Take(again));
  EXPECT_EQ(followed.counts(), (std::vector<uint32_t>{1}));
  StatisticsSource other{store, 3, 2, 1, 0.5};  // the other instrument
  EXPECT_TRUE(followed.Take(other));
  EXPECT_EQ(followed.counts(), (std::vector<uint32_t>{9, 7, 5}));
  EXPECT_EQ(followed.slot(), 1);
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
  }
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

}  // namespace
}  // namespace ct
