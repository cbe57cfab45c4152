/*
 * Maps the portable file calls onto single POSIX calls and leaves errno as the system set it.
 * Nothing is retried here, so a short or interrupted read or write reaches the caller as it is.
 */
#include "LockedFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ct {

int CreateNewFile(const std::string& path) {
  // O_EXCL makes an existing path fail with EEXIST, so two programs can't both create the file.
  return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int OpenForUpdate(const std::string& path) { return open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC); }

bool SeekTo(int fd, int64_t offset, bool fromEnd) {
  return lseek(fd, static_cast<off_t>(offset), fromEnd ? SEEK_END : SEEK_SET) >= 0;
}

void CloseFileHandle(int fd) { close(fd); }

bool TryLockFile(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

long WriteSome(int fd, const char* data, size_t size) { return static_cast<long>(write(fd, data, size)); }

long ReadSome(int fd, char* data, size_t size) { return static_cast<long>(read(fd, data, size)); }

bool SyncHandle(int fd) { return fdatasync(fd) == 0; }

bool TruncateHandle(int fd, uint64_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }

bool LastWrite(int fd, std::time_t& when, bool& linked) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  linked = st.st_nlink > 0;
  when = st.st_mtime;
  return true;
}

bool CloseAndRemove(int fd, const std::string& path, bool /*retry*/, std::string& error) {
  // A name that is already gone counts as removed. The reason is taken before close, which could
  // change errno.
  const bool removed = unlink(path.c_str()) == 0 || errno == ENOENT;
  if (!removed) error = std::strerror(errno);
  close(fd);
  return removed;
}

}  // namespace ct
