/*
 * Checks both directions between the settings controls and the device record. Typed text goes
 * through ApplyChannelWidth, ApplyChannels and ApplyHighVoltage, and a list choice through
 * DiscriminatorLevelForChoice, to become the value to store; DisplayFor turns a DeviceSettings
 * record back into texts and choices. The tables set input beside expected output and the rows
 * share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "SettingsControls.h"

namespace ct {
namespace {

TEST(SettingsControlsTest, ChannelWidth) {
  const struct {
    const char* text;
    int selection;
    bool changed;
    // Counted in tenths of a millisecond for 'm' and in whole units otherwise: 0.6 ms is 6, 3
    // minutes is 3.
    uint16_t width;
    char unit;
    // 5000 ticks make a second, so a tick is 0.2 ms: 2 hours are 2 * 3600 * 5000 = 36000000, and
    // 0.5 ms is cut to 2 ticks, which is why its box then reads 0.4.
    uint32_t ticks;
    // nullopt leaves the box as typed; a text replaces it, so the box shows the width really
    // taken. Milliseconds are rewritten even when nothing was cut, as 0.6 is.
    std::optional<std::string> box;
  } cases[] = {
      {"2", kUnitHour, true, 2, 'H', 36000000, std::nullopt},
      {"3", kUnitMinute, true, 3, 'M', 900000, std::nullopt},
      {"10", kUnitSecond, true, 10, 's', 50000, std::nullopt},
      {"999", kUnitHour, true, 999, 'H', 4294967295u, std::nullopt},  // the tick rule saturates
      {"abc", kUnitHour, true, 1, 'H', 18000000, "1"},
      {"", kUnitMinute, true, 1, 'M', 300000, "1"},
      {"5x", kUnitSecond, true, 1, 's', 5000, "1"},
      {" 5", kUnitSecond, true, 1, 's', 5000, "1"},
      {"-5", kUnitHour, true, 1, 'H', 18000000, "1"},
      {"0.1", kUnitMillisecond, true, 2, 'm', 1, "0.2"},
      {"0", kUnitMillisecond, true, 2, 'm', 1, "0.2"},
      {"abc", kUnitMillisecond, true, 2, 'm', 1, "0.2"},
      {"-5", kUnitMillisecond, true, 2, 'm', 1, "0.2"},
      {"1e3", kUnitMillisecond, true, 2, 'm', 1, "0.2"},
      {"0.5", kUnitMillisecond, true, 4, 'm', 2, "0.4"},
      {"0.6", kUnitMillisecond, true, 6, 'm', 3, "0.6"},
      {".4", kUnitMillisecond, true, 4, 'm', 2, "0.4"},
      {"1", kUnitMillisecond, true, 10, 'm', 5, "1.0"},
      {"2.3", kUnitMillisecond, true, 22, 'm', 11, "2.2"},
      {"999", kUnitMillisecond, true, 9990, 'm', 4995, "999.0"},
      {"5", -1, false, 0, 0, 0, "Error"},
      {"5", 4, false, 0, 0, 0, "Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "' selection " + std::to_string(c.selection));
    const ChannelWidthResult r = ApplyChannelWidth(c.text, c.selection);
    EXPECT_EQ(r.changed, c.changed);
    EXPECT_EQ(r.boxText, c.box);
    // With a selection outside the four units only the Error text counts; the zeros in those rows
    // are not compared.
    if (!c.changed) continue;
    EXPECT_EQ(r.channelWidth, c.width);
    EXPECT_EQ(r.unitLetter, c.unit);
    EXPECT_EQ(r.channelTicks, c.ticks);
  }
}

TEST(SettingsControlsTest, ChannelsAndHighVoltage) {
  const struct {
    const char* text;
    uint16_t channels;
    std::optional<std::string> box;
    // The same text can give other volts than channels: 70000 keeps its low 16 bits, 4464, while
    // the channel count stops at 65535 and corrects its box.
    uint16_t volts;
  } cases[] = {
      {"0", 0, std::nullopt, 0},
      {"1500", 1500, std::nullopt, 1500},
      {"12V", 12, std::nullopt, 12},
      {"65535", 65535, std::nullopt, 65535},
      {"70000", 65535, "65535", 70000 & 0xFFFF},
      {"99999999999", 65535, "65535", 0xFFFF},
      {"abc", 0, std::nullopt, 0},
      {"", 0, std::nullopt, 0},
      {"-5", 0, std::nullopt, 0},  // never wraps to 65531
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    const ChannelsResult r = ApplyChannels(c.text);
    EXPECT_EQ(r.channelCount, c.channels);
    EXPECT_EQ(r.boxText, c.box);
    EXPECT_EQ(ApplyHighVoltage(c.text), c.volts);
  }
}

// Choices 0 to 4 are multiples of 870, but choice 5 is 5000 and not 5220; a choice outside 0 to 5
// gets the level of choice 1.
TEST(SettingsControlsTest, DiscriminatorLevelForChoice) {
  const int choices[] = {-1, 0, 1, 2, 3, 4, 5, 6};
  const uint16_t levels[] = {1740, 870, 1740, 2610, 3480, 4350, 5000, 1740};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(DiscriminatorLevelForChoice(choices[i]), levels[i]) << choices[i];
}

TEST(SettingsControlsTest, DisplayForRecord) {
  const struct {
    uint16_t level;
    // Levels between two choices go to a near one: the change from 0 to 1 lies between 1309 and
    // 1310. From 5010 up the display falls back to choice 1.
    int choice;
  } levels[] = {{0, 0},    {870, 0},  {1300, 0}, {1309, 0}, {1310, 1}, {1740, 1}, {2180, 2},
                {3480, 3}, {4350, 4}, {4790, 5}, {5000, 5}, {5009, 5}, {5010, 1}, {5500, 1}};
  for (const auto& c : levels) {
    DeviceSettings record;
    record.discriminatorLevel = c.level;
    EXPECT_EQ(DisplayFor(record).discriminatorChoice, c.choice) << c.level;
  }

  const struct {
    char unit;
    uint16_t width;
    // The stored tenths are shown as they are, so 25 reads 2.5 though typing 2.5 would be cut to
    // whole ticks. An unknown unit letter, 0 included, is shown as seconds.
    const char* shown;
    int selection;
  } widths[] = {{'m', 4, "0.4", kUnitMillisecond}, {'m', 25, "2.5", kUnitMillisecond},
                {'m', 0, "0.0", kUnitMillisecond}, {'H', 2, "2", kUnitHour},
                {'M', 65535, "65535", kUnitMinute}, {'s', 7, "7", kUnitSecond},
                {'x', 3, "3", kUnitSecond},         {0, 0, "0", kUnitSecond}};
  for (const auto& c : widths) {
    DeviceSettings record;
    record.unitLetter = c.unit;
    record.channelWidth = c.width;
    const SettingsDisplay shown = DisplayFor(record);
    EXPECT_EQ(shown.channelWidth, c.shown) << c.unit << c.width;
    EXPECT_EQ(shown.unitSelection, c.selection) << c.unit;
  }

  DeviceSettings record;
  // Above 32767 on purpose: read as a signed 16-bit number, 65531 would be shown as -5.
  record.highVoltage = 65531;
  record.channelCount = 65535;
  const SettingsDisplay shown = DisplayFor(record);
  EXPECT_EQ(shown.highVoltage, "65531");
  EXPECT_EQ(shown.channels, "65535");
}

}  // namespace
}  // namespace ct
