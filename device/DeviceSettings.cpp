/*
 * Compares settings records, turns a channel width and its unit into 0.2 ms ticks, and makes
 * settings letters printable, all without shared state.
 */
#include "DeviceSettings.h"

#include <cstdio>
#include <limits>

namespace ct {

bool operator==(const DeviceSettings& a, const DeviceSettings& b) {
  return a.commandLetter == b.commandLetter && a.highVoltage == b.highVoltage &&
         a.discriminatorLevel == b.discriminatorLevel && a.channelCount == b.channelCount &&
         a.channelWidth == b.channelWidth && a.unitLetter == b.unitLetter &&
         a.triggerMode == b.triggerMode && a.reserved1 == b.reserved1 &&
         a.reserved2 == b.reserved2;
}

bool IsKnownUnit(char unitLetter) {
  return unitLetter == 'H' || unitLetter == 'M' || unitLetter == 's' || unitLetter == 'm';
}

bool DeriveChannelTicks(const DeviceSettings& settings, uint32_t& ticks) {
  uint64_t product = 0;
  // Widened before multiplying, so the product cannot wrap: 65535 x 18,000,000 is about 1.18e12.
  const uint64_t width = settings.channelWidth;
  switch (settings.unitLetter) {
    case 'H': product = width * 18000000u; break;
    case 'M': product = width * 300000u; break;
    case 's': product = width * kTicksPerSecond; break;
    // The width is in 0.1 ms and a tick is 0.2 ms: 25 gives 12 ticks, and 1 gives 0.
    case 'm': product = width / 2; break;
    default: return false;
  }
  // Saturate rather than wrap: a wrapped count would close channels far too early.
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  // With 'H' this starts at width 239: 4,302,000,000 is stored as 4,294,967,295.
  ticks = static_cast<uint32_t>(product > kMax ? kMax : product);
  return true;
}

std::string PrintableLetter(char c) {
  // Where char is signed, 0xE9 would be negative and print sign-extended; unsigned it gives
  // "\xe9".
  const unsigned char u = static_cast<unsigned char>(c);
  if (u > ' ' && u < 127) return std::string(1, c);
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", u);
  return text;
}

}  // namespace ct
