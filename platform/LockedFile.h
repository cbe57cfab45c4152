#pragma once
// Files that a running program holds with an advisory lock (flock; on
// Windows LockFileEx on a byte far past the end), so that another program
// can tell a live owner's file from one left by a program that has ended:
// the reading journals. Handles are C runtime file descriptors; calls that
// fail return -1 or false with errno set, unless they say otherwise.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace ct {

// Makes `path`, which must not exist yet, for reading and writing; not
// inherited by programs started later, which must not inherit the lock.
int CreateNewFile(const std::string& path);
// Opens an existing file for reading (or, with OpenForUpdate, for reading
// and appending), not inherited either.
int OpenForReading(const std::string& path);
int OpenForUpdate(const std::string& path);
void CloseFileHandle(int fd);

// Takes the exclusive lock without waiting; false when another open file holds it.
bool TryLockFile(int fd);

// Writes or reads up to `size` bytes: how many, 0 at the end, -1 on failure.
long WriteSome(int fd, const char* data, size_t size);
long ReadSome(int fd, char* data, size_t size);
// Moves to `offset` bytes from the start (`fromEnd`: from the end); false on failure.
bool SeekTo(int fd, int64_t offset, bool fromEnd = false);
// Brings the file's data to the disk (fdatasync, _commit on Windows).
bool SyncHandle(int fd);
// Cuts the file back to its first `size` bytes (ftruncate, _chsize_s on Windows).
bool TruncateHandle(int fd, uint64_t size);

// The file's last write, and whether it is still linked under a name
// (always true on Windows, where an open file cannot be removed).
bool LastWrite(int fd, std::time_t& when, bool& linked);

// Closes `fd` and removes its file `path`. Elsewhere the file is removed
// first, while the lock is still held, so no other program can take it in
// between; on Windows, where an open file cannot be removed, it is closed
// first and, with `retry`, a file that another program holds open for a
// moment is tried again for about a second. False, with the system's reason
// in `error`, when the file is still there.
bool CloseAndRemove(int fd, const std::string& path, bool retry, std::string& error);

}  // namespace ct
