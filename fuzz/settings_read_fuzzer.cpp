// The settings-file reader on any bytes: it stays inside the input and its
// 31-position token text, gives only value characters or NUL as letters,
// and reads a file laid out as the nine groups as exactly those groups.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "SettingsFile.h"
#include "SettingsGroups.h"

namespace {

// Leading digits, 0 without any, kept to 16 bits.
uint16_t GroupNumber(const uint8_t* data, const std::vector<size_t>& group) {
  uint32_t value = 0;
  for (size_t offset : group) {
    const uint8_t c = data[offset];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return static_cast<uint16_t>(value);
}

bool LetterOrNul(char c) { return c == '\0' || fuzz::IsValue(static_cast<uint8_t>(c)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy: a read past the end meets the sanitizer.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  const ct::DeviceSettings s = ct::ParseSettings(bytes.get(), size);

  FUZZ_CHECK(LetterOrNul(s.commandLetter));
  FUZZ_CHECK(LetterOrNul(s.unitLetter));
  FUZZ_CHECK(LetterOrNul(s.triggerMode));
  FUZZ_CHECK(LetterOrNul(s.reserved1));
  FUZZ_CHECK(LetterOrNul(s.reserved2));

  const auto groups = fuzz::ValueGroups(bytes.get(), size);
  if (fuzz::HasRecordLayout(groups)) {
    const uint8_t* b = bytes.get();
    FUZZ_CHECK(s.commandLetter == static_cast<char>(b[groups[0][0]]));
    FUZZ_CHECK(s.highVoltage == GroupNumber(b, groups[1]));
    FUZZ_CHECK(s.discriminatorLevel == GroupNumber(b, groups[2]));
    FUZZ_CHECK(s.channelCount == GroupNumber(b, groups[3]));
    FUZZ_CHECK(s.channelWidth == GroupNumber(b, groups[4]));
    FUZZ_CHECK(s.unitLetter == static_cast<char>(b[groups[5][0]]));
    FUZZ_CHECK(s.triggerMode == static_cast<char>(b[groups[6][0]]));
    FUZZ_CHECK(s.reserved1 == static_cast<char>(b[groups[7][0]]));
    FUZZ_CHECK(s.reserved2 == static_cast<char>(b[groups[8][0]]));
  } else if (groups.empty()) {
    FUZZ_CHECK(s == ct::DeviceSettings{});
  }
  return 0;
}
