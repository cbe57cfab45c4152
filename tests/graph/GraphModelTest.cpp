#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GraphModel.h"
#include "Log.h"

namespace {

using ct::CurveBounds;
using ct::GraphModel;

// One start of a run: the devices attached, the check box, and what it gives.
struct Start {
  int devices;
  bool overwrite;
  int selector0, selector1;
  bool limit;
  std::vector<int> runCurves;
};

struct Sequence {
  const char* name;
  std::vector<Start> starts;
};

TEST(GraphModelSelectors, SequencesOfStarts) {
  const Sequence sequences[] = {
      {"one device, overwrite kept checked: curve 0 every time",
       {{1, true, 0, 1, false, {0}}, {1, true, 0, 1, false, {0}}}},
      {"one device, unchecked after a first run: six graphs, then the limit",
       {{1, true, 0, 1, false, {0}},
        {1, false, 1, 1, false, {1}},
        {1, false, 2, 1, false, {2}},
        {1, false, 3, 1, false, {3}},
        {1, false, 4, 1, false, {4}},
        {1, false, 5, 1, false, {5}},
        {1, false, 6, 1, true, {0}},
        {1, false, 7, 1, true, {0}},     // stays over the limit
        {1, true, 0, 1, false, {0}}}},   // checking the box resets
      {"one device, unchecked from the very first start",
       {{1, false, 1, 1, false, {1}},
        {1, false, 2, 1, false, {2}},
        {1, false, 3, 1, false, {3}},
        {1, false, 4, 1, false, {4}},
        {1, false, 5, 1, false, {5}},
        {1, false, 6, 1, true, {0}}}},
      {"two devices, unchecked: pairs (2,3), (4,5), then the limit",
       {{2, false, 2, 3, false, {2, 3}},
        {2, false, 4, 5, false, {4, 5}},
        {2, false, 6, 7, true, {0, 1}}}},
      {"two devices, overwrite checked",
       {{2, true, 0, 1, false, {0, 1}}, {2, true, 0, 1, false, {0, 1}}}},
      {"two devices, triggered: Start, then each device's trigger-removed marker",
       {{2, false, 2, 3, false, {2, 3}},
        {2, false, 4, 5, false, {4, 5}},
        {2, false, 6, 7, true, {0, 1}}}},
      {"device count changes between runs",
       {{2, false, 2, 3, false, {2, 3}}, {1, false, 3, 3, false, {3}}, {2, false, 5, 6, true, {0, 1}}}},
      {"no device: nothing changes, nothing is shown",
       {{0, false, 0, 1, false, {}}, {3, false, 0, 1, false, {}}}},
  };
  for (const Sequence& seq : sequences) {
    GraphModel m;
    int step = 0;
    for (const Start& s : seq.starts) {
      const auto plan = m.BeginRun(s.devices, s.overwrite);
      SCOPED_TRACE(std::string(seq.name) + ", start " + std::to_string(++step));
      EXPECT_EQ(m.seriesSelector[0], s.selector0);
      EXPECT_EQ(m.seriesSelector[1], s.selector1);
      EXPECT_EQ(plan.limitReached, s.limit);
      EXPECT_EQ(plan.runCurves, s.runCurves);
      EXPECT_EQ(plan.emptied, s.overwrite);
    }
  }
}

TEST(GraphModelSelectors, StayOverTheLimitInsteadOfWrapping) {
  GraphModel m;
  for (int i = 0; i < 200; ++i) {
    const auto plan = m.BeginRun(2, false);
    if (i >= 2) {
      ASSERT_TRUE(plan.limitReached) << "start " << i;
    }
  }
  EXPECT_EQ(m.seriesSelector[0], 255);
  EXPECT_EQ(m.seriesSelector[1], 255);
}

TEST(GraphModelCurves, ShownOnceInJoiningOrder) {
  GraphModel m;
  EXPECT_TRUE(m.shown().empty());
  EXPECT_FALSE(m.FitBounds().has_value());
  m.BeginRun(1, false);  // curve 1
  m.BeginRun(1, true);   // curve 0
  m.BeginRun(2, true);   // curves 0 and 1 again
  m.BeginRun(2, false);  // 2 and 3
  EXPECT_EQ(m.shown(), (std::vector<int>{1, 0, 2, 3}));
}

TEST(GraphModelCurves, PlotChannelPicksTheSelectedCurve) {
  struct Case {
    uint8_t selector0, selector1;
    int slot, curve;
  };
  const Case cases[] = {
      {0, 1, 0, 0}, {0, 1, 1, 1}, {4, 5, 0, 4}, {4, 5, 1, 5},
      {6, 7, 0, 0}, {6, 7, 1, 0},  // over the limit: curve 0
      {0, 1, 2, -1}, {0, 1, -1, -1},
  };
  for (const Case& c : cases) {
    GraphModel m;
    m.seriesSelector = {c.selector0, c.selector1};
    EXPECT_EQ(m.PlotChannel(c.slot, 7, 9), c.curve);
    if (c.curve >= 0) {
      EXPECT_EQ(m.curve(c.curve).xs, std::vector<double>{7});
      EXPECT_EQ(m.curve(c.curve).ys, std::vector<double>{9});
    }
  }
}

TEST(GraphModelCurves, CountsAreHeldInSinglePrecision) {
  GraphModel m;
  m.PlotChannel(0, 16777217u, 16777217u);  // 2^24 + 1 has no float
  m.PlotChannel(0, 5, 4294967295u);
  EXPECT_EQ(m.curve(0).ys[0], 16777216.0);
  EXPECT_EQ(m.curve(0).xs.back(), 5.0);
  EXPECT_EQ(m.curve(0).ys.back(), 4294967296.0);
}

TEST(GraphModelCurves, A1000ChannelRunKeepsTheLatest301) {
  GraphModel m;
  m.BeginRun(1, true);
  for (uint32_t c = 0; c < 1000; ++c) {
    m.PlotChannel(0, c, c % 7);
    const auto& xs = m.curve(0).xs;
    const double first = c <= 300 ? 0 : c - 300;
    ASSERT_EQ(xs.size(), c <= 300 ? c + 1 : 301u) << "after channel " << c;
    ASSERT_EQ(xs.front(), first);
    ASSERT_EQ(xs.back(), c);
    ASSERT_EQ(m.curve(0).ys.size(), xs.size());
  }
  EXPECT_EQ(m.curve(0).bounds, (CurveBounds{698.5, 999.5, -0.5, 6.5}));
}

// The bounds kept as points come and go equal a pass over the points the
// curve holds (the brute-force minimum and maximum, widened by 0.5), after
// every channel: a spike that leaves the window, a falling stretch, and a
// second reading after "Overwrite Graph".
TEST(GraphModelCurves, KeptBoundsEqualAPassOverThePoints) {
  GraphModel m;
  uint32_t noise = 5;
  for (int reading = 0; reading < 2; ++reading) {
    m.BeginRun(1, true);
    for (uint32_t c = 0; c < 1500; ++c) {
      noise = noise * 1664525u + 1013904223u;
      uint32_t count = noise >> 22;
      if (c == 200) count = 100000;               // leaves the window at channel 501
      if (c >= 900 && c < 1200) count = 1200 - c;  // falling: every point is the least for a while
      m.PlotChannel(0, c + 7 * reading, count);
      const auto& s = m.curve(0);
      const auto [x0, x1] = std::minmax_element(s.xs.begin(), s.xs.end());
      const auto [y0, y1] = std::minmax_element(s.ys.begin(), s.ys.end());
      ASSERT_EQ(s.bounds, (CurveBounds{*x0 - 0.5, *x1 + 0.5, *y0 - 0.5, *y1 + 0.5}))
          << "reading " << reading << " channel " << c;
    }
  }
}

TEST(GraphModelCurves, ResumedPastChannel300AFreshCurveHoldsOnePoint) {
  GraphModel m;
  m.BeginRun(1, true);
  for (uint32_t c = 301; c < 320; ++c) {
    m.PlotChannel(0, c, 10);
    ASSERT_EQ(m.curve(0).xs, std::vector<double>{double(c)});
  }
}

TEST(GraphModelCurves, SkippedChannelsStayMissing) {
  // Suspend Plotting leaves channels 3 to 6 out; plotting resumes at 7.
  GraphModel m;
  m.BeginRun(1, true);
  for (uint32_t c : {0u, 1u, 2u, 7u, 8u}) m.PlotChannel(0, c, 1);
  EXPECT_EQ(m.curve(0).xs, (std::vector<double>{0, 1, 2, 7, 8}));
}

TEST(GraphModelCurves, UnequalListsAreLoggedAndLeftAlone) {
  std::vector<std::string> errors;
  ct::SetLogSink([&](ct::LogLevel level, const std::string& text) {
    if (level == ct::LogLevel::Error) errors.push_back(text);
  });
  GraphModel m;
  m.AppendPoint(0, 1, 2);
  m.curve(0).xs.push_back(5);
  const auto before = m.curve(0);
  EXPECT_FALSE(m.AppendPoint(0, 3, 4));
  EXPECT_EQ(m.PlotChannel(0, 3, 4), -1);
  ct::SetLogSink({});
  EXPECT_EQ(m.curve(0).xs, before.xs);
  EXPECT_EQ(m.curve(0).ys, before.ys);
  EXPECT_EQ(m.curve(0).bounds, before.bounds);
  EXPECT_EQ(errors, std::vector<std::string>(2, "wxMathPlot error: X and Y vector are not of the same length!"));
}

TEST(GraphModelBounds, BoundsAndFit) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> points;  // into curve 0
    CurveBounds curve0;
  };
  const Case cases[] = {
      {"never filled", {}, {-1, 1, -1, 1}},
      {"all counts zero", {{0, 0}, {1, 0}, {2, 0}}, {-0.5, 2.5, -0.5, 0.5}},
      {"one point", {{10, 40}}, {9.5, 10.5, 39.5, 40.5}},
      {"counts up and down", {{0, 5}, {1, 90}, {2, 3}}, {-0.5, 2.5, 2.5, 90.5}},
  };
  for (const Case& c : cases) {
    GraphModel m;
    m.BeginRun(1, true);
    for (auto [ch, count] : c.points) m.PlotChannel(0, ch, count);
    EXPECT_EQ(m.curve(0).bounds, c.curve0) << c.name;
    EXPECT_EQ(*m.FitBounds(), c.curve0) << c.name;
  }
}

