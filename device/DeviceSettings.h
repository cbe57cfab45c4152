#pragma once
// The settings record of one counter-timer and the rule that turns its
// channel width into instrument ticks of 0.2 ms.
#include <cstdint>
#include <string>

namespace ct {

constexpr int kMaxDevices = 2;
constexpr uint32_t kTicksPerSecond = 5000;

struct DeviceSettings {
  char commandLetter = 0;        // 'R' start, 'S' stop, 'H' send settings; anything else: no command
  uint16_t highVoltage = 0;      // volts
  uint16_t discriminatorLevel = 0;
  uint16_t channelCount = 0;     // 0: continuous readings
  uint16_t channelWidth = 0;     // in the unit below; tenths of a millisecond for 'm'
  char unitLetter = 0;           // 'H', 'M', 's', 'm'
  char triggerMode = 0;          // '0': plain readings
  char reserved1 = 0;
  char reserved2 = 0;
};

bool operator==(const DeviceSettings& a, const DeviceSettings& b);
inline bool operator!=(const DeviceSettings& a, const DeviceSettings& b) { return !(a == b); }

// The six discriminator levels "  1 mV" .. "  6 mV" (the sixth is 5000, not 5220).
constexpr uint16_t kDiscriminatorLevels[6] = {870, 1740, 2610, 3480, 4350, 5000};

// True for 'H', 'M', 's' and 'm' (case-sensitive).
bool IsKnownUnit(char unitLetter);

// Ticks per channel for a width in the given unit: H x 18,000,000, M x 300,000,
// s x 5,000, m x 0.5 (fraction cut off). A product that would overflow 32 bits
// saturates at 4,294,967,295. Returns false and leaves `ticks` unchanged when
// the unit letter is none of the four.
bool DeriveChannelTicks(const DeviceSettings& settings, uint32_t& ticks);

// A settings letter for a one-line record: itself when it is a printable
// ASCII character other than space, else "\xNN".
std::string PrintableLetter(char c);

}  // namespace ct
