#include <gtest/gtest.h>

#include "DeviceSettings.h"

namespace ct {
namespace {

struct TickCase {
  char unit;
  uint16_t width;
  bool known;
  uint32_t ticks;  // expected; for an unknown unit the value kept
};

TEST(TickRule, WidthInEachUnit) {
  const TickCase cases[] = {
      {'H', 1, true, 18000000u},
      {'M', 1, true, 300000u},
      {'s', 1, true, 5000u},
      {'s', 65535, true, 327675000u},
      {'m', 3, true, 1u},   // 0.3 ms: the fraction is cut off
      {'m', 2, true, 1u},
      {'m', 1, true, 0u},
      {'m', 65535, true, 32767u},
      {'H', 238, true, 4284000000u},  // the last whole hour that fits
      {'H', 239, true, 4294967295u},  // saturates instead of wrapping
      {'H', 65535, true, 4294967295u},
      {'M', 14316, true, 4294800000u},
      {'M', 14317, true, 4294967295u},
      {'h', 1, false, 777u},  // letters are case-sensitive
      {'S', 1, false, 777u},
      {0, 1, false, 777u},    // the all-zero record of a missing file
  };
  for (const TickCase& c : cases) {
    DeviceSettings s;
    s.unitLetter = c.unit;
    s.channelWidth = c.width;
    uint32_t ticks = 777;
    EXPECT_EQ(DeriveChannelTicks(s, ticks), c.known) << "unit " << int(c.unit) << " width " << c.width;
    EXPECT_EQ(ticks, c.ticks) << "unit " << int(c.unit) << " width " << c.width;
    EXPECT_EQ(IsKnownUnit(c.unit), c.known);
  }
}

TEST(TickRule, SixthDiscriminatorLevelIs5000) {
  EXPECT_EQ(kDiscriminatorLevels[5], 5000);
  EXPECT_EQ(kDiscriminatorLevels[0], 870);
}

}  // namespace
}  // namespace ct
