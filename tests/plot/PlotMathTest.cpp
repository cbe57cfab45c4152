#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "PlotMath.h"

namespace {

using mp::Area;
using mp::View;

TEST(TickStep, PicksOneTwoFiveStepsThatKeepTheSpacing) {
  struct Case {
    double span, pixels, minPixels, minStep, expected;
  };
  const Case cases[] = {
      {10, 100, 10, 0, 1},         // exactly ten ticks fit
      {10, 100, 11, 0, 2},         // one pixel short: next step up
      {100, 625, 50, 0, 10},       // 12.5 ticks fit -> 8 -> 10
      {1000, 625, 50, 0, 100},
      {301, 625, 50, 0, 50},       // 24.08 per tick -> 50
      {2, 155, 30, 0, 0.5},        // -1..1 on a 155-pixel plot
      {2, 155, 30, 1, 1},          // ... but "%.0f" labels cannot tell 0.5 apart
      {1, 155, 30, 0, 0.2},
      {0.001, 500, 50, 0, 0.0001},
      {3e7, 625, 50, 0, 5e6},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(mp::TickStep(c.span, c.pixels, c.minPixels, c.minStep), c.expected)
        << "span " << c.span << " over " << c.pixels << " px, min " << c.minPixels;
  }
}

TEST(TickStep, NothingFitsGivesZero) {
  EXPECT_EQ(mp::TickStep(0, 100, 10), 0.0);
  EXPECT_EQ(mp::TickStep(-5, 100, 10), 0.0);
  EXPECT_EQ(mp::TickStep(10, 0, 10), 0.0);
  EXPECT_EQ(mp::TickStep(10, 5, 10), 0.0);
  EXPECT_EQ(mp::TickStep(INFINITY, 100, 10), 0.0);
}

TEST(TickPositions, MultiplesOfTheStepInsideTheRange) {
  struct Case {
    double lo, hi, step;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {-0.5, 100.5, 50, {0, 50, 100}},
      {0, 100, 50, {0, 50, 100}},            // ends included
      {-1, 1, 0.5, {-1, -0.5, 0, 0.5, 1}},   // zero without a sign
      {0.1, 0.3, 0.1, {0.1, 0.2, 0.30000000000000004}},
      {12, 18, 10, {}},
      {5, 1, 1, {}},                          // inverted range
      {0, 10, 0, {}},                         // no step
  };
  for (const Case& c : cases) {
    const auto ticks = mp::TickPositions(c.lo, c.hi, c.step);
    ASSERT_EQ(ticks.size(), c.expected.size()) << c.lo << ".." << c.hi << " step " << c.step;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_NEAR(ticks[i], c.expected[i], 1e-12);
      EXPECT_FALSE(std::signbit(ticks[i]) && ticks[i] == 0.0);
    }
  }
  EXPECT_EQ(mp::TickPositions(0, 1e9, 1, 50).size(), 50u);  // the limit holds
}

TEST(Mapping, ValuesAndPixelsMapBothWays) {
  const View v{-0.5, 100.5, -1, 1};
  const Area a{100, 5, 955, 155};
  struct Case {
    double x, px, y, py;
  };
  const Case cases[] = {
      {-0.5, 100, 1, 5},              // top left of the area
      {100.5, 1055, -1, 160},         // bottom right
      {50, 577.5, 0, 82.5},           // centre
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(mp::XToPixel(v, a, c.x), c.px);
    EXPECT_DOUBLE_EQ(mp::YToPixel(v, a, c.y), c.py);
    EXPECT_DOUBLE_EQ(mp::PixelToX(v, a, c.px), c.x);
    EXPECT_DOUBLE_EQ(mp::PixelToY(v, a, c.py), c.y);
  }
}