TEST(GraphModelBounds, ANeverFilledShownCurveKeepsTheViewAtMinusOneToOne) {
  GraphModel m;
  m.BeginRun(2, true);  // shows curves 0 and 1
  for (uint32_t c = 0; c < 5; ++c) m.PlotChannel(0, c, 0);
  EXPECT_EQ(m.curve(0).bounds, (CurveBounds{-0.5, 4.5, -0.5, 0.5}));
  EXPECT_EQ(*m.FitBounds(), (CurveBounds{-1, 4.5, -1, 1}));
}

TEST(GraphModelBounds, AnEmptiedCurveKeepsItsBoundsUntilItsNextPoint) {
  GraphModel m;
  m.BeginRun(1, true);
  m.PlotChannel(0, 100, 50);
  m.BeginRun(1, true);  // Overwrite Graph empties it
  EXPECT_TRUE(m.curve(0).xs.empty());
  EXPECT_EQ(*m.FitBounds(), (CurveBounds{99.5, 100.5, 49.5, 50.5}));
  m.PlotChannel(0, 0, 1);
  EXPECT_EQ(*m.FitBounds(), (CurveBounds{-0.5, 0.5, 0.5, 1.5}));
}

TEST(GraphModelBounds, FitIsTheUnionOfTheShownCurvesOnly) {
  GraphModel m;
  m.BeginRun(2, false);  // curves 2 and 3 shown
  m.PlotChannel(0, 10, 100);
  m.PlotChannel(1, 20, 5);
  m.curve(5).bounds = CurveBounds{-1000, 1000, -1000, 1000};  // not shown: ignored
  EXPECT_EQ(*m.FitBounds(), (CurveBounds{9.5, 20.5, 4.5, 100.5}));
}

