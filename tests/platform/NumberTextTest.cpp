// The one parser of numbers in text and the one clock text: what each
// accepts and refuses, the edges included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "NumberText.h"

namespace ct {
namespace {

TEST(NumberText, UnsignedTakesDigitsOnlyUpToTheLargest) {
  const struct {
    const char* text;
    uint64_t largest;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"0", 10, true, 0},
      {"0010", 10, true, 10},
      {"11", 10, false, 0},
      {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, false, 0},  // one past: no wrap-around
      {"99999999999999999999", UINT64_MAX, false, 0},
      {"", 10, false, 0},
      {"+1", 10, false, 0},
      {"-1", 10, false, 0},
      {" 1", 10, false, 0},
      {"1 ", 10, false, 0},
      {"1.0", 10, false, 0},
      {"1e1", 100, false, 0},
  };
  for (const auto& c : cases) {
    // No accepted row has the value 7, so a parser that stores a partial result before refusing
    // shows up: 1 from "1.0", say, would replace the 7.
    uint64_t value = 7;
    EXPECT_EQ(ParseUnsigned(c.text, c.largest, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 7u) << c.text << ": a refused text leaves the value alone";
  }
}

TEST(NumberText, RealTakesAWholeFiniteNumber) {
  // Among the refused rows, 2s and 0x begin with a number but do not end there, 1e999 overflows a
  // double, and inf and nan are texts that strtod would take.
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"2", true, 2},     {"-0.5", true, -0.5}, {"1e-3", true, 1e-3}, {".5", true, 0.5},
      {"", false, 0},     {" 2", false, 0},     {"2 ", false, 0},     {"2s", false, 0},
      {"inf", false, 0},  {"nan", false, 0},    {"1e999", false, 0},  {"0x", false, 0},
  };
  for (const auto& c : cases) {
    double value = 7;
    EXPECT_EQ(ParseReal(c.text, value), c.ok) << c.text;
    // Compared exactly, so the text 1e-3 must give the same double as the literal 1e-3.
    EXPECT_EQ(value, c.ok ? c.value : 7.0) << c.text;
  }
}

TEST(NumberText, ClockTextsAndTheirRounding) {
  // The flag picks the direction: false drops the fraction of 59.2, true goes up to the next whole
  // second.
  EXPECT_EQ(WholeSeconds(59.2, false), 59);
  EXPECT_EQ(WholeSeconds(59.2, true), 60);
  EXPECT_EQ(WholeSeconds(2.0000000001, true), 2);  // not a second more for a rounding error
  EXPECT_EQ(WholeSeconds(1e300, true), 9000000000000000000LL);  // clamped, not an undefined cast
  EXPECT_EQ(WholeSeconds(std::nan(""), true), 0);
  EXPECT_EQ(WholeSeconds(-3, true), 0);
  EXPECT_EQ(ClockText(0), "0:00:00");
  EXPECT_EQ(ClockText(3 * 3600 + 2 * 60 + 1), "3:02:01");
  // Hours are not folded into days: 360000 s stays 100 hours.
  EXPECT_EQ(ClockText(100 * 3600), "100:00:00");
  // The short form grows with the time: a bare count of seconds at 59, minutes without padding at
  // 65, and the hours field at 3600.
  EXPECT_EQ(ShortClockText(59), "59 s");
  EXPECT_EQ(ShortClockText(65), "1:05");
  EXPECT_EQ(ShortClockText(3600), "1:00:00");
}

}  // namespace
}  // namespace ct
