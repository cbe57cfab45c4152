#include "SettingsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DataFolder.h"
#include "Environment.h"
#include "FileSystem.h"
#include "Log.h"
#include "WholeFile.h"

namespace ct {

bool IsValueCharacter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsSeparator(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '/' || c == ':' || c == ';';
}

namespace {

// Start of each group in the token text (each group is followed by one NUL).
constexpr size_t kPosCommandLetter = 0;
constexpr size_t kPosHighVoltage = 2;
constexpr size_t kPosDiscriminatorLevel = 7;
constexpr size_t kPosChannelCount = 12;
constexpr size_t kPosChannelWidth = 18;
constexpr size_t kPosUnitLetter = 23;
constexpr size_t kPosTriggerMode = 25;
constexpr size_t kPosReserved1 = 27;
constexpr size_t kPosReserved2 = 29;

// Leading digits up to the first non-digit, 0 without any, kept to 16 bits as
// a plain integer conversion stored in a 16-bit field would keep them. Stops
// at the end of the token text, which always ends in a NUL.
uint16_t ReadNumber(const char* text) {
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint32_t>(*text - '0');
  return static_cast<uint16_t>(value);
}

// A letter field goes to the file as itself when it is a value character.
// Anything else would drop out of the groups on the next read and shift every
// group after it, so it is written as '0'.
char FileLetter(char c, bool& exact) {
  if (IsValueCharacter(static_cast<uint8_t>(c))) return c;
  exact = false;
  return '0';
}

unsigned Fit(uint16_t value, unsigned largest, bool& exact) {
  if (value <= largest) return value;
  exact = false;
  return largest;
}

}  // namespace

DeviceSettings ParseSettings(const uint8_t* data, size_t length) {
  // One position more than the 31 so the numbers always meet a NUL.
  char token[kTokenTextSize + 1] = {};
  size_t p = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = data[i];
    if (IsValueCharacter(c)) {
      if (p < kTokenTextSize) token[p++] = static_cast<char>(c);
      continue;
    }
    if (IsSeparator(c)) {
      if (p > 0 && token[p - 1] != '\0' && p < kTokenTextSize) token[p++] = '\0';
      if (c == ';') {
        while (i < length && data[i] != '\n') ++i;
      }
    }
    // Every other character is skipped.
  }
  DeviceSettings s;
  s.commandLetter = token[kPosCommandLetter];
  s.highVoltage = ReadNumber(&token[kPosHighVoltage]);
  s.discriminatorLevel = ReadNumber(&token[kPosDiscriminatorLevel]);
  s.channelCount = ReadNumber(&token[kPosChannelCount]);
  s.channelWidth = ReadNumber(&token[kPosChannelWidth]);
  s.unitLetter = token[kPosUnitLetter];
  s.triggerMode = token[kPosTriggerMode];
  s.reserved1 = token[kPosReserved1];
  s.reserved2 = token[kPosReserved2];
  return s;
}

bool FormatSettingsValues(const DeviceSettings& s, char (&text)[kValueCharacterCount + 1]) {
  bool exact = true;
  const char command = FileLetter(s.commandLetter, exact);
  const unsigned highVoltage = Fit(s.highVoltage, 9999, exact);
  const unsigned level = Fit(s.discriminatorLevel, 9999, exact);
  const unsigned count = Fit(s.channelCount, 99999, exact);
  const unsigned width = Fit(s.channelWidth, 9999, exact);
  const char unit = FileLetter(s.unitLetter, exact);
  const char trigger = FileLetter(s.triggerMode, exact);
  const char reserved1 = FileLetter(s.reserved1, exact);
  const char reserved2 = FileLetter(s.reserved2, exact);
  std::snprintf(text, sizeof text, "%c%04u%04u%05u%04u%c%c%c%c", command, highVoltage, level,
                count, width, unit, trigger, reserved1, reserved2);
  return exact;
}

void PourSettingsValues(uint8_t* image, size_t size, const char* text) {
  size_t j = 0;
  size_t i = 0;
  while (i < size && j < kValueCharacterCount) {
    if (image[i] == ';') {
      while (i < size && image[i] != '\n') ++i;  // the comment stays as it is
      continue;
    }
    if (IsValueCharacter(image[i])) {
      image[i++] = static_cast<uint8_t>(text[j++]);
      continue;
    }
    ++i;
  }
}

DeviceSettings SettingsFiles::ReadSettings(const std::string& path) {
  SettingsTemplate& t = templateBuffer;
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) {
    const int error = errno;
    if (unreadable_.insert(path).second) LogError(CantOpenMessage(path, error));
    return DeviceSettings{};
  }
  const size_t n = std::fread(t.bytes, 1, kSettingsFileSize, file);
  const int readError = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (readError != 0) {
    // Opened but not readable, a folder for instance: as good as missing.
    if (unreadable_.insert(path).second) LogError(CantOpenMessage(path, readError));
    return DeviceSettings{};
  }
  unreadable_.erase(path);
  if (n > 0) t.loaded = true;
  return ParseSettings(t.bytes, n);
}

size_t IOFile::WriteBuffer(const void* bytes, const std::string& path, size_t length) {
  return SaveWholeFile(path, bytes, length) ? length : 0;
}

size_t IOFile::AppendBuffer(const void* bytes, const std::string& path, size_t length) {
  std::FILE* file = OpenFile(path, "ab");
  if (file == nullptr) {
    LogError(CantOpenMessage(path, errno));
    return 0;
  }
  size_t written = std::fwrite(bytes, 1, length, file);
  int error = (written == length) ? 0 : errno;
  if (std::fclose(file) != 0 && error == 0) {
    error = errno;
    written = 0;
  }
  if (error != 0) LogError(CantMessage("write", path, std::strerror(error)));
  return written;
}

bool SettingsFiles::SaveSettings(const DeviceSettings& record, const std::string& path) {
  SettingsTemplate& t = templateBuffer;
  if (!t.loaded) {
    LogError("settings not saved to '" + path +
             "': no settings file has been read to take its layout from");
    return false;
  }
  char text[kValueCharacterCount + 1];
  if (!FormatSettingsValues(record, text)) {
    LogWarning("a setting does not fit its place in '" + path + "' and was saved as " + text);
  }
  PourSettingsValues(t.bytes, kSettingsFileSize, text);
  IOFile file;
  return file.WriteBuffer(t.bytes, path, kSettingsFileSize) == kSettingsFileSize;
}

bool SettingsFiles::SaveConfirmedSettings(DeviceSettings& record, const std::string& path) {
  const char letter = ReadSettings(path).commandLetter;
  if (letter != '\0') record.commandLetter = letter;  // NUL: unreadable, keep the record's
  return SaveSettings(record, path);
}

std::string SettingsFiles::ReadPlainRecords(int instruments, DeviceSettings* records, const std::string& what) {
  for (int slot = 0; slot < instruments; ++slot) {
    records[slot] = ReadSettings(SettingsFilePath(slot));
    if (records[slot].triggerMode != '0') {
      return SettingsFilePath(slot) + " asks for triggered readings (trigger mode " +
             PrintableLetter(records[slot].triggerMode) + "); " + what + " counts plain readings only";
    }
  }
  return "";
}

}  // namespace ct