TEST(PictureType, FromTheExtensionOfTheChosenPath) {
  using ct::PictureType;
  const std::pair<const char*, PictureType> cases[] = {
      {"/tmp/shot.png", PictureType::Png},
      {"/tmp/shot.PNG", PictureType::Png},
      {"/tmp/shot.jpg", PictureType::Jpeg},
      {"/tmp/shot.JPG", PictureType::Jpeg},
      {"/tmp/shot.jpeg", PictureType::Jpeg},
      {"/tmp/shot.JpEg", PictureType::Jpeg},
      {"/tmp/shot.bmp", PictureType::Bmp},
      {"/tmp/shot.gif", PictureType::Bmp},
      {"/tmp/shot", PictureType::Bmp},
      {"/tmp/shot.", PictureType::Bmp},
      {"/tmp/my.pictures/shot", PictureType::Bmp},    // a dot in a folder is no extension
      {"/tmp/shot.png.bmp", PictureType::Bmp},        // the last dot counts
      {"/tmp/shot.bmp.png", PictureType::Png},
      {"/tmp/.png", PictureType::Bmp},                // a hidden file's name
      {"/tmp/Output 1 Mon Jan.jpg", PictureType::Jpeg},
      {"shot.png", PictureType::Png},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(ct::PictureTypeForPath(path), type) << path;
}

}  // namespace

