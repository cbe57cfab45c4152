/*
 * Converts settings records and tick values to and from the fixed byte arrays exchanged with an
 * instrument, without state or I/O. The Build functions and EncodeTicksReply fill a report in
 * place; ParseSettingsBlock, HasEcho and DecodeTicks read one back. Both directions put 16-bit
 * values through Put16 and Get16, so the byte order is the same whatever the host's.
 */
#include "CommandReports.h"

#include <algorithm>

namespace ct {

namespace {

// Low byte first: 870 is 0x0366 and goes out as 0x66, 0x03.
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t Get16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace

// Two letters travel: `letter` at byte 1 is the command itself, while byte 2 carries the record's
// own commandLetter, which may differ.
void BuildSettingsCommand(CommandReport& report, char letter, const DeviceSettings& settings) {
  report[kReportIdOffset] = 0;
  report[kLetterOffset] = static_cast<uint8_t>(letter);
  report[kBlockCommandLetter] = static_cast<uint8_t>(settings.commandLetter);
  report[kBlockUnused1] = 0;
  Put16(&report[kBlockHighVoltage], settings.highVoltage);
  Put16(&report[kBlockDiscriminatorLevel], settings.discriminatorLevel);
  Put16(&report[kBlockChannelCount], settings.channelCount);
  Put16(&report[kBlockChannelWidth], settings.channelWidth);
  report[kBlockUnitLetter] = static_cast<uint8_t>(settings.unitLetter);
  report[kBlockTriggerMode] = static_cast<uint8_t>(settings.triggerMode);
  report[kBlockReserved1] = static_cast<uint8_t>(settings.reserved1);
  report[kBlockReserved2] = static_cast<uint8_t>(settings.reserved2);
  report[kBlockUnused2] = 0;
}

void BuildGetCommand(CommandReport& report) {
  report[kReportIdOffset] = 0;
  report[kLetterOffset] = static_cast<uint8_t>(kGetCountsCommand);
  // The caller's buffer may still hold an earlier settings block, so the whole payload is
  // overwritten.
  std::fill(report.begin() + kPayloadOffset, report.end(), 0xFF);
}

DeviceSettings ParseSettingsBlock(const CommandReport& report) {
  DeviceSettings s;
  s.commandLetter = static_cast<char>(report[kBlockCommandLetter]);
  s.highVoltage = Get16(&report[kBlockHighVoltage]);
  s.discriminatorLevel = Get16(&report[kBlockDiscriminatorLevel]);
  s.channelCount = Get16(&report[kBlockChannelCount]);
  s.channelWidth = Get16(&report[kBlockChannelWidth]);
  s.unitLetter = static_cast<char>(report[kBlockUnitLetter]);
  s.triggerMode = static_cast<char>(report[kBlockTriggerMode]);
  s.reserved1 = static_cast<char>(report[kBlockReserved1]);
  s.reserved2 = static_cast<char>(report[kBlockReserved2]);
  return s;
}

bool HasEcho(const ReplyReport& reply, char letter) {
  return reply[kLetterOffset] == static_cast<uint8_t>(letter);
}

size_t DecodeTicks(const ReplyReport& reply, uint16_t* values) {
  size_t length = Get16(&reply[kLengthOffset]);
  // The length counts from byte 0, header included: 10 gives three values, from offsets 4, 6 and
  // 8.
  if (length <= kTicksOffset) return 0;
  length = std::min(length, kMaxReplyLength);
  size_t count = 0;
  // A value at every even offset below `length`; with `length` at most 960 the
  // last byte read is 959.
  for (size_t k = kTicksOffset; k < length; k += 2) values[count++] = Get16(&reply[k]);
  return count;
}

void EncodeTicksReply(ReplyReport& reply, const uint16_t* values, size_t count) {
  // Clamped before the length is computed: 478 values give 4 + 956 = 960. Bytes after the last
  // value keep their old content.
  count = std::min(count, kMaxTicksPerReply);
  reply[kReportIdOffset] = 0;
  reply[kLetterOffset] = static_cast<uint8_t>(kGetCountsCommand);
  Put16(&reply[kLengthOffset], static_cast<uint16_t>(kTicksOffset + 2 * count));
  for (size_t i = 0; i < count; ++i) Put16(&reply[kTicksOffset + 2 * i], values[i]);
}

}  // namespace ct
