#pragma once
// Settings files: a commented text file per instrument whose 22 value
// characters in nine groups carry the record. Reading parses them; saving
// pours new values into the image of the file read last, so the file keeps
// its own comments and layout.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "DeviceSettings.h"

namespace ct {

constexpr size_t kSettingsFileSize = 694;   // templateBuffer, and every saved file
constexpr size_t kTokenTextSize = 31;       // 9 groups of 1,4,4,5,4,1,1,1,1 each with a NUL
constexpr size_t kValueCharacterCount = 22;

bool IsValueCharacter(uint8_t c);   // 'A'-'Z', 'a'-'z', '0'-'9'
bool IsSeparator(uint8_t c);        // space, tab, CR, '/', ':', ';'

// Parses the first `length` bytes of a settings-file image. Never writes past
// the 31 positions of the token text, whatever the bytes.
DeviceSettings ParseSettings(const uint8_t* data, size_t length);

// The 22 value characters "%c%04u%04u%05u%04u%c%c%c%c" of a record. A number
// that does not fit its group is written as the group's largest value
// (9999 or 99999), and a letter that is no value character as '0', so the
// groups never shift; returns false then.
bool FormatSettingsValues(const DeviceSettings& settings, char (&text)[kValueCharacterCount + 1]);

// Pours the 22 characters into the value characters of `image` outside
// comments, run by run; never reads past the 22 nor writes past `size`.
void PourSettingsValues(uint8_t* image, size_t size, const char* text);

// The 694-byte image of the settings file read last, shared by both files.
struct SettingsTemplate {
  uint8_t bytes[kSettingsFileSize] = {};
  bool loaded = false;  // a file has been read into it at least once
};

// Stateless file access.
class IOFile {
 public:
  virtual ~IOFile() = default;
  // Replaces `path` with `bytes` through a temporary file in the same folder
  // renamed over it, so a reader never sees half a file. Returns the bytes
  // written (0 on failure, which is logged).
  size_t WriteBuffer(const void* bytes, const std::string& path, size_t length);
  // Appends `bytes` to `path`, creating it when missing. Returns the bytes
  // written (0 on failure, which is logged).
  size_t AppendBuffer(const void* bytes, const std::string& path, size_t length);
};

// One program's settings-file state: the template image that saves pour
// their values into, and the paths whose read failure has been reported.
// Each program (and each test) owns its own, so nothing is shared by accident.
class SettingsFiles {
 public:
  // Reads up to 694 bytes of `path` into templateBuffer and parses them.
  // A file that cannot be opened gives the all-zero record and leaves the
  // template as it was; the failure is logged once when the file becomes
  // unreadable, and again only after it was readable in between.
  DeviceSettings ReadSettings(const std::string& path);

  // Writes `record` into the settings file `path`: the 22 characters poured
  // into templateBuffer and all 694 bytes written with IOFile::WriteBuffer.
  // Refused, with a logged message, while no settings file has been read.
  // True when written.
  bool SaveSettings(const DeviceSettings& record, const std::string& path);

  // A setting the user confirmed, saved into its own file: `path` is read
  // into templateBuffer first, so the file keeps its own comments and layout
  // (the template otherwise holds whichever file was read last), and its
  // command letter, which belongs to whoever drives the program through the
  // file: one written since the last poll is neither lost nor undone.
  // `record` takes that letter. True when written.
  bool SaveConfirmedSettings(DeviceSettings& record, const std::string& path);

  // Reads the records of the first `instruments` settings files into
  // `records`, for a count of plain readings (a plateau step, a series
  // point): "" or, for a file that asks for triggered readings, why not
  // ("... ; <what> counts plain readings only").
  std::string ReadPlainRecords(int instruments, DeviceSettings* records, const std::string& what);

  SettingsTemplate templateBuffer;

 private:
  // Paths that could not be read last time: the failure is reported once,
  // not every 500 ms while the poll keeps trying.
  std::set<std::string> unreadable_;
};

}  // namespace ct