TEST(FitView, WidensSpansThatCannotBeMapped) {
  struct Case {
    mp::Bounds in, out;
  };
  const Case cases[] = {
      {{-0.5, 0.5, -0.5, 0.5}, {-0.5, 0.5, -0.5, 0.5}},  // already usable
      {{0, 0, 5, 5}, {-1, 1, 2.5, 7.5}},                  // a single point
      {{3, 1, 0, 1}, {1, 3, 0, 1}},                       // inverted
      {{NAN, 1, 0, INFINITY}, {-1, 1, -1, 1}},            // not finite
  };
  for (const Case& c : cases) {
    const View v = mp::FitView(c.in);
    EXPECT_DOUBLE_EQ(v.minX, c.out.minX);
    EXPECT_DOUBLE_EQ(v.maxX, c.out.maxX);
    EXPECT_DOUBLE_EQ(v.minY, c.out.minY);
    EXPECT_DOUBLE_EQ(v.maxY, c.out.maxY);
  }
}

TEST(Union, CoversBoth) {
  const mp::Bounds u = mp::Union({-1, 1, -1, 1}, {-0.5, 300.5, -0.5, 0.5});
  EXPECT_EQ(u.minX, -1);
  EXPECT_EQ(u.maxX, 300.5);
  EXPECT_EQ(u.minY, -1);
  EXPECT_EQ(u.maxY, 1);
}

TEST(ErrorBarBounds, HoldTheBarsAndTheirPoints) {
  struct Case {
    std::vector<double> xs, ys, lows, highs;
    mp::Bounds expected;
  };
  const Case cases[] = {
      // The bars reach beyond the points: 4 - 2 below, 9 + 3 above.
      {{0, 1, 2}, {4, 9, 6}, {2, 3, 2.5}, {2, 3, 2.5}, {-0.5, 2.5, 2, 12}},
      // Lower and upper lengths apart; the lowest end need not be the lowest point's.
      {{5, 3}, {10, 12}, {1, 8}, {4, 0}, {2.5, 5.5, 4, 14}},
      // Negative or non-finite lengths count as none.
      {{0}, {3}, {-1}, {NAN}, {-0.5, 0.5, 3, 3}},
      // No points, or lists of unequal length: the default box.
      {{}, {}, {}, {}, {-1, 1, -1, 1}},
      {{0, 1}, {1, 2}, {1}, {1, 1}, {-1, 1, -1, 1}},
  };
  for (const Case& c : cases) {
    const mp::Bounds b = mp::ErrorBarBounds(c.xs, c.ys, c.lows, c.highs);
    EXPECT_EQ(b.minX, c.expected.minX) << c.xs.size() << " points";
    EXPECT_EQ(b.maxX, c.expected.maxX) << c.xs.size() << " points";
    EXPECT_EQ(b.minY, c.expected.minY) << c.xs.size() << " points";
    EXPECT_EQ(b.maxY, c.expected.maxY) << c.xs.size() << " points";
  }
}

TEST(LogAxis, BoundsInDecadesAndValuesBelowZeroCutAtTheEdge) {
  const mp::Bounds b = mp::LogYBounds({0, 10, 10, 1000}, 0.5);
  EXPECT_EQ(b.minX, 0);
  EXPECT_EQ(b.maxX, 10);
  EXPECT_DOUBLE_EQ(b.minY, 1);
  EXPECT_DOUBLE_EQ(b.maxY, 3);
  // Counts of 0 (and bars down to -2) start at the floor.
  EXPECT_DOUBLE_EQ(mp::LogYBounds({0, 1, -2, 100}, 0.5).minY, std::log10(0.5));
  EXPECT_DOUBLE_EQ(mp::LogYBounds({0, 1, -2, 0}, 0.5).maxY, std::log10(5.0));
  EXPECT_DOUBLE_EQ(mp::LogAxisValue(100, 0, 3), 2);
  EXPECT_LT(mp::LogAxisValue(0, 0, 3), 0);
  EXPECT_LT(mp::LogAxisValue(-5, 1, 1.5), 1);
}

