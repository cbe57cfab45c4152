#pragma once
// The device table of up to two counter-timers, their settings records, and
// discovery, exchange and settings commands. One object per program.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommandReports.h"
#include "DeviceSettings.h"
#include "HidTransport.h"

namespace ct {

struct DeviceTable {
  std::vector<HidDeviceInfo> infoSet;   // the enumeration of the last discovery
  bool infoSetHeld = false;
  std::array<std::unique_ptr<HidDevice>, kMaxDevices> handles;
  uint8_t deviceCount = 0;              // 0..2; handles[i] is open exactly for i < deviceCount
  std::array<HidDeviceInfo, kMaxDevices> keptInfo;  // the enumeration entry of handles[i]
  std::array<CommandReport, kMaxDevices> commandBuffers{};
  std::array<ReplyReport, kMaxDevices> replyBuffers{};
};

constexpr int kExchangeTimeoutMs = 500;

// What an H command did on one instrument.
struct SettingsOutcome {
  bool unitKnown = true;   // false: the unit letter is none of the four, ticks kept, sent anyway
  bool echoed = false;     // the instrument echoed H
};
// One outcome per kept instrument, first instrument first.
struct SettingsOutcomes {
  int count = 0;
  SettingsOutcome of[kMaxDevices];
};

class DeviceLink {
 public:
  explicit DeviceLink(std::unique_ptr<HidBackend> backend);
  ~DeviceLink();  // releases the devices if ReleaseDevices has not run
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  DeviceSettings settings[kMaxDevices];
  uint32_t channelTicks[kMaxDevices] = {0, 0};
  DeviceTable table;

  uint8_t deviceCount() const { return table.deviceCount; }

  // Closes the handles of a previous discovery, enumerates, and keeps the
  // first two devices whose product string starts with the 23 characters of
  // "VORN: QTX Counter Timer". Returns the count, also stored in deviceCount.
  // A device that cannot be opened is skipped; its reason is remembered in
  // lastOpenErrors (for ct_probe's advice on access rights).
  uint8_t FindDevices();
  std::vector<std::string> lastOpenErrors;

  // Recomputes channelTicks[slot] from settings[slot]; false (ticks kept) when the
  // unit letter is none of the four.
  bool DeriveChannelTicks(int slot);

  // Fills commandBuffers[slot]: H, R or S with settings[slot] (high voltage 0 when
  // `highVoltageOff`), or G.
  void BuildCommand(int slot, char letter, bool highVoltageOff = false);

  // One command out, one reply in: clears the reply's bytes 0 and 1, drops
  // input that is already waiting (a late reply to an earlier command),
  // writes the 17 bytes and, only if that worked, reads the reply into bytes
  // 1..960 waiting at most kExchangeTimeoutMs. A failed write or read leaves
  // no echo.
  void ExchangeReport(int slot);

  // False for a slot without a device.
  bool EchoIs(int slot, char letter) const;
  // Tick values of the last reply of device `slot` (see DecodeTicks); none for a slot without a device.
  size_t DecodeReplyTicks(int slot, uint16_t* values) const;

  // H with each kept device's record, first device first, its ticks derived
  // first; returns what each exchange did.
  SettingsOutcomes SendSettings();
  // As SendSettings with high voltage 0 in the reports; records untouched.
  SettingsOutcomes SendExitSettings();

  // Forgets the enumeration and closes every kept handle; tells the backend.
  void ReleaseDevices();

  HidBackend& backend() { return *backend_; }

  // Microseconds spent in exchanges with a device since the link was made,
  // so that a reading tick's own time can be told apart from the waiting.
  const int64_t& exchangeMicros() const { return exchangeMicros_; }

 private:
  SettingsOutcomes SendSettingsCommand(bool highVoltageOff);
  std::unique_ptr<HidBackend> backend_;
  bool released_ = false;
  int64_t exchangeMicros_ = 0;
};

}  // namespace ct
