#pragma once
// Small helpers shared by the device tests: a scratch folder and a log recorder.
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
class LogRecorder {
 public:
  LogRecorder();
  ~LogRecorder();
  std::vector<std::pair<LogLevel, std::string>> messages;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace ct::test