TEST(LogAxis, TicksAtOneTwoFivePowersOfTenOrWhatFits) {
  struct Case {
    double lo, hi, pixels, minPixels;
    std::vector<double> expected;
  };
  const Case cases[] = {
      // Two decades on 300 pixels, 30 apart: room for 1, 2, 5 of each.
      {0, 2, 300, 30, {1, 2, 5, 10, 20, 50, 100}},
      // Six decades on 150 pixels: five ticks fit, so every second decade
      // (the even ones, as a linear axis keeps multiples of its step).
      {-1, 5, 150, 30, {1, 100, 10000}},
      // Five decades: every decade.
      {0, 5, 200, 30, {1, 10, 100, 1000, 10000, 100000}},
      // A part of one decade, 20..80: even steps of y, 30 pixels apart even
      // at the top, where 10 of y take 300 / log10(4) / (80 ln 10) * 10 = 27 pixels.
      {std::log10(20.0), std::log10(80.0), 300, 30, {20, 40, 60, 80}},
      {1, 1, 300, 30, {}},
  };
  for (const Case& c : cases) {
    const std::vector<double> ticks = mp::LogTickValues(c.lo, c.hi, c.pixels, c.minPixels);
    ASSERT_EQ(ticks.size(), c.expected.size()) << c.lo << ".." << c.hi;
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.expected[i], 1e-9 * c.expected[i]);
  }
}

TEST(Zoom, KeepsThePointUnderTheCursor) {
  const View v{0, 100, 0, 50};
  const Area a{100, 5, 500, 200};
  struct Case {
    double px, py, factor;
    View expected;
  };
  const Case cases[] = {
      {350, 105, 2, {25, 75, 12.5, 37.5}},    // in about the centre
      {350, 105, 0.5, {-50, 150, -25, 75}},   // out about the centre
      {100, 205, 2, {0, 50, 0, 25}},          // in about the bottom-left corner
      {600, 5, 4, {75, 100, 37.5, 50}},       // in about the top-right corner
      {350, 105, 0, {0, 100, 0, 50}},         // unusable factors change nothing
      {350, 105, -2, {0, 100, 0, 50}},
      {350, 105, NAN, {0, 100, 0, 50}},
  };
  for (const Case& c : cases) {
    const View z = mp::Zoom(v, a, c.px, c.py, c.factor);
    EXPECT_DOUBLE_EQ(z.minX, c.expected.minX) << c.px << "," << c.py << " x" << c.factor;
    EXPECT_DOUBLE_EQ(z.maxX, c.expected.maxX);
    EXPECT_DOUBLE_EQ(z.minY, c.expected.minY);
    EXPECT_DOUBLE_EQ(z.maxY, c.expected.maxY);
    if (c.factor > 0) {
      EXPECT_NEAR(mp::PixelToX(z, a, c.px), mp::PixelToX(v, a, c.px), 1e-9);
      EXPECT_NEAR(mp::PixelToY(z, a, c.py), mp::PixelToY(v, a, c.py), 1e-9);
    }
  }
}

TEST(Zoom, RefusesASpanThatVanishes) {
  const View v{1e6, 1e6 + 1e-9, 0, 1};
  const View z = mp::Zoom(v, Area{0, 0, 100, 100}, 50, 50, 1e12);
  EXPECT_EQ(z.minX, v.minX);
  EXPECT_EQ(z.maxX, v.maxX);
}

