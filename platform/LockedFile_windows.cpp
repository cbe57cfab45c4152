#include "LockedFile.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "FileSystem.h"
#include "WideText.h"

namespace ct {

int CreateNewFile(const std::string& path) {
  return _wopen(Widen(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

int OpenForReading(const std::string& path) {
  return _wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int OpenForUpdate(const std::string& path) {
  return _wopen(Widen(path).c_str(), _O_RDWR | _O_APPEND | _O_BINARY | _O_NOINHERIT);
}

bool SeekTo(int fd, int64_t offset, bool fromEnd) {
  return _lseeki64(fd, offset, fromEnd ? SEEK_END : SEEK_SET) >= 0;
}

void CloseFileHandle(int fd) { _close(fd); }

bool TryLockFile(int fd) {
  // A byte far past any file's end: Windows locks are mandatory for the
  // bytes they cover, and the lines must stay readable.
  OVERLAPPED where{};
  where.Offset = 0xFFFFFFFEu;
  where.OffsetHigh = 0x7FFFFFFFu;
  return LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                    LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
}

long WriteSome(int fd, const char* data, size_t size) { return _write(fd, data, static_cast<unsigned>(size)); }

long ReadSome(int fd, char* data, size_t size) { return _read(fd, data, static_cast<unsigned>(size)); }

bool SyncHandle(int fd) { return _commit(fd) == 0; }

bool TruncateHandle(int fd, uint64_t size) {
  const errno_t error = _chsize_s(fd, static_cast<__int64>(size));
  if (error != 0) errno = error;
  return error == 0;
}

bool LastWrite(int fd, std::time_t& when, bool& linked) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0) return false;
  linked = true;
  when = st.st_mtime;
  return true;
}

bool CloseAndRemove(int fd, const std::string& path, bool retry, std::string& error) {
  _close(fd);
  if (retry) return RemoveFileRetrying(path, error);
  // Its maker may hold it open again already: then it stays, and that is no failure.
  RemoveFile(path);
  return true;
}

}  // namespace ct
