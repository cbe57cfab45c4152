/*
 * Implements the same file calls with wide Win32 and C library functions, widening each UTF-8 path
 * first. Calls through the C library leave their reason in errno, while the Win32 ones use
 * GetLastError, which SystemMessage turns into text. Deleting and replacing retry for a while,
 * since a file that another program holds open can block them.
 */
#include "FileSystem.h"
#include "WideText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <windows.h>
#include <sys/stat.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>

namespace ct {

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

std::FILE* OpenNewFile(const std::string& path) {
  const std::wstring wide = Widen(path);
  // _O_EXCL with _O_CREAT makes the name and claims it in one step. _O_BINARY stops line ends from
  // being translated, and _O_NOINHERIT keeps the descriptor from child processes.
  const int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    // Closing and removing may change errno, and the caller needs the reason _fdopen failed.
    const int error = errno;
    _close(fd);
    _wremove(wide.c_str());
    errno = error;
  }
  return file;
}

bool RemoveFile(const std::string& path) { return _wremove(Widen(path).c_str()) == 0; }

bool RemoveFileRetrying(const std::string& path, std::string& error) {
  const std::wstring wide = Widen(path);
  DWORD code = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (DeleteFileW(wide.c_str()) != 0) return true;
    code = GetLastError();
    // The file is already gone, which is what the caller wanted.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    // Only these three codes can come from another program's hold on the file; others end the loop
    // at once. A lasting denial, such as for a read-only file, also uses up all 20 tries of 50 ms,
    // about a second.
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED && code != ERROR_LOCK_VIOLATION) break;
    Sleep(50);
  }
  error = SystemMessage(code);
  return false;
}

bool PathExists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeFolder(const std::string& path, std::string& error) {
  if (CreateDirectoryW(Widen(path).c_str(), nullptr) != 0) return true;
  // Read at once, before another system call can replace it.
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS && PathExists(path)) return true;
  error = SystemMessage(code);
  return false;
}

bool ReplaceFileAtomically(const std::string& from, const std::string& to, std::string& error) {
  const std::wstring wideFrom = Widen(from);
  const std::wstring wideTo = Widen(to);
  DWORD code = 0;
  // 20 tries 50 ms apart: long enough for a scanner to let go, short
  // enough not to freeze a window that saves from its event handler.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Copying is not allowed by these flags, so a move to another volume fails rather than leaving
    // a half-written target visible.
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return true;
    }
    code = GetLastError();
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED && code != ERROR_LOCK_VIOLATION) break;
    Sleep(50);
  }
  // Holds the reason of the last try.
  error = SystemMessage(code);
  return false;
}

char PathSeparator() { return '\\'; }

std::string FolderOf(const std::string& path) {
  const size_t sep = path.find_last_of("\\/");
  // "C:\data\a.csv" gives "C:\data"; a separator at the very start is kept, so "\a.csv" gives "\".
  return sep == std::string::npos ? "." : path.substr(0, sep == 0 ? 1 : sep);
}

std::string FileNameOf(const std::string& path) {
  const size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// _commit only covers what the C library has handed over, so the flush must come first.
bool SyncFile(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool TruncateFile(std::FILE* file, uint64_t size) {
  std::fflush(file);  // a failed write's leftovers may not come back; the cut below decides
  const errno_t error = _chsize_s(_fileno(file), static_cast<__int64>(size));
  // _chsize_s returns its error code; it is put in errno, where callers look for it.
  if (error != 0) errno = error;
  return error == 0;
}

bool SyncFolder(const std::string&) { return true; }

bool IsTerminal(std::FILE* file) { return _isatty(_fileno(file)) != 0; }

void FailWritesPastFileSizeLimit() {}

}  // namespace ct