TEST(Pan, ContentFollowsTheMouse) {
  const View v{0, 100, 0, 50};
  const Area a{100, 5, 500, 200};
  struct Case {
    double dx, dy;
    View expected;
  };
  const Case cases[] = {
      {50, 0, {-10, 90, 0, 50}},      // drag right: earlier channels come in from the left
      {-100, 0, {20, 120, 0, 50}},
      {0, 40, {0, 100, 10, 60}},      // drag down: higher counts come in from the top
      {0, -20, {0, 100, -5, 45}},
  };
  for (const Case& c : cases) {
    const View p = mp::Pan(v, a, c.dx, c.dy);
    EXPECT_DOUBLE_EQ(p.minX, c.expected.minX);
    EXPECT_DOUBLE_EQ(p.maxX, c.expected.maxX);
    EXPECT_DOUBLE_EQ(p.minY, c.expected.minY);
    EXPECT_DOUBLE_EQ(p.maxY, c.expected.maxY);
    // The data point under the press is under the release.
    EXPECT_NEAR(mp::XToPixel(p, a, mp::PixelToX(v, a, 300)), 300 + c.dx, 1e-9);
    EXPECT_NEAR(mp::YToPixel(p, a, mp::PixelToY(v, a, 100)), 100 + c.dy, 1e-9);
  }
}

TEST(LabelFormat, FormatsAndResolution) {
  struct Case {
    const char* format;
    double value;
    const char* text;
    bool valid;
    double resolution;
  };
  const Case cases[] = {
      {"%.0f", 300, "300", true, 1},
      {"%.0f", -0.4, "0", true, 1},         // no "-0"
      {"%.0f", -0.6, "-1", true, 1},
      {"%.0f", 16777216, "16777216", true, 1},
      {"%.2f", 0.125, "0.12", true, 0.01},
      {"%5.1f V", 3, "  3.0 V", true, 0.1},
      {"%f", 1, "1.000000", true, 1e-6},
      {"%g", 0.5, "0.5", true, 0},
      {"100%% %g", 2, "100% 2", true, 0},
      {"%d", 3, "3", false, 0},              // not a double: falls back to %g
      {"%s", 3, "3", false, 0},
      {"%f %f", 3, "3", false, 0},
      {"plain", 3, "3", false, 0},
      {"%.0", 3, "3", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mp::FormatLabel(c.format, c.value), c.text) << c.format;
    EXPECT_EQ(mp::IsValidLabelFormat(c.format), c.valid) << c.format;
    EXPECT_DOUBLE_EQ(mp::LabelResolution(c.format), c.resolution) << c.format;
  }
}

TEST(ClipSegment, KeepsThePartInsideTheRectangle) {
  struct Case {
    mp::Segment in;
    bool visible;
    mp::Segment out;
  };
  const Case cases[] = {
      {{10, 10, 20, 20}, true, {10, 10, 20, 20}},          // inside
      {{-10, 50, 110, 50}, true, {0, 50, 100, 50}},        // through, horizontal
      {{50, -1e12, 50, 1e12}, true, {50, 0, 50, 100}},     // far outside both ends
      {{-50, -50, 150, 150}, true, {0, 0, 100, 100}},      // diagonal through corners
      {{50, 50, 50, 50}, true, {50, 50, 50, 50}},          // a point inside
      {{-10, -10, -5, 200}, false, {}},                    // left of it
      {{150, 0, 250, 100}, false, {}},
      {{-20, 90, 20, 130}, false, {}},                     // passes the corner outside
  };
  for (const Case& c : cases) {
    const auto s = mp::ClipSegment(c.in, 0, 0, 100, 100);
    ASSERT_EQ(s.has_value(), c.visible) << c.in.x0 << "," << c.in.y0 << " " << c.in.x1 << "," << c.in.y1;
    if (!s) continue;
    EXPECT_NEAR(s->x0, c.out.x0, 1e-6);
    EXPECT_NEAR(s->y0, c.out.y0, 1e-6);
    EXPECT_NEAR(s->x1, c.out.x1, 1e-6);
    EXPECT_NEAR(s->y1, c.out.y1, 1e-6);
  }
}

