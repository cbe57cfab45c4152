#pragma once
// Paths and files: the calls that differ between Windows and the rest.
//
// Paths are UTF-8 in a std::string everywhere in the program: the windows
// convert with wxString::FromUTF8 / utf8_string, and on Windows every call
// here converts to UTF-16 and uses the wide Win32 or C library call, so a
// folder such as "C:\Users\Jürgen" works whatever the ANSI code page is.
// Elsewhere the bytes go to the system unchanged.
#include <cstdint>
#include <cstdio>
#include <string>

namespace ct {

// std::fopen with a UTF-8 path. Give "b" in the mode: every file of the
// program is read and written byte for byte, its CR LF written by the code.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Makes `path`, which must not exist yet, and opens it for writing ("wb"):
// two writers can never take one name. nullptr, with errno set (EEXIST when
// the name is taken), when it cannot.
std::FILE* OpenNewFile(const std::string& path);

// std::remove with a UTF-8 path.
bool RemoveFile(const std::string& path);

// Removes a file, true when it is gone (also when it was not there). On
// Windows a file that another program holds open for a moment is tried
// again for about a second, as ReplaceFileAtomically does. On failure
// `error` holds the system's reason.
bool RemoveFileRetrying(const std::string& path, std::string& error);

bool PathExists(const std::string& path);

// A write past the file-size limit (ulimit -f) then fails with EFBIG, which
// the writers report and take back, instead of killing the process with
// SIGXFSZ in the middle of a reading. Windows has no such signal. Call once
// at start-up.
void FailWritesPastFileSizeLimit();

// Writes what `file` buffers and brings its data to the disk (fdatasync,
// _commit on Windows); false, with errno set, when either fails.
bool SyncFile(std::FILE* file);

// Cuts the open `file` back to its first `size` bytes (ftruncate, _chsize_s
// on Windows), what it buffers dropped or written first; false, with errno
// set, when that fails.
bool TruncateFile(std::FILE* file, uint64_t size);

// Brings the folder's own entries (a file made, renamed or removed in it) to
// the disk, so that a power cut cannot take back what was done there; on
// Windows the file system's own journal does that, and this is true at once.
// False, with errno set, when it fails.
bool SyncFolder(const std::string& path);

// The folder part of `path`, up to its last separator; "." when it has none.
std::string FolderOf(const std::string& path);

// True when `file` is a terminal (a console on Windows).
bool IsTerminal(std::FILE* file);

// Makes one folder (its parent must exist); true when it is there afterwards.
// On failure `error` holds the system's reason.
bool MakeFolder(const std::string& path, std::string& error);

// Puts `from` in the place of `to`, replacing a `to` that exists, so that a
// reader sees either the old file or the new one whole. On Windows
// std::rename refuses an existing target: MoveFileExW replaces it, written
// through. A target that another program holds open for a moment (a virus
// scanner, an editor saving) is tried again for about a second. On failure
// `error` holds the system's reason.
bool ReplaceFileAtomically(const std::string& from, const std::string& to, std::string& error);

// The path separator of the platform: '\\' on Windows, '/' elsewhere.
char PathSeparator();

// The last part of `path`, after its last separator ('\\' or '/' on
// Windows, '/' elsewhere); the whole path when it has none.
std::string FileNameOf(const std::string& path);

}  // namespace ct
