#include "JournalRecovery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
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

// One journal of a program that has ended; false when it is live or gone.
// Read in pieces: a journal of a full store (about a gigabyte) never sits
// in memory.
bool RecoverOne(const std::string& folder, const std::string& path, int nameSlot,
                RecoveredReading& out) {
  const int fd = OpenForReading(path);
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

  std::string output;
  std::FILE* file = nullptr;
  int error = 0;
  // The lines go out as they are read; the file is made at the first one.
  const auto write = [&](const char* data, size_t size) {
    if (size == 0 || error != 0) return;
    if (file == nullptr) {
      output = RecoveredPath(folder, slot, FileTimeStamp(lastWrite));
      file = OpenFile(output, "wb");
      if (file == nullptr) {
        error = errno != 0 ? errno : EIO;
        LogError(CantOpenMessage(output, error));
        return;
      }
    }
    errno = 0;
    if (std::fwrite(data, 1, size, file) != size) error = errno != 0 ? errno : EIO;
  };
  JournalBodyScanner body;
  if (headerFound) {
    // Bytes read but not written yet: a line cut by the end of a piece
    // waits for the next one.
    std::string pending = head.substr(contents.bodyOffset);
    size_t good = body.Feed(pending.data(), pending.size());
    for (;;) {
      write(pending.data(), good);
      pending.erase(0, good);
      if (body.damaged() || error != 0 || (n = ReadSome(fd, buffer.data(), buffer.size())) <= 0) break;
      good = body.Feed(buffer.data(), static_cast<size_t>(n));
      pending.append(buffer.data(), static_cast<size_t>(n));
    }
    body.Finish();
  }
  out.channels = body.channels();
  out.damaged = contents.damaged || body.damaged();
  if (head.empty()) {
    // Made by a program at this very instant, or left by a crash at it: no
    // reading. Its maker, finding its lock taken, makes another.
    out.damaged = false;
  } else if (out.damaged && file == nullptr && error == 0) {
    output = RecoveredPath(folder, slot, FileTimeStamp(lastWrite));
    file = OpenFile(output, "wb");
    if (file == nullptr) {
      error = errno != 0 ? errno : EIO;
      LogError(CantOpenMessage(output, error));
    }
  }
  if (file != nullptr) {
    if (error == 0 && std::fflush(file) != 0) error = errno != 0 ? errno : EIO;
    if (error == 0) SyncFile(file);
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error != 0) {
      LogError("can't write file '" + output + "' (" + std::strerror(error) + ")");
      RemoveFile(output);  // half a file would be taken for the whole reading
    }
  }
  const bool keep = error == 0;
  out.output = keep ? output : std::string();
  if (keep) {
    // An empty journal may be held open again by its maker already: then
    // it is live and stays, which is no failure.
    std::string reason;
    if (!CloseAndRemove(fd, path, !head.empty(), reason)) LogError("can't remove file '" + path + "' (" + reason + ")");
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
  std::string reason;
  if (!CloseAndRemove(fd, path, true, reason)) LogError("can't remove file '" + path + "' (" + reason + ")");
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