// A count or rate axis starts at 0 whatever reaches below it (widening,
// error bars) and whatever the least count is; with no data it spans 0 to 1.
TEST(FromZeroY, CountAxesStartAtZero) {
  struct Case {
    mp::Bounds in;
    double minY, maxY;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {{-1, 1, -1, 1}, 0, 1},            // no points yet
      {{0, 10, -0.5, 12.5}, 0, 12.5},    // a curve's half-count widening
      {{0, 10, 300, 900}, 0, 900},       // all far above 0
      {{0, 10, -40, 80}, 0, 80},         // error bars below 0
      {{0, 10, -0.5, 0.5}, 0, 0.5},      // all counts 0
      {{0, 10, -3, -1}, 0, 1},           // nothing above 0
      {{0, 10, -1, nan}, 0, 1},
  };
  for (const Case& c : cases) {
    const mp::Bounds b = mp::FromZeroY(c.in);
    EXPECT_EQ(b.minY, c.minY) << c.in.minY << ".." << c.in.maxY;
    EXPECT_EQ(b.maxY, c.maxY) << c.in.minY << ".." << c.in.maxY;
    EXPECT_EQ(b.minX, c.in.minX);
    EXPECT_EQ(b.maxX, c.in.maxX);
  }
}

// A 40 x 20 legend, 4 pixels in from the edges of a 200 x 100 area at
// (10, 10): its boxes are NE x 166..206 y 14..34, NW x 14..54, SE/SW
// y 86..106. The corner over the fewest marks wins, ties in the order
// NE, NW, SE, SW.
TEST(LegendCorner, GoesWhereTheFewestMarksAre) {
  using mp::Corner;
  using mp::Mark;
  const Area area{10, 10, 200, 100};
  auto point = [](double x, double y) { return Mark{x, y, x, y}; };
  struct Case {
    const char* what;
    std::vector<Mark> marks;
    Corner expected;
  };
  const Case cases[] = {
      {"no data", {}, Corner::NE},
      {"a point under NE", {point(180, 20)}, Corner::NW},
      {"a point on NE's edge", {point(166, 34)}, Corner::NW},
      {"a point just outside NE", {point(165, 20)}, Corner::NE},
      // A rising curve whose high points are at the right (a plateau scan).
      {"rising to the top right", {point(20, 100), point(80, 60), point(150, 20), point(200, 15)}, Corner::NW},
      {"both top corners", {point(20, 20), point(200, 20)}, Corner::SE},
      {"three corners", {point(20, 20), point(200, 20), point(200, 100)}, Corner::SW},
      {"fewest of four", {point(20, 20), point(30, 25), point(200, 20), point(200, 100), point(20, 100), point(30, 95)},
       Corner::NE},
      // A segment crossing NE with both ends outside it, a bar under NW.
      {"a line through NE, a bar under NW", {Mark{150, 25, 215, 25}, Mark{20, 110, 60, 30, true}}, Corner::SE},
      {"a bar reaching into NE", {Mark{190, 110, 200, 30, true}}, Corner::NW},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mp::LeastCoveredCorner(area, 40, 20, 4, c.marks), c.expected) << c.what;
  }
  // A legend larger than the area stays in its usual corner.
  EXPECT_EQ(mp::LeastCoveredCorner(area, 300, 20, 4, {point(200, 20)}), Corner::NE);
}

