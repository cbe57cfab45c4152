#pragma once
// Small helpers shared by the unit tests: a scratch folder, a log capture
// and whole-file reads and writes. The scripted instrument is in
// ScriptedInstrument.h.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DeviceSettings.h"
#include "Log.h"

namespace ct::test {

// A fresh folder under the system's temporary folder, removed with its files.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Records every message logged while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::pair<LogLevel, std::string>> messages;
  // The texts of all messages, or of one level's, oldest first.
  std::vector<std::string> texts() const;
  std::vector<std::string> errors() const { return TextsOf(LogLevel::Error); }
  std::vector<std::string> warnings() const { return TextsOf(LogLevel::Warning); }

 private:
  std::vector<std::string> TextsOf(LogLevel level) const;
};

// A settings record with every field given; the defaults make a plain
// reading: S, 500 V, level 1740, 100 channels of width 1 in seconds,
// free-running, reserved bytes '0'.
inline DeviceSettings MakeRecord(char command = 'S', uint16_t highVoltage = 500, uint16_t level = 1740,
                                 uint16_t channelCount = 100, uint16_t channelWidth = 1, char unit = 's',
                                 char trigger = '0', char reserved1 = '0', char reserved2 = '0') {
  DeviceSettings s;
  s.commandLetter = command;
  s.highVoltage = highVoltage;
  s.discriminatorLevel = level;
  s.channelCount = channelCount;
  s.channelWidth = channelWidth;
  s.unitLetter = unit;
  s.triggerMode = trigger;
  s.reserved1 = reserved1;
  s.reserved2 = reserved2;
  return s;
}

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

#ifndef _WIN32
// A file-size limit (RLIMIT_FSIZE) for this process while it lives, with
// SIGXFSZ ignored, so that a write past it fails with EFBIG part-way.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }

 private:
  uint64_t oldSoft_ = 0;
  void (*oldHandler_)(int) = nullptr;
  bool set_ = false;
};

// A small tmpfs of `size` (mount's syntax, "24k") on a fresh folder while it
// lives, for writes that meet a full disk. Mounting needs root outside a
// container that forbids it: why() then says why there is none, for a skip.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const char* size);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  const std::string& folder() const { return folder_; }
  const std::string& why() const { return why_; }
  std::string File(const std::string& name) const { return folder_ + "/" + name; }
  // Makes it `size` large, keeping its files.
  bool Resize(const char* size);
  // Fills what is left of it with one file, "filler", until the disk is full.
  void Fill();

 private:
  std::string folder_;
  std::string why_;
};
#endif

}  // namespace ct::test
