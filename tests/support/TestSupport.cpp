/*
 * Helpers that change the file system or the process in their constructor and undo it in their
 * destructor, plus file access byte for byte. The size limit and the signal handling apply to the
 * whole process, so they affect other code while the object lives.
 */
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "PortableTest.h"

#ifndef _WIN32
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#endif

namespace ct::test {

ScratchFolder::ScratchFolder() : path_(MakeTemporaryFolder("ct-device")) {}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
}

LogCapture::LogCapture() {
  // The sink holds this object's address, so the destructor has to take it out before messages
  // goes away.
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
  // Binary mode keeps CR LF as it is on Windows. A file that can't be opened reads as an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#ifndef _WIN32
FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  oldSoft_ = limit.rlim_cur;
  // Ignored before the limit drops, since the signal's default action ends the process.
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit moves; with the hard one untouched, the destructor can raise it again
  // without privileges.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(oldSoft_);
  // The limit goes back before the handler, so the low limit never meets the default action.
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, oldHandler_);
}

SmallFileSystem::SmallFileSystem(const char* size) : folder_(MakeTemporaryFolder("ct-small-fs")) {
  const std::string options = std::string("size=") + size;
  if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_ = std::string("can't mount a tmpfs here (") + std::strerror(errno) + ")";
  }
}

SmallFileSystem::~SmallFileSystem() {
  // An empty why_ means that the mount succeeded. It is detached first, even with files still
  // open, because a mount point can't be removed.
  if (why_.empty()) umount2(folder_.c_str(), MNT_DETACH);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool SmallFileSystem::Resize(const char* size) {
  const std::string options = std::string("size=") + size;
  return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
}

void SmallFileSystem::Fill() {
  std::FILE* file = std::fopen(File("filler").c_str(), "wb");
  if (file == nullptr) return;
  // Without a buffer each block goes straight to the file system, so a full disk shows as a short
  // fwrite and ends the loop.
  std::setvbuf(file, nullptr, _IONBF, 0);
  const char block[512] = {};
  while (std::fwrite(block, 1, sizeof block, file) == sizeof block) {
  }
  std::fclose(file);
}
#endif

}  // namespace ct::test
