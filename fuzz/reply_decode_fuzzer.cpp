// The G-reply decoder on any 961 bytes: at most 478 values, one at every even
// offset below the (capped) length, each from its two bytes, none past byte 959; and a reply
// encoded from them decodes to the same values.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "CommandReports.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ct::ReplyReport reply{};
  std::memcpy(reply.data(), data, std::min(size, reply.size()));

  // Room for exactly 478 values: a 479th meets the sanitizer.
  std::unique_ptr<uint16_t[]> values(new uint16_t[ct::kMaxTicksPerReply]);
  const size_t count = ct::DecodeTicks(reply, values.get());

  const size_t length = std::min<size_t>(reply[2] | reply[3] << 8, ct::kMaxReplyLength);
  const size_t expected = length > ct::kTicksOffset ? (length - ct::kTicksOffset + 1) / 2 : 0;
  FUZZ_CHECK(count == expected);
  FUZZ_CHECK(count <= ct::kMaxTicksPerReply);
  for (size_t i = 0; i < count; ++i) {
    const size_t k = ct::kTicksOffset + 2 * i;
    FUZZ_CHECK(k + 1 < ct::kMaxReplyLength);
    FUZZ_CHECK(values[i] == (reply[k] | reply[k + 1] << 8));
  }

  ct::ReplyReport encoded{};
  ct::EncodeTicksReply(encoded, values.get(), count);
  FUZZ_CHECK(ct::HasEcho(encoded, ct::kGetCountsCommand));
  std::unique_ptr<uint16_t[]> again(new uint16_t[ct::kMaxTicksPerReply]);
  FUZZ_CHECK(ct::DecodeTicks(encoded, again.get()) == count);
  FUZZ_CHECK(std::equal(values.get(), values.get() + count, again.get()));
  return 0;
}
