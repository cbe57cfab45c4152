#pragma once
// What the settings controls of ct_graph do, as plain functions from a
// control's text and selection to record fields, tick value and the text the
// box must show. The window only reads and writes its controls.
#include <cstdint>
#include <optional>
#include <string>

#include "DeviceSettings.h"

namespace ct {

// Unit radio box selections.
enum UnitSelection { kUnitHour = 0, kUnitMinute = 1, kUnitSecond = 2, kUnitMillisecond = 3 };

struct ChannelWidthResult {
  bool changed = false;                // false: selection none of the four, record untouched
  uint16_t channelWidth = 0;
  char unitLetter = 0;
  uint32_t channelTicks = 0;
  std::optional<std::string> boxText; // the text the box must show now, if it changes
};
// The channel-width Enter: `selection` -1 when none is selected (box shows "Error").
ChannelWidthResult ApplyChannelWidth(const std::string& text, int selection);

struct ChannelsResult {
  uint16_t channelCount = 0;
  std::optional<std::string> boxText;  // "65535" when clamped
};
ChannelsResult ApplyChannels(const std::string& text);

// The high voltage typed: leading decimal digits, low 16 bits, 0 for none.
uint16_t ApplyHighVoltage(const std::string& text);

// Discriminator choice index -> level (1740 for none or other).
uint16_t DiscriminatorLevelForChoice(int choice);

// What LoadSettings shows for a record.
struct SettingsDisplay {
  std::string highVoltage;     // "%d"
  int discriminatorChoice = 0; // from level / 10
  std::string channels;        // "%d"
  std::string channelWidth;    // "%1.1f" of width/10 for 'm', else "%d"
  int unitSelection = kUnitSecond;
};
SettingsDisplay DisplayFor(const DeviceSettings& settings);

}  // namespace ct
