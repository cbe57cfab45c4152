/*
 * Checks the byte layout of command and reply reports by building them, comparing raw bytes and
 * decoding them again. Tick replies come either from PatternReply, whose values reveal the offsets
 * read, or from EncodeTicksReply, which closes the round trip.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"
#include "CommandReports.h"

namespace ct {
namespace {

DeviceSettings SampleRecord() { return test::MakeRecord('S', 0x1234, 1740, 100, 0xABCD, 's', '0', 'x', 'y'); }

TEST(CommandReports, SettingsBlockBytes) {
  CommandReport report;
  // Filling with a byte that is not expected anywhere shows that the builder writes the whole
  // report, zeros included.
  report.fill(0xEE);
  BuildSettingsCommand(report, 'R', SampleRecord());
  // Words go low byte first: 1740 is 0x06CC, so it appears as 0xCC, 0x06.
  const CommandReport expected = {0x00, 'R', 'S', 0x00, 0x34, 0x12, 0xCC, 0x06, 100, 0,
                                  0xCD, 0xAB, 's', '0', 'x', 'y', 0x00};
  EXPECT_EQ(report, expected);
  EXPECT_EQ(ParseSettingsBlock(report), SampleRecord());
}

TEST(CommandReports, GetCommandIsFilledWithFF) {
  CommandReport report{};
  BuildGetCommand(report);
  EXPECT_EQ(report[0], 0);
  EXPECT_EQ(report[1], 'G');
  for (size_t i = 2; i < kCommandReportSize; ++i) EXPECT_EQ(report[i], 0xFF) << i;
}

TEST(CommandReports, EchoIsByteOne) {
  ReplyReport reply{};
  reply[1] = 'H';
  EXPECT_TRUE(HasEcho(reply, 'H'));
  EXPECT_FALSE(HasEcho(reply, 'G'));
}

// A reply whose every byte pair k, k+1 decodes to k, so the values show which bytes were read.
ReplyReport PatternReply(uint16_t length) {
  ReplyReport reply{};
  for (size_t k = 4; k + 1 < kReplyReportSize; k += 2) {
    reply[k] = static_cast<uint8_t>(k & 0xFF);
    reply[k + 1] = static_cast<uint8_t>(k >> 8);
  }
  reply[960] = 0x77;  // the last byte: must never be read
  reply[1] = 'G';
  reply[2] = static_cast<uint8_t>(length & 0xFF);
  reply[3] = static_cast<uint8_t>(length >> 8);
  return reply;
}

TEST(CommandReports, DecodeTicksByLength) {
  // The length includes the four header bytes, and an odd remainder still yields a value: 7 leaves
  // 3 bytes and gives 2. From 959 on the count stays at 478, whatever length is claimed.
  const struct {
    uint16_t length;
    size_t count;
  } cases[] = {
      {0, 0}, {3, 0}, {4, 0}, {5, 1}, {6, 1}, {7, 2}, {8, 2},
      {959, 478}, {960, 478}, {961, 478}, {1000, 478}, {0xFFFF, 478},
  };
  for (const auto& c : cases) {
    const ReplyReport reply = PatternReply(c.length);
    // The spare elements hold a marker, so a write just past the count shows up even at the 478
    // limit.
    std::vector<uint16_t> values(kMaxTicksPerReply + 8, 0xDEAD);
    ASSERT_EQ(DecodeTicks(reply, values.data()), c.count) << "length " << c.length;
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(values[i], 4 + 2 * i) << "length " << c.length;
    EXPECT_EQ(values[c.count], 0xDEAD) << "wrote past the values, length " << c.length;
  }
}

TEST(CommandReports, EncodedReplyDecodesBack) {
  // Five more than fit, so the last case must be cut to kMaxTicksPerReply, in the length field
  // too.
  std::vector<uint16_t> in(kMaxTicksPerReply + 5);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint16_t>(0xFFFF - i);
  for (size_t count : {size_t{0}, size_t{1}, kMaxTicksPerReply, in.size()}) {
    ReplyReport reply{};
    EncodeTicksReply(reply, in.data(), count);
    EXPECT_TRUE(HasEcho(reply, 'G'));
    uint16_t out[kMaxTicksPerReply];
    const size_t kept = std::min(count, kMaxTicksPerReply);
    ASSERT_EQ(DecodeTicks(reply, out), kept);
    EXPECT_EQ(reply[2] | (reply[3] << 8), 4 + 2 * kept);
    for (size_t i = 0; i < kept; ++i) EXPECT_EQ(out[i], in[i]);
  }
}

}  // namespace
}  // namespace ct
