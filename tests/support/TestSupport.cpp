#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "PortableTest.h"

namespace ct::test {

ScratchFolder::ScratchFolder() : path_(MakeTemporaryFolder("ct-device")) {}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
}

LogCapture::LogCapture() {
  SetLogSink([this](LogLevel level, const std::string& text) { messages.emplace_back(level, text); });
}

LogCapture::~LogCapture() { SetLogSink(nullptr); }

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.second);
  return out;
}

std::vector<std::string> LogCapture::TextsOf(LogLevel level) const {
  std::vector<std::string> out;
  for (const auto& m : messages) {
    if (m.first == level) out.push_back(m.second);
  }
  return out;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ct::test
