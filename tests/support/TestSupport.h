#pragma once
// Small helpers shared by the unit tests: a scratch folder, a log capture
// and whole-file reads and writes. The scripted instrument is in
// ScriptedInstrument.h.
#include <string>
#include <utility>
#include <vector>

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

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace ct::test
