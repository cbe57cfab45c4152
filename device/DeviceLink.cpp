/*
 * Finds counter-timers through the HID backend and runs exchanges of one command and one reply
 * with them. FindDevices fills the device table from index 0 without gaps, so ExchangeReport,
 * EchoIs and DecodeReplyTicks can check a slot against deviceCount. For each command the order is
 * BuildCommand, then ExchangeReport, then EchoIs or DecodeReplyTicks, which hand over through the
 * slot's command and reply buffers.
 */
#include "DeviceLink.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace ct {

namespace {

bool IsCounterTimer(const HidDeviceInfo& info) {
  // The length test comes first so that the loop stays inside the string; text after the prefix is
  // ignored.
  if (!info.productKnown || info.product.size() < kProductPrefixLength) return false;
  for (size_t i = 0; i < kProductPrefixLength; ++i) {
    if (info.product[i] != static_cast<char16_t>(kProductString[i])) return false;
  }
  return true;
}

// Stale input is drained a report at a time; a device that keeps sending
// cannot hold the exchange here for ever.
constexpr int kMaxStaleReports = 64;

}  // namespace

DeviceLink::DeviceLink(std::unique_ptr<HidBackend> backend) : backend_(std::move(backend)) {}

DeviceLink::~DeviceLink() {
  if (!released_) ReleaseDevices();
}

uint8_t DeviceLink::FindDevices() {
  // Old handles are closed before anything is opened, so an instrument held since the last
  // discovery is not opened a second time.
  for (auto& handle : table.handles) handle.reset();
  table.keptInfo = {};
  table.deviceCount = 0;
  table.infoSet.clear();
  table.infoSetHeld = false;
  lastOpenErrors.clear();
  released_ = false;

  std::vector<HidDeviceInfo> infos = backend_->Enumerate();
  std::vector<std::string> kept;
  for (const HidDeviceInfo& info : infos) {
    if (table.deviceCount == kMaxDevices) break;  // further counter-timers are never opened
    if (!IsCounterTimer(info)) continue;
    // A path listed twice must not fill both slots with one instrument. Only opened paths are in
    // `kept`, so a repeated entry is tried again after a failed open.
    if (std::find(kept.begin(), kept.end(), info.path) != kept.end()) continue;
    std::string error;
    std::unique_ptr<HidDevice> device = backend_->Open(info.path, error);
    if (!device) {
      lastOpenErrors.push_back(info.path + ": " + error);
      continue;
    }
    kept.push_back(info.path);
    table.keptInfo[table.deviceCount] = info;
    table.handles[table.deviceCount++] = std::move(device);
  }
  if (table.deviceCount > 0) {
    // Moved only after the loop, which still reads the entries; keptInfo holds its own copies.
    table.infoSet = std::move(infos);
    table.infoSetHeld = true;
  }
  return table.deviceCount;
}

bool DeviceLink::DeriveChannelTicks(int slot) {
  return ct::DeriveChannelTicks(settings[slot], channelTicks[slot]);
}

void DeviceLink::BuildCommand(int slot, char letter, bool highVoltageOff) {
  CommandReport& report = table.commandBuffers[slot];
  if (letter == kGetCountsCommand) {
    BuildGetCommand(report);
    return;
  }
  DeviceSettings sent = settings[slot];
  // Changed on the copy, so the record keeps its voltage for later commands.
  if (highVoltageOff) sent.highVoltage = 0;
  BuildSettingsCommand(report, letter, sent);
}

void DeviceLink::ExchangeReport(int slot) {
  if (slot < 0 || slot >= kMaxDevices) return;
  ReplyReport& reply = table.replyBuffers[slot];
  // Cleared before the device check and the write, so no early return leaves the previous
  // command's echo to be taken for success.
  reply[kReportIdOffset] = 0;
  reply[kLetterOffset] = 0;
  HidDevice* device = slot < table.deviceCount ? table.handles[slot].get() : nullptr;
  if (device == nullptr) return;
  struct AddTime {  // on every way out
    int64_t& total;
    std::chrono::steady_clock::time_point start;
    ~AddTime() {
      total += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                   .count();
    }
  } addTime{exchangeMicros_, std::chrono::steady_clock::now()};

  // A reply that arrived after an earlier exchange gave up would otherwise
  // be read as the answer to this command.
  uint8_t stale[kReplyReportSize - 1];
  // With timeout 0 a Read takes only what already waits; an empty queue (0) or a failure (-1) ends
  // the loop.
  for (int i = 0; i < kMaxStaleReports && device->Read(stale, sizeof stale, 0) > 0; ++i) {
  }

  const CommandReport& command = table.commandBuffers[slot];
  if (!device->Write(command.data(), command.size())) return;
  // Read delivers no report identifier, so its data goes in from byte 1 to match the reply
  // offsets.
  const int n = device->Read(reply.data() + 1, kReplyReportSize - 1, kExchangeTimeoutMs);
  if (n <= 0) {
    // Cleared again, since Read does not promise to leave the buffer untouched when it fails.
    reply[kLetterOffset] = 0;  // timed out or failed: no echo
    return;
  }
  // A short report must not leave parts of an older reply behind it.
  if (static_cast<size_t>(n) < kReplyReportSize - 1) {
    // With n = 3, bytes 1..3 are new and bytes 4..960 become 0.
    std::memset(reply.data() + 1 + n, 0, kReplyReportSize - 1 - static_cast<size_t>(n));
  }
  reply[kReportIdOffset] = 0;
}

bool DeviceLink::EchoIs(int slot, char letter) const {
  // A slot without a device has no reply, whatever an earlier discovery left in its buffer.
  if (slot < 0 || slot >= table.deviceCount) return false;
  return HasEcho(table.replyBuffers[slot], letter);
}

size_t DeviceLink::DecodeReplyTicks(int slot, uint16_t* values) const {
  if (slot < 0 || slot >= table.deviceCount) return 0;
  return DecodeTicks(table.replyBuffers[slot], values);
}

SettingsOutcomes DeviceLink::SendSettings() { return SendSettingsCommand(false); }

SettingsOutcomes DeviceLink::SendExitSettings() { return SendSettingsCommand(true); }

// A missing echo does not end the loop, so the next instrument still gets its settings. Each
// silent one costs up to kExchangeTimeoutMs, so with two the reply waits alone can block the
// caller for a second.
SettingsOutcomes DeviceLink::SendSettingsCommand(bool highVoltageOff) {
  SettingsOutcomes outcomes;
  for (int slot = 0; slot < table.deviceCount; ++slot) {
    SettingsOutcome& outcome = outcomes.of[slot];
    outcome.unitKnown = DeriveChannelTicks(slot);
    BuildCommand(slot, kSettingsCommand, highVoltageOff);
    ExchangeReport(slot);
    outcome.echoed = EchoIs(slot, kSettingsCommand);
    outcomes.count = slot + 1;
  }
  return outcomes;
}

void DeviceLink::ReleaseDevices() {
  table.infoSet.clear();
  table.infoSetHeld = false;
  // Handles are closed before the backend is told; released_ keeps a repeated call from telling it
  // again until FindDevices resets it.
  for (auto& handle : table.handles) handle.reset();
  table.keptInfo = {};
  table.deviceCount = 0;
  if (!released_) {
    released_ = true;
    backend_->OnDevicesReleased();
  }
}

}  // namespace ct
