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
#include "LocalTime.h"
#include "LockedFile.h"
#include "Logbook.h"
#include "Log.h"
#include "OutputFile.h"
#include "SumJournalRecovery.h"

namespace ct {

namespace {

// "Output_<n> <stamp> recovered.txt", then " recovered 2.txt" and so on.
std::string RecoveredPath(const std::string& folder, int slot, const std::string& stamp, int k) {
  const std::string base = folder + PathSeparator() + OutputFileStem(slot) + " " + stamp + " recovered";
  return k == 1 ? base + ".txt" : base + " " + std::to_string(k) + ".txt";
}

// Names that a look-up calls free but an exclusive open finds taken (a
// dangling link) are passed over; this many at the most.
constexpr int kMaxRecoveredNames = 1000;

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

// A journal of a program that has ended, open and locked.
struct TakenJournal {
  int fd = -1;
  bool canSeal = false;  // opened for appending: a journal that may only be read gets no seal
  std::time_t lastWrite = 0;
};

enum class Taken { Yes, Skipped, Failed };

// Opens and locks the journal at `path`: Skipped when it is live (its
// program holds the lock) or gone (removed by its own program meanwhile),
// Failed, logged, when it cannot be opened at all.
Taken TakeJournal(const std::string& path, TakenJournal& taken) {
  taken.fd = OpenForUpdate(path);
  taken.canSeal = taken.fd >= 0;
  if (taken.fd < 0) taken.fd = OpenForReading(path);
  if (taken.fd < 0) {
    if (errno == ENOENT) return Taken::Skipped;
    LogError(CantOpenMessage(path, errno));
    return Taken::Failed;
  }
  bool linked = true;
  taken.lastWrite = std::time(nullptr);
  if (!TryLockFile(taken.fd) || (LastWrite(taken.fd, taken.lastWrite, linked), !linked)) {
    CloseFileHandle(taken.fd);
    return Taken::Skipped;
  }
  return Taken::Yes;
}

// The journal's first bytes, up to its blank line or kMaxJournalHeader.
std::string ReadHead(int fd, std::vector<char>& buffer) {
  std::string head;
  long n = 0;
  while (head.size() < kMaxJournalHeader && head.find("\r\n\r\n") == std::string::npos &&
         (n = ReadSome(fd, buffer.data(), buffer.size())) > 0) {
    head.append(buffer.data(), static_cast<size_t>(n));
  }
  return head;
}

// What the journal's body holds: its whole channel lines, then its seals.
struct JournalBody {
  uint64_t length = 0;  // bytes of whole, well-formed lines after the header
  uint32_t channels = 0;
  bool damaged = false;  // a cut-off or malformed line, or bytes after it that are no seal
  JournalSealed sealed;
  bool readFailed = false;
};

JournalBody ScanBody(int fd, uint64_t bodyOffset, std::vector<char>& buffer) {
  JournalBody out;
  JournalBodyScanner body;
  std::string tail;
  uint64_t seen = 0;
  out.readFailed = !ReadJournalBytes(fd, bodyOffset, ~uint64_t{0} >> 1, buffer, [&](const char* data, size_t size) {
    if (!body.sealed() && !body.damaged()) {
      out.length += body.Feed(data, size);
      if (body.sealed()) tail.assign(data + (out.length - seen), size - (out.length - seen));
    } else if (body.sealed() && tail.size() < kMaxJournalHeader) {
      tail.append(data, size);
    }
    seen += size;
    return true;
  });
  body.Finish();
  if (body.sealed()) out.sealed = ParseJournalSeals(tail);
  // Something after the lines that is no seal: no seal is trusted.
  if (out.sealed.damaged) out.sealed.present = false;
  out.channels = body.channels();
  out.damaged = body.damaged() || out.sealed.damaged;
  return out;
}

// Seals the journal with the recovered file `output`, so that a recovery cut
// short finds that file next time and finishes it instead of making a
// second copy. The journal is cut back to `wholeEnd`, the end of its last
// whole line or seal, first: a seal after a cut-off line would seem to
// finish it, and one after a cut-off seal would name no file. False, logged,
// when the seal is not on the disk: a copy without it could be made twice.
bool SealForRecovery(int fd, const std::string& path, uint64_t wholeEnd, const std::string& output) {
  if (!(TruncateHandle(fd, wholeEnd) && SyncHandle(fd))) {
    LogError(CantMessage("cut back the damaged end of", path, std::strerror(errno)));
    return false;
  }
  const std::string seal = JournalSeal(output, 0);
  errno = 0;
  if (WriteSome(fd, seal.data(), seal.size()) != static_cast<long>(seal.size()) || !SyncHandle(fd)) {
    LogError(CantMessage("seal", path, std::strerror(errno != 0 ? errno : EIO)));
    return false;
  }
  return true;
}

// Copies the journal's `length` bytes of lines from `offset` into a new file
// `output`, synced with its folder; 0, or the error, which has been logged
// and leaves no file: half a file would be taken for the whole reading.
int CopyLines(int fd, uint64_t offset, uint64_t length, const std::string& output, std::vector<char>& buffer) {
  errno = 0;
  std::FILE* file = OpenNewFile(output);
  if (file == nullptr) {
    const int error = errno != 0 ? errno : EIO;
    // The caller tries the next name.
    if (error != EEXIST) LogError(CantOpenMessage(output, error));
    return error;
  }
  int error = 0;
  const bool copied = ReadJournalBytes(fd, offset, length, buffer, [&](const char* data, size_t size) {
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
    RemoveFile(output);
    return error;
  }
  SyncFolderOf(output);
  return 0;
}

// The logbook line of a journal's reading whose `channels` lines begin at
// byte `offset` of `output`.
LogbookEntry JournalEntry(const JournalContents& header, int slot, const std::string& logbook,
                          const std::string& output, uint64_t offset, uint32_t channels, std::time_t lastWrite) {
  LogbookEntry e;
  e.file = LogbookFileColumn(logbook, output);
  e.firstLine = CountLines(output, offset) + 1;
  e.lines = channels;
  e.instrument = slot + 1;
  e.product = header.product;
  e.program = header.program;
  e.start = header.start;
  e.stop = LocalIsoTime(lastWrite);
  FillFromJournalSettings(header.settings, e);
  e.ticks = static_cast<uint64_t>(channels) * e.ticksPerChannel;
  e.end = kEndRecovered;
  e.version = LogbookVersion();
  return e;
}

enum class Recovery { Recovered, Nothing, Failed };

// One journal of a program that has ended: Nothing when it is live or gone,
// or when its lines are in the file its seal names already; Failed when its
// lines could not be written out (it stays for the next start). Read in
// pieces: a journal of a full store (about a gigabyte) never sits in memory.
Recovery RecoverOne(const std::string& folder, const std::string& path, int nameSlot, LogbookWriter& logbook,
                    RecoveredReading& out) {
  TakenJournal journal;
  switch (TakeJournal(path, journal)) {
    case Taken::Yes: break;
    case Taken::Skipped: return Recovery::Nothing;
    case Taken::Failed: return Recovery::Failed;
  }
  const int fd = journal.fd;
  std::vector<char> buffer(64 * 1024);
  const std::string head = ReadHead(fd, buffer);
  JournalContents contents;
  const bool headerFound = ParseJournalHeader(head, contents) != std::string::npos;
  const JournalBody body = headerFound ? ScanBody(fd, contents.bodyOffset, buffer) : JournalBody{};
  const int slot = nameSlot >= 0 ? nameSlot : (contents.slot >= 0 ? contents.slot : 0);
  out.journal = path;
  out.program = contents.program;
  out.channels = body.channels;
  out.damaged = contents.damaged || body.damaged;

  if (body.sealed.present && !body.readFailed) {
    switch (CheckSealedOutput(fd, contents.bodyOffset, body.length, body.sealed, buffer)) {
      case SealedOutput::Complete: {
        // Written out before its program ended: nothing to bring back but
        // its logbook line, when its program ended before that was written
        // (or could not write it). A logbook that cannot be written keeps
        // the journal for the next start, which tries again.
        bool logged = true;
        if (PathExists(body.sealed.path)) {
          LogbookEntry e = JournalEntry(contents, slot, logbook.path(), body.sealed.path, body.sealed.offset,
                                        body.channels, journal.lastWrite);
          if (!IsRecoveredFileName(FileNameOf(body.sealed.path))) {
            if (!body.sealed.stop.empty()) e.stop = body.sealed.stop;
            e.end = body.sealed.end.empty() ? kEndStop : body.sealed.end;
            e.ticks = static_cast<uint64_t>(body.channels) * e.ticksPerChannel;
          }
          logged = logbook.AppendOnce(e);
        }
        if (logged) {
          CloseAndRemoveJournal(fd, path, true);
        } else {
          CloseFileHandle(fd);
        }
        return Recovery::Nothing;
      }
      case SealedOutput::Torn: TakeBackTornWrite(body.sealed); break;
      case SealedOutput::Unknown: break;
    }
  }

  int error = body.readFailed ? EIO : 0;
  if (head.empty()) {
    // Made by a program at this very instant, or left by a crash at it: no
    // reading. Its maker, finding its lock taken, makes another.
    out.damaged = false;
  } else if (error == 0 && (body.length > 0 || out.damaged)) {
    // A recovery cut short writes the file it had begun; that name is free again.
    const bool resumed = body.sealed.present && FolderOf(body.sealed.path) == folder &&
                         IsRecoveredFileName(FileNameOf(body.sealed.path)) && !PathExists(body.sealed.path);
    const uint64_t wholeEnd = contents.bodyOffset + body.length + (body.sealed.present ? body.sealed.wholeLength : 0);
    const std::string stamp = FileTimeStamp(journal.lastWrite);
    for (int k = 1; k <= kMaxRecoveredNames; ++k) {
      out.output = resumed ? body.sealed.path : RecoveredPath(folder, slot, stamp, k);
      if (!resumed && PathExists(out.output)) continue;
      // Each try is sealed with its own name; the last seal is the one read.
      if (journal.canSeal && !resumed && !SealForRecovery(fd, path, wholeEnd, out.output)) {
        error = EIO;
        break;
      }
      error = CopyLines(fd, contents.bodyOffset, body.length, out.output, buffer);
      if (error != EEXIST || resumed) break;
    }
    if (error == EEXIST) LogError(CantOpenMessage(out.output, error));
  }
  if (error != 0) {
    out.output.clear();
    CloseFileHandle(fd);
    return Recovery::Failed;
  }
  // The recovered file's logbook line; a logbook that cannot take it keeps
  // the journal, sealed with that file, so that the next start adds it.
  if (!out.output.empty() &&
      !logbook.AppendOnce(JournalEntry(contents, slot, logbook.path(), out.output, 0, body.channels,
                                       journal.lastWrite)) &&
      journal.canSeal) {
    CloseFileHandle(fd);
    return Recovery::Recovered;
  }
  // An empty journal may be held open again by its maker already: then
  // it is live and stays, which is no failure.
  CloseAndRemoveJournal(fd, path, !head.empty());
  return out.output.empty() ? Recovery::Nothing : Recovery::Recovered;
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

bool RemoveEndedJournal(const std::string& path) {
  const int fd = OpenForReading(path);
  if (fd < 0) return errno == ENOENT;
  if (!TryLockFile(fd)) {
    CloseFileHandle(fd);
    return false;
  }
  std::string reason;
  if (!CloseAndRemove(fd, path, true, reason)) {
    LogError(CantMessage("remove", path, reason));
    return false;
  }
  return true;
}

std::vector<RecoveredReading> RecoverJournals(const std::string& folder, std::vector<std::string>* failed) {
  std::vector<RecoveredReading> recovered;
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(fs::u8path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().u8string();
    if (JournalSlotFromName(name) >= 0) names.push_back(name);
    if (IsLeftOverJournalName(name)) RemoveLeftOver(folder + PathSeparator() + name);
  }
  // A folder that cannot be read is no folder without journals. One that
  // is not there has none.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    LogError("can't read the folder '" + folder + "' (" + ec.message() + ")");
    if (failed != nullptr) failed->push_back(folder);
  }
  LogbookWriter logbook(LogbookPathIn(folder));
  for (const std::string& name : names) {
    RecoveredReading reading;
    const std::string path = folder + PathSeparator() + name;
    Recovery result = Recovery::Failed;
    try {
      result = RecoverOne(folder, path, JournalSlotFromName(name), logbook, reading);
    } catch (const std::exception& e) {
      LogError("can't recover '" + path + "' (" + e.what() + ")");
    }
    if (result == Recovery::Recovered) recovered.push_back(reading);
    if (result == Recovery::Failed && failed != nullptr) failed->push_back(path);
  }
  RecoverSumJournals(folder, logbook, recovered, failed);
  return recovered;
}

std::string RecoveryMessage(const RecoveredReading& r) {
  if (r.sum) {
    return "Recovered the sum of " + std::to_string(r.sweeps) + " sweep" + (r.sweeps == 1 ? "" : "s") + " (" +
           std::to_string(r.channels) + " channel" + (r.channels == 1 ? "" : "s") +
           ") of an unfinished reading into '" + r.output + "'";
  }
  std::string text = "Recovered " + std::to_string(r.channels) + " channel" +
                     (r.channels == 1 ? "" : "s") + " of an unfinished reading into '" + r.output + "'";
  if (r.damaged) text += " (its journal was damaged; the damaged end was dropped)";
  return text;
}

std::string NotRecoveredMessage(const std::string& journal) {
  return "Could not recover '" + journal + "'; it stays for the next start";
}

}  // namespace ct
