/*
 * Implements the file calls with POSIX functions, passing paths on as they are. Failures are
 * reported through errno or as the system's text in `error`, so several functions save errno
 * before a clean-up call can change it.
 */
#include "FileSystem.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ct {

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::FILE* OpenNewFile(const std::string& path) {
  // O_CREAT with O_EXCL tests for the name and makes the file in one step, leaving no gap for a
  // second writer. O_CLOEXEC keeps the descriptor out of programs started later.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    // Without this the empty file would stay and the next try for the name would fail with EEXIST.
    unlink(path.c_str());
    errno = error;
  }
  return file;
}

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

// The flush comes first, because fdatasync only covers what has already reached the kernel.
bool SyncFile(std::FILE* file) { return std::fflush(file) == 0 && fdatasync(fileno(file)) == 0; }

bool TruncateFile(std::FILE* file, uint64_t size) {
  std::fflush(file);  // a failed write's leftovers may not come back; the cut below decides
  return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

bool SyncFolder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

bool IsTerminal(std::FILE* file) { return isatty(fileno(file)) != 0; }

void FailWritesPastFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

bool RemoveFileRetrying(const std::string& path, std::string& error) {
  // No retries are needed here: an open file can be unlinked.
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = std::strerror(errno);
  return false;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool MakeFolder(const std::string& path, std::string& error) {
  if (mkdir(path.c_str(), 0755) == 0) return true;
  // Saved because the stat in PathExists can overwrite errno.
  const int code = errno;
  if (code == EEXIST && PathExists(path)) return true;
  error = std::strerror(code);
  return false;
}

bool ReplaceFileAtomically(const std::string& from, const std::string& to, std::string& error) {
  // rename replaces the target in one step, but only within one file system.
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = std::strerror(errno);
  return false;
}

char PathSeparator() { return '/'; }

std::string FolderOf(const std::string& path) {
  const size_t sep = path.find_last_of('/');
  // "a/b.csv" gives "a", "/b.csv" gives "/", and "b.csv" gives ".".
  return sep == std::string::npos ? "." : sep == 0 ? "/" : path.substr(0, sep);
}

std::string FileNameOf(const std::string& path) {
  const size_t sep = path.find_last_of('/');
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace ct