// A sum of sweeps replaces the instrument's curve whole, each time: every
// channel (no 301-point window), counts past 2^32 exact, the bounds of a
// pass over them, and no trace of the sum before. A plain channel after it
// follows the sum's points by the plain rule, with bounds still a pass over
// what the curve holds.
TEST(GraphModelCurves, ASumReplacesTheCurveWhole) {
  GraphModel m;
  m.BeginRun(2, true);
  for (uint32_t c = 0; c < 5; ++c) m.PlotChannel(1, c, 1000);
  std::vector<uint64_t> sum(1000);
  for (std::size_t k = 0; k < sum.size(); ++k) sum[k] = 3 * k + 10;
  sum[7] = (uint64_t(1) << 33) + 1;  // no float, no 32 bits
  EXPECT_EQ(m.ShowSum(1, sum), 1);
  const auto& s = m.curve(1);
  ASSERT_EQ(s.xs.size(), 1000u);
  EXPECT_EQ(s.xs[999], 999.0);
  EXPECT_EQ(s.ys[7], 8589934593.0);
  EXPECT_EQ(s.bounds, (CurveBounds{-0.5, 999.5, 9.5, 8589934593.5}));
  // A shorter sum leaves nothing of the longer one.
  EXPECT_EQ(m.ShowSum(1, {4, 2}), 1);
  EXPECT_EQ(s.ys, (std::vector<double>{4, 2}));
  EXPECT_EQ(s.bounds, (CurveBounds{-0.5, 1.5, 1.5, 4.5}));
  EXPECT_TRUE(m.curve(0).xs.empty());
  // No sweep yet: the curve empties and keeps its bounds.
  EXPECT_EQ(m.ShowSum(1, {}), 1);
  EXPECT_TRUE(s.xs.empty());
  EXPECT_EQ(s.bounds, (CurveBounds{-0.5, 1.5, 1.5, 4.5}));
  EXPECT_EQ(m.ShowSum(2, {1}), -1);

  m.ShowSum(0, std::vector<uint64_t>(400, 5));
  m.PlotChannel(0, 400, 9);
  const auto& t = m.curve(0);
  ASSERT_EQ(t.xs.size(), 400u);
  EXPECT_EQ(t.xs.front(), 1.0);
  EXPECT_EQ(t.bounds, (CurveBounds{0.5, 400.5, 4.5, 9.5}));
}
