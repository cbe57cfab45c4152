#include "JournalRecovery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "FileSystem.h"
#include "JournalFormat.h"
#include "LockedFile.h"
#include "Log.h"
#include "OutputFile.h"

namespace ct {

namespace {

std::string RecoveredPath(const std::string& folder, int slot, const std::string& stamp) {
  const std::string base = folder + PathSeparator() + OutputFileStem(slot) + " " + stamp + " recovered";
  std::error_code ec;
  std::string path = base + ".txt";
  for (int k = 2; std::filesystem::exists(std::filesystem::u8path(path), ec) && k < 1000; ++k) {
    path = base + " " + std::to_string(k) + ".txt";
  }
  return path;
}

// The header is short; a file whose first this many bytes hold no blank
// line is no journal's header.
constexpr size_t kMaxJournalHeader = 4096;

// A failure to remove it is told; the journal then stays for the next start.
void CloseAndRemoveJournal(int fd, const std::string& path, bool retry) {
  std::string reason;
  if (!CloseAndRemove(fd, path, retry, reason)) LogError(CantMessage("remove", path, reason));
}

// Bytes of the journal `fd` from `offset`, fed to `take` in pieces until
// `length` bytes or the end; false when a read fails.
template <typename Take>
bool ReadJournalBytes(int fd, uint64_t offset, uint64_t length, std::vector<char>& buffer, Take take) {
  if (!SeekTo(fd, static_cast<int64_t>(offset))) return false;
  while (length > 0) {
    const long n = ReadSome(fd, buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), length)));
    if (n < 0) return false;
    if (n == 0) break;
    if (!take(buffer.data(), static_cast<size_t>(n))) return false;
    length -= static_cast<uint64_t>(n);
  }
  return true;
}

enum class SealedOutput { Complete, Torn, Unknown };

// Whether the sealed file holds the journal's `length` bytes of lines at the
// seal's offset (Complete), a beginning of them and nothing after (Torn: the
// write was cut off), or something else.
SealedOutput CheckSealedOutput(int fd, uint64_t bodyOffset, uint64_t length, const JournalSealed& seal,
                               std::vector<char>& buffer) {
  if (length == 0) return SealedOutput::Complete;  // no line to bring back, whatever the file holds
  if (!PathExists(seal.path)) return SealedOutput::Unknown;
  const uint64_t size = ExistingFileSize(seal.path);
  if (size == seal.offset) return SealedOutput::Torn;  // cut before its first line
  if (size < seal.offset) return SealedOutput::Unknown;
  std::ifstream file(std::filesystem::u8path(seal.path), std::ios::binary);
  if (!file || !file.seekg(static_cast<std::streamoff>(seal.offset))) return SealedOutput::Unknown;
  const uint64_t there = std::min(size - seal.offset, length);
  std::vector<char> theirs(buffer.size());
  uint64_t compared = 0;
  const bool same = ReadJournalBytes(fd, bodyOffset, there, buffer, [&](const char* data, size_t n) {
    if (!file.read(theirs.data(), static_cast<std::streamsize>(n))) return false;
    compared += n;
    return std::memcmp(data, theirs.data(), n) == 0;
  });
  if (!same || compared != there) return SealedOutput::Unknown;
  if (there == length) return SealedOutput::Complete;
  return size - seal.offset == there ? SealedOutput::Torn : SealedOutput::Unknown;
}

// A recovered file's name: the recovery seals journals with those too.
bool IsRecoveredFileName(const std::string& name) {
  return (name.rfind(OutputFileStem(0) + " ", 0) == 0 || name.rfind(OutputFileStem(1) + " ", 0) == 0) &&
         name.find(" recovered") != std::string::npos;
}

// Takes back the beginning of the lines that a cut-off write left in the
// sealed file, so that they reach the recovered file alone.
void TakeBackTornWrite(const JournalSealed& seal) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::u8path(seal.path);
  if (seal.offset == 0) {
    std::filesystem::remove(file, ec);
  } else {
    std::filesystem::resize_file(file, seal.offset, ec);
  }
  if (ec) LogError(CantMessage("write", seal.path, ec.message()));
}

