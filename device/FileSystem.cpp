/*
 * Offers file, environment and process functions on UTF-8 strings, implemented once for Windows
 * and once for other systems. On Windows, strings go through Widen to the wide-character API and
 * results come back through Narrow; elsewhere they pass unchanged. Functions with an `error`
 * parameter fill it with the system's message when they return false and leave it alone on
 * success.
 */
#include "FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <sys/stat.h>
#include <direct.h>
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ct {

#ifdef _WIN32

std::wstring Widen(const std::string& utf8) {
  // The API treats a zero length as an error, so empty text returns early. The first call below
  // measures, the second converts; with an explicit input length, n counts no terminator.
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  // For CP_UTF8 the last two arguments must be null, or the call fails.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr,
                      nullptr);
  return utf8;
}

namespace {

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  // The system allocates the text, hence the cast pointer and the LocalFree below. IGNORE_INSERTS
  // leaves placeholders such as %1 alone, since no arguments are given for them.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a full stop and a line break, which would break up a line they
  // are put into.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' ||
                              message.back() == L'.')) {
    message.pop_back();
  }
  if (message.empty()) return "system error " + std::to_string(code);
  return Narrow(message);
}

}  // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

bool RemoveFile(const std::string& path) { return _wremove(Widen(path).c_str()) == 0; }

// A file that is already gone counts as removed. Sharing, lock and access errors may pass, so they
// are retried for about a second (20 x 50 ms); any other error ends the loop at once.
bool RemoveFileRetrying(const std::string& path, std::string& error) {
  const std::wstring wide = Widen(path);
  DWORD code = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (DeleteFileW(wide.c_str()) != 0) return true;
    code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED && code != ERROR_LOCK_VIOLATION) break;
    Sleep(50);
  }
  error = SystemMessage(code);
  return false;
}

bool PathExists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates only the last folder of the path; a missing parent is an error.
bool MakeFolder(const std::string& path, std::string& error) {
  if (CreateDirectoryW(Widen(path).c_str(), nullptr) != 0) return true;
  // Read at once, because the calls inside PathExists can replace the last error.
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
    // WRITE_THROUGH holds the return until the move is on disk. Without MOVEFILE_COPY_ALLOWED, a
    // move to another volume fails instead of becoming a copy, which would not be atomic.
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return true;
    }
    code = GetLastError();
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED && code != ERROR_LOCK_VIOLATION) break;
    Sleep(50);
  }
  error = SystemMessage(code);
  return false;
}

// An unset variable and an empty one look the same to the caller.
std::string EnvironmentValue(const char* name) {
  const wchar_t* value = _wgetenv(Widen(name).c_str());
  return value == nullptr ? std::string() : Narrow(value);
}

std::string ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // n excludes the terminator, so this cuts off the unused buffer. On failure n is 0, no slash is
  // found and the result is ".".
  path.resize(n);
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string(".") : Narrow(path.substr(0, slash));
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  std::vector<std::string> out;
  int n = 0;
  // The arguments are parsed again from the wide command line, because argv may have lost
  // characters outside the active code page; argv is only the fallback.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) out.push_back(argv[i]);
    return out;
  }
  for (int i = 1; i < n; ++i) out.push_back(Narrow(wide[i]));
  // The pointers and their strings are one block, so a single call frees them all.
  LocalFree(wide);
  return out;
}

char PathSeparator() { return '\\'; }

// The C library's buffer must be flushed first; _commit only reaches what the system already has.
bool SyncFile(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool IsTerminal(std::FILE* file) { return _isatty(_fileno(file)) != 0; }

#else

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

// fdatasync leaves out metadata not needed to read the data back, such as the modification time.
bool SyncFile(std::FILE* file) { return std::fflush(file) == 0 && fdatasync(fileno(file)) == 0; }

bool IsTerminal(std::FILE* file) { return isatty(fileno(file)) != 0; }

bool RemoveFileRetrying(const std::string& path, std::string& error) {
  // No retries here: an open file can be unlinked.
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
  // Saved first, because stat inside PathExists can overwrite errno.
  const int code = errno;
  if (code == EEXIST && PathExists(path)) return true;
  error = std::strerror(code);
  return false;
}

bool ReplaceFileAtomically(const std::string& from, const std::string& to, std::string& error) {
  // rename replaces an existing target in one step, but fails when the two paths are on different
  // file systems.
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = std::strerror(errno);
  return false;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  // readlink adds no terminator, so the string is built from the returned length.
  const std::string full(path, static_cast<size_t>(n));
  const size_t slash = full.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "/" : full.substr(0, slash);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // Skips the program name; with argc 0 the range is empty instead of starting past its end.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

char PathSeparator() { return '/'; }

#endif

}  // namespace ct
