// Saving a record into any 694-byte image: the 22 formatted characters are
// value characters, the pour stays inside the image and changes nothing but
// value characters outside comments (so the groups keep their places), and a
// record that fits, saved into a file of the nine groups, reads back whole.
//
// Input: 13 bytes of record (letter, four 16-bit numbers little-endian, four
// letters), then the image (cut or zero-filled to 694 bytes).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzCheck.h"
#include "SettingsFile.h"
#include "SettingsGroups.h"

namespace {

constexpr size_t kRecordBytes = 13;

ct::DeviceSettings RecordFrom(const uint8_t* d) {
  const auto word = [d](size_t k) { return static_cast<uint16_t>(d[k] | d[k + 1] << 8); };
  ct::DeviceSettings s;
  s.commandLetter = static_cast<char>(d[0]);
  s.highVoltage = word(1);
  s.discriminatorLevel = word(3);
  s.channelCount = word(5);
  s.channelWidth = word(7);
  s.unitLetter = static_cast<char>(d[9]);
  s.triggerMode = static_cast<char>(d[10]);
  s.reserved1 = static_cast<char>(d[11]);
  s.reserved2 = static_cast<char>(d[12]);
  return s;
}

unsigned Digits(const char* text, size_t n) {
  unsigned value = 0;
  for (size_t k = 0; k < n; ++k) value = value * 10 + static_cast<unsigned>(text[k] - '0');
  return value;
}

void CheckPour(const uint8_t* before, const uint8_t* after, const char* text) {
  const std::vector<size_t> offsets = fuzz::ValueOffsets(before, ct::kSettingsFileSize);
  FUZZ_CHECK(offsets == fuzz::ValueOffsets(after, ct::kSettingsFileSize));
  std::vector<bool> isValue(ct::kSettingsFileSize, false);
  for (size_t k = 0; k < offsets.size(); ++k) {
    isValue[offsets[k]] = true;
    const uint8_t want = k < ct::kValueCharacterCount ? static_cast<uint8_t>(text[k]) : before[offsets[k]];
    FUZZ_CHECK(after[offsets[k]] == want);
  }
  for (size_t i = 0; i < ct::kSettingsFileSize; ++i) {
    if (!isValue[i]) FUZZ_CHECK(after[i] == before[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kRecordBytes) return 0;
  const ct::DeviceSettings record = RecordFrom(data);

  // Exactly the template's size, so a write past it meets the sanitizer.
  std::unique_ptr<uint8_t[]> image(new uint8_t[ct::kSettingsFileSize]());
  const size_t imageBytes = std::min(size - kRecordBytes, ct::kSettingsFileSize);
  std::memcpy(image.get(), data + kRecordBytes, imageBytes);
  std::vector<uint8_t> before(image.get(), image.get() + ct::kSettingsFileSize);

  char text[ct::kValueCharacterCount + 1];
  std::memset(text, 'x', sizeof text);
  const bool exact = ct::FormatSettingsValues(record, text);
  FUZZ_CHECK(std::strlen(text) == ct::kValueCharacterCount);
  for (size_t k = 0; k < ct::kValueCharacterCount; ++k) FUZZ_CHECK(fuzz::IsValue(static_cast<uint8_t>(text[k])));
  if (exact) {
    FUZZ_CHECK(text[0] == record.commandLetter);
    FUZZ_CHECK(Digits(text + 1, 4) == record.highVoltage);
    FUZZ_CHECK(Digits(text + 5, 4) == record.discriminatorLevel);
    FUZZ_CHECK(Digits(text + 9, 5) == record.channelCount);
    FUZZ_CHECK(Digits(text + 14, 4) == record.channelWidth);
    FUZZ_CHECK(text[18] == record.unitLetter && text[19] == record.triggerMode);
    FUZZ_CHECK(text[20] == record.reserved1 && text[21] == record.reserved2);
  }

  // The pour reads the text through an exact 22-byte copy: no NUL to lean on.
  std::unique_ptr<char[]> exactText(new char[ct::kValueCharacterCount]);
  std::memcpy(exactText.get(), text, ct::kValueCharacterCount);
  ct::PourSettingsValues(image.get(), ct::kSettingsFileSize, exactText.get());
  CheckPour(before.data(), image.get(), text);

  const bool layout = fuzz::HasRecordLayout(fuzz::ValueGroups(before.data(), ct::kSettingsFileSize));
  if (exact && layout) FUZZ_CHECK(ct::ParseSettings(image.get(), ct::kSettingsFileSize) == record);

  // Read, save, read: the file's own record survives a save when it fits.
  const ct::DeviceSettings read = ct::ParseSettings(before.data(), ct::kSettingsFileSize);
  char again[ct::kValueCharacterCount + 1];
  if (ct::FormatSettingsValues(read, again) && layout) {
    std::vector<uint8_t> saved = before;
    ct::PourSettingsValues(saved.data(), saved.size(), again);
    FUZZ_CHECK(ct::ParseSettings(saved.data(), saved.size()) == read);
  }
  return 0;
}