// One journal of a program that has ended; false when it is live or gone,
// or when its lines are in the file its seal names already. Read in pieces:
// a journal of a full store (about a gigabyte) never sits in memory.
bool RecoverOne(const std::string& folder, const std::string& path, int nameSlot,
                RecoveredReading& out) {
  // Opened for appending the recovery's own seal; a journal that may only
  // be read is recovered without one.
  int fd = OpenForUpdate(path);
  const bool canSeal = fd >= 0;
  if (fd < 0) fd = OpenForReading(path);
  if (fd < 0) return false;  // removed meanwhile by its own program
  if (!TryLockFile(fd)) {    // its program is running
    CloseFileHandle(fd);
    return false;
  }
  std::time_t lastWrite = std::time(nullptr);
  bool linked = true;
  LastWrite(fd, lastWrite, linked);
  if (!linked) {  // its program removed it between our open and the lock
    CloseFileHandle(fd);
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  std::string head;
  long n = 0;
  while (head.size() < kMaxJournalHeader && head.find("\r\n\r\n") == std::string::npos &&
         (n = ReadSome(fd, buffer.data(), buffer.size())) > 0) {
    head.append(buffer.data(), static_cast<size_t>(n));
  }

  JournalContents contents;
  const bool headerFound = ParseJournalHeader(head, contents) != std::string::npos;
  const int slot = nameSlot >= 0 ? nameSlot : (contents.slot >= 0 ? contents.slot : 0);
  out.journal = path;
  out.program = contents.program;

  // The lines, counted; then the seals after them.
  JournalBodyScanner body;
  uint64_t bodyLength = 0;
  JournalSealed sealed;
  bool readFailed = false;
  if (headerFound) {
    std::string tail;
    uint64_t seen = 0;
    readFailed = !ReadJournalBytes(fd, contents.bodyOffset, ~uint64_t{0} >> 1, buffer, [&](const char* data, size_t size) {
      if (!body.sealed() && !body.damaged()) {
        bodyLength += body.Feed(data, size);
        if (body.sealed()) tail.assign(data + (bodyLength - seen), size - (bodyLength - seen));
      } else if (body.sealed() && tail.size() < kMaxJournalHeader) {
        tail.append(data, size);
      }
      seen += size;
      return true;
    });
    body.Finish();
    if (body.sealed()) sealed = ParseJournalSeals(tail);
    // Something after the lines that is no seal: no seal is trusted.
    if (sealed.damaged) sealed.present = false;
  }
  out.channels = body.channels();
  out.damaged = contents.damaged || body.damaged() || sealed.damaged;

  if (sealed.present && !readFailed) {
    switch (CheckSealedOutput(fd, contents.bodyOffset, bodyLength, sealed, buffer)) {
      case SealedOutput::Complete:
        // Written out before its program ended: nothing to bring back.
        CloseAndRemoveJournal(fd, path, true);
        return false;
      case SealedOutput::Torn: TakeBackTornWrite(sealed); break;
      case SealedOutput::Unknown: break;
    }
  }

  std::string output;
  int error = readFailed ? EIO : 0;
  if (head.empty()) {
    // Made by a program at this very instant, or left by a crash at it: no
    // reading. Its maker, finding its lock taken, makes another.
    out.damaged = false;
  } else if (error == 0 && (bodyLength > 0 || out.damaged)) {
    // A recovery cut short writes the file it had begun; that name is free again.
    const bool resumed = sealed.present && FolderOf(sealed.path) == folder &&
                         IsRecoveredFileName(FileNameOf(sealed.path)) && !PathExists(sealed.path);
    output = resumed ? sealed.path : RecoveredPath(folder, slot, FileTimeStamp(lastWrite));
    if (canSeal && !resumed && !out.damaged) {
      // Sealed with the recovered file: a recovery cut short finds it next
      // time. Not after a cut-off line, which the seal would seem to finish.
      const std::string seal = JournalSeal(output, 0);
      if (WriteSome(fd, seal.data(), seal.size()) == static_cast<long>(seal.size())) SyncHandle(fd);
    }
    std::FILE* file = OpenFile(output, "wb");
    if (file == nullptr) {
      error = errno != 0 ? errno : EIO;
      LogError(CantOpenMessage(output, error));
    } else {
      const bool copied = ReadJournalBytes(fd, contents.bodyOffset, bodyLength, buffer, [&](const char* data, size_t size) {
        errno = 0;
        if (std::fwrite(data, 1, size, file) == size) return true;
        error = errno != 0 ? errno : EIO;
        return false;
      });
      if (!copied && error == 0) error = EIO;
      if (error == 0 && !SyncFile(file)) error = errno != 0 ? errno : EIO;
      if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
      if (error != 0) {
        LogError(CantMessage("write", output, std::strerror(error)));
        RemoveFile(output);  // half a file would be taken for the whole reading
      } else {
        SyncFolderOf(output);
      }
    }
  }
  const bool keep = error == 0;
  out.output = keep ? output : std::string();
  if (keep) {
    // An empty journal may be held open again by its maker already: then
    // it is live and stays, which is no failure.
    CloseAndRemoveJournal(fd, path, !head.empty());
  } else {
    CloseFileHandle(fd);
  }
  return keep && !out.output.empty();
}

// A journal left under a name of making (see IsLeftOverJournalName) is
// removed when no live program holds it.
void RemoveLeftOver(const std::string& path) {
  const int fd = OpenForReading(path);
  if (fd < 0) return;
  if (!TryLockFile(fd)) {
    CloseFileHandle(fd);
    return;
  }
  CloseAndRemoveJournal(fd, path, true);
}

}  // namespace

std::vector<RecoveredReading> RecoverJournals(const std::string& folder) {
  std::vector<RecoveredReading> recovered;
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(fs::u8path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().u8string();
    if (JournalSlotFromName(name) >= 0) names.push_back(name);
    if (IsLeftOverJournalName(name)) RemoveLeftOver(folder + PathSeparator() + name);
  }
  for (const std::string& name : names) {
    RecoveredReading reading;
    try {
      if (RecoverOne(folder, folder + PathSeparator() + name, JournalSlotFromName(name), reading)) {
        recovered.push_back(reading);
      }
    } catch (const std::exception& e) {
      LogError("can't recover '" + folder + PathSeparator() + name + "' (" + e.what() + ")");
    }
  }
  return recovered;
}

std::string RecoveryMessage(const RecoveredReading& r) {
  std::string text = "Recovered " + std::to_string(r.channels) + " channel" +
                     (r.channels == 1 ? "" : "s") + " of an unfinished reading into '" + r.output + "'";
  if (r.damaged) text += " (its journal was damaged; the damaged end was dropped)";
  return text;
}

}  // namespace ct
