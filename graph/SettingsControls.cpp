#include "SettingsControls.h"

#include <cmath>
#include <cstdio>

namespace ct {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The whole text as an unsigned decimal integer: digits only, at least one,
// no sign and no blanks, and no value above 32 bits.
bool WholeUnsigned(const std::string& text, uint32_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

// The whole text as a decimal number with an optional fraction ("2", "0.5",
// ".4", "3."): digits and one point, at least one digit. Read digit by digit
// so that the locale's decimal point plays no part.
bool WholeDecimal(const std::string& text, double& value) {
  double whole = 0.0;
  double fraction = 0.0;
  double scale = 1.0;
  bool point = false;
  bool digit = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (IsDigit(c)) {
      digit = true;
      if (point) {
        scale /= 10.0;
        fraction += (c - '0') * scale;
      } else {
        whole = whole * 10.0 + (c - '0');
      }
    } else {
      return false;
    }
  }
  if (!digit || !std::isfinite(whole)) return false;
  value = whole + fraction;
  return true;
}

// The number at the start of the text, as the unsigned conversion reads it
// (leading blanks and a '+' skipped), saturating; 0 when there is none. A
// minus sign counts as no number, so "-5" never wraps into a huge value.
uint64_t LeadingUnsigned(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  uint64_t v = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    if (v > UINT32_MAX) return UINT32_MAX;  // out of range: the largest value
  }
  return v;
}

// ticks / 5 milliseconds with one decimal: the "%1.1f" text of the width in use.
std::string MillisecondText(uint32_t ticks) {
  const uint64_t tenths = static_cast<uint64_t>(ticks) * 2;
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%llu", static_cast<unsigned long long>(tenths / 10),
                static_cast<unsigned long long>(tenths % 10));
  return text;
}

constexpr char kUnitLetters[4] = {'H', 'M', 's', 'm'};

}  // namespace

ChannelWidthResult ApplyChannelWidth(const std::string& text, int selection) {
  ChannelWidthResult result;
  if (selection < kUnitHour || selection > kUnitMillisecond) {
    result.boxText = "Error";
    return result;
  }
  result.changed = true;
  result.unitLetter = kUnitLetters[selection];

  if (selection != kUnitMillisecond) {
    uint32_t value = 0;
    if (!WholeUnsigned(text, value)) {
      value = 1;
      result.boxText = "1";
    }
    result.channelWidth = static_cast<uint16_t>(value);
    // The tick rule of the record, so the host's channels agree with what the
    // next settings-carrying command derives from it.
    DeviceSettings record;
    record.channelWidth = result.channelWidth;
    record.unitLetter = result.unitLetter;
    DeriveChannelTicks(record, result.channelTicks);
    return result;
  }

  // Milliseconds are held in whole ticks of 0.2 ms; the box shows the width in use.
  double typed = 0.0;
  uint32_t ticks = 1;
  if (WholeDecimal(text, typed)) {
    const double exact = std::floor((typed + 0.0001) * 5.0);
    ticks = exact >= static_cast<double>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(exact);
    if (ticks == 0) ticks = 1;
  }
  const std::string shown = MillisecondText(ticks);  // "0.2" at the floor of one tick
  result.boxText = shown;
  result.channelTicks = ticks;
  double reread = 0.0;
  WholeDecimal(shown, reread);
  const double tenths = std::floor((reread + 0.0001) * 10.0);
  result.channelWidth = static_cast<uint16_t>(static_cast<uint64_t>(tenths) & 0xFFFF);
  return result;
}

ChannelsResult ApplyChannels(const std::string& text) {
  ChannelsResult result;
  const uint64_t v = LeadingUnsigned(text);
  if (v > 65535) {
    result.channelCount = 65535;
    result.boxText = "65535";
  } else {
    result.channelCount = static_cast<uint16_t>(v);
  }
  return result;
}

uint16_t ApplyHighVoltage(const std::string& text) {
  return static_cast<uint16_t>(LeadingUnsigned(text) & 0xFFFF);
}

uint16_t DiscriminatorLevelForChoice(int choice) {
  if (choice < 0 || choice > 5) return 1740;
  return kDiscriminatorLevels[choice];
}

SettingsDisplay DisplayFor(const DeviceSettings& settings) {
  SettingsDisplay display;
  display.highVoltage = std::to_string(settings.highVoltage);

  const unsigned d = settings.discriminatorLevel / 10u;
  if (d <= 130) display.discriminatorChoice = 0;
  else if (d <= 217) display.discriminatorChoice = 1;
  else if (d <= 304) display.discriminatorChoice = 2;
  else if (d <= 391) display.discriminatorChoice = 3;
  else if (d <= 478) display.discriminatorChoice = 4;
  else if (d <= 500) display.discriminatorChoice = 5;
  else display.discriminatorChoice = 1;

  display.channels = std::to_string(settings.channelCount);

  if (settings.unitLetter == 'm') {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u", settings.channelWidth / 10u,
                  settings.channelWidth % 10u);
    display.channelWidth = text;
  } else {
    display.channelWidth = std::to_string(settings.channelWidth);
  }

  switch (settings.unitLetter) {
    case 'H': display.unitSelection = kUnitHour; break;
    case 'M': display.unitSelection = kUnitMinute; break;
    case 'm': display.unitSelection = kUnitMillisecond; break;
    default: display.unitSelection = kUnitSecond; break;
  }
  return display;
}

}  // namespace ct
