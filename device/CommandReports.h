#pragma once
// Bytes on the wire: the 17-byte command report and the 961-byte reply
// report, built and decoded as pure functions over byte arrays.
#include <array>
#include <cstddef>
#include <cstdint>

#include "DeviceSettings.h"

namespace ct {

// The product string an instrument reports; discovery compares its first
// kProductPrefixLength characters.
constexpr char kProductString[] = "VORN: QTX Counter Timer";
constexpr size_t kProductPrefixLength = 23;

constexpr size_t kCommandReportSize = 17;   // byte 0 report id, byte 1 letter, 2..16 payload
constexpr size_t kReplyReportSize = 961;    // byte 0 report id, byte 1 echo, 2..3 length, 4.. ticks
constexpr size_t kReportIdOffset = 0;
constexpr size_t kLetterOffset = 1;         // command letter, and its echo in the reply
constexpr size_t kPayloadOffset = 2;
constexpr size_t kPayloadSize = 15;

// Settings block offsets inside a command report (multi-byte values little-endian).
constexpr size_t kBlockCommandLetter = 2;
constexpr size_t kBlockUnused1 = 3;         // no data, sent as 0
constexpr size_t kBlockHighVoltage = 4;
constexpr size_t kBlockDiscriminatorLevel = 6;
constexpr size_t kBlockChannelCount = 8;
constexpr size_t kBlockChannelWidth = 10;
constexpr size_t kBlockUnitLetter = 12;
constexpr size_t kBlockTriggerMode = 13;
constexpr size_t kBlockReserved1 = 14;
constexpr size_t kBlockReserved2 = 15;
constexpr size_t kBlockUnused2 = 16;        // no data, sent as 0

// G reply layout.
constexpr size_t kLengthOffset = 2;
constexpr size_t kTicksOffset = 4;
constexpr size_t kMaxReplyLength = 960;     // a larger length is taken as 960
constexpr size_t kMaxTicksPerReply = 478;   // (960 - 4) / 2

constexpr uint16_t kTriggerMarker = 0xFFFF;         // opens a triggered reading
constexpr uint16_t kTriggerRemovedMarker = 0xFFFE;  // closes it

constexpr char kSettingsCommand = 'H';
constexpr char kRunCommand = 'R';
constexpr char kStopCommand = 'S';
constexpr char kGetCountsCommand = 'G';

using CommandReport = std::array<uint8_t, kCommandReportSize>;
using ReplyReport = std::array<uint8_t, kReplyReportSize>;

// H, R or S with the settings block of `settings`; bytes 3 and 16 are 0.
void BuildSettingsCommand(CommandReport& report, char letter, const DeviceSettings& settings);
// G with fifteen 0xFF bytes.
void BuildGetCommand(CommandReport& report);

// Bytes 2..16 of a settings-carrying command read back as a record (the simulator's view).
DeviceSettings ParseSettingsBlock(const CommandReport& report);

// True when byte 1 of the reply is `letter`.
bool HasEcho(const ReplyReport& reply, char letter);

// The tick values of a G reply, oldest first, into `values` (room for
// kMaxTicksPerReply); returns their number. Length 4 or less: none. A length
// above 960 is taken as 960, so no byte past 959 is read.
size_t DecodeTicks(const ReplyReport& reply, uint16_t* values);

// Fills a G reply (echo 'G', length, values) from at most kMaxTicksPerReply values.
void EncodeTicksReply(ReplyReport& reply, const uint16_t* values, size_t count);

}  // namespace ct