// The runs cover the range in order without gaps, no run is longer than
// asked, and each run's extent is the brute-force extent of its points.
TEST(BlockExtents, RunsCoverTheRangeWithTheirTrueExtents) {
  mp::BlockExtents blocks;
  std::vector<double> values;
  uint32_t noise = 7;
  for (int i = 0; i < 5000; ++i) {
    noise = noise * 1664525u + 1013904223u;
    values.push_back(i % 97 == 0 ? std::nan("") : double(noise >> 16));
    blocks.Append(values.back(), values.back());
  }
  struct Case {
    std::size_t begin, end, maxRun;
  };
  const Case cases[] = {{0, 5000, 1}, {0, 5000, 16}, {3, 4999, 64}, {1000, 1001, 1024}, {17, 4096, 4096}, {5, 5, 16}};
  for (const Case& c : cases) {
    std::size_t next = c.begin;
    std::size_t runs = 0;
    blocks.ForEachRun(
        c.begin, c.end, c.maxRun, [&](std::size_t i) { return std::make_pair(values[i], values[i]); },
        [&](const mp::BlockExtents::Run& r) {
          ++runs;
          ASSERT_EQ(r.first, next);
          ASSERT_GE(r.last, r.first);
          ASSERT_LE(r.last - r.first + 1, std::max<std::size_t>(c.maxRun, 1));
          double lo = NAN, hi = NAN;
          for (std::size_t i = r.first; i <= r.last; ++i) {
            if (std::isnan(values[i])) continue;
            lo = std::isnan(lo) ? values[i] : std::min(lo, values[i]);
            hi = std::isnan(hi) ? values[i] : std::max(hi, values[i]);
          }
          if (std::isnan(lo)) {
            EXPECT_TRUE(std::isnan(r.low));
          } else {
            EXPECT_EQ(r.low, lo);
            EXPECT_EQ(r.high, hi);
          }
          next = r.last + 1;
        });
    EXPECT_EQ(next, c.end) << c.begin << ".." << c.end;
    // Long runs are used where allowed: a range of n points takes about
    // n / maxRun runs plus a few per end, not n.
    if (c.maxRun >= 16 && c.end - c.begin > 2 * c.maxRun) {
      EXPECT_LE(runs, (c.end - c.begin) / c.maxRun + 2 * 16 + 2 * 12) << c.maxRun;
    }
  }
}

// Per pixel column the decimated line spans exactly what the points in that
// column span (brute force over every point), and its length is bounded by
// the columns, not by the points; a zoomed view keeps the points just
// outside it.
TEST(ColumnPolyline, EachColumnSpansItsPointsExtent) {
  const std::size_t n = 200000;
  std::vector<double> xs(n), ys(n);
  mp::BlockExtents blocks;
  uint32_t noise = 99;
  for (std::size_t i = 0; i < n; ++i) {
    noise = noise * 1664525u + 1013904223u;
    xs[i] = double(i) * 0.5;
    ys[i] = 100.0 * std::sin(double(i) / 5000.0) + double(noise >> 26);
    blocks.Append(ys[i], ys[i]);
  }
  const mp::Area area{10, 5, 300, 200};
  auto yToPixel = [](const View& v, const Area& a) { return [v, a](double y) { return mp::YToPixel(v, a, y); }; };
  const View views[] = {{0, 100000, -120, 170}, {20000.25, 60000.75, -120, 170}, {-5000, 30000, -50, 50}};
  for (const View& v : views) {
    const auto line = mp::ColumnPolyline(xs, ys, blocks, 0, n, v, area, yToPixel(v, area));
    EXPECT_LE(line.size(), 2 * std::size_t(area.width) + 8);

    std::map<long, std::pair<double, double>> expected;  // column -> (top, bottom) in pixels
    for (std::size_t i = 0; i < n; ++i) {
      if (xs[i] < v.minX || xs[i] > v.maxX) continue;
      const long c = std::lround(mp::XToPixel(v, area, xs[i]));
      const double py = mp::YToPixel(v, area, ys[i]);
      auto [it, fresh] = expected.emplace(c, std::make_pair(py, py));
      if (!fresh) it->second = {std::min(it->second.first, py), std::max(it->second.second, py)};
    }
    std::map<long, std::pair<double, double>> drawn;
    for (const mp::PixelPoint& p : line) {
      const long c = std::lround(p.x);
      if (!expected.count(c)) continue;  // the points just outside the view
      auto [it, fresh] = drawn.emplace(c, std::make_pair(p.y, p.y));
      if (!fresh) it->second = {std::min(it->second.first, p.y), std::max(it->second.second, p.y)};
    }
    ASSERT_EQ(drawn.size(), expected.size());
    for (const auto& [c, span] : expected) {
      EXPECT_EQ(drawn.at(c), span) << "column " << c;
    }
  }
}

}  // namespace
