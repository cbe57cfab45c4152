#include "SumJournalRecovery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>

#include "FileSystem.h"
#include "LocalTime.h"
#include "LockedFile.h"
#include "Log.h"
#include "OutputFile.h"
#include "SumJournalFormat.h"

namespace ct {

namespace {

constexpr int kMaxRecoveredNames = 1000;

struct Half {
  std::string path;
  int fd = -1;
  bool valid = false;
  bool empty = true;
  std::time_t lastWrite = 0;
  SumSnapshot snapshot;
};

std::string ReadAll(int fd, bool& ok) {
  std::string bytes;
  char buffer[64 * 1024];
  ok = SeekTo(fd, 0);
  long n = 0;
  while (ok && (n = ReadSome(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  if (n < 0) ok = false;
  return bytes;
}

// Rewrites the half `fd` with `bytes`, synced; false, logged, when it is not on the disk.
bool Rewrite(int fd, const std::string& path, const std::string& bytes) {
  errno = 0;
  if (!TruncateHandle(fd, 0) || !SeekTo(fd, 0) ||
      WriteSome(fd, bytes.data(), bytes.size()) != static_cast<long>(bytes.size()) || !SyncHandle(fd)) {
    LogError(CantMessage("seal", path, std::strerror(errno != 0 ? errno : EIO)));
    return false;
  }
  return true;
}

void CloseAll(Half (&halves)[2], bool remove) {
  // The newest whole snapshot is removed last: killed between the two
  // removals, the half left names the file its sum is in, not an older sum.
  const bool secondIsNewer =
      halves[1].valid && (!halves[0].valid || halves[1].snapshot.sequence > halves[0].snapshot.sequence);
  Half* order[2] = {secondIsNewer ? &halves[0] : &halves[1], secondIsNewer ? &halves[1] : &halves[0]};
  for (Half* half : order) {
    Half& h = *half;
    if (h.fd < 0) continue;
    if (remove) {
      std::string reason;
      if (!CloseAndRemove(h.fd, h.path, true, reason)) LogError(CantMessage("remove", h.path, reason));
    } else {
      CloseFileHandle(h.fd);
    }
    h.fd = -1;
  }
}

bool ReadFileText(const std::string& path, std::string& text) {
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return false;
  char buffer[64 * 1024];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

std::string RecoveredSumPath(const std::string& folder, int slot, const std::string& stamp, int k) {
  const std::string base = folder + PathSeparator() + SumFileStem(slot) + " " + stamp + " recovered";
  return k == 1 ? base + ".txt" : base + " " + std::to_string(k) + ".txt";
}

LogbookEntry SumEntry(const SumSnapshot& s, const std::string& logbook, const std::string& file,
                      const std::string& stop, const std::string& end) {
  LogbookEntry e;
  e.file = LogbookFileColumn(logbook, file);
  e.firstLine = 1;
  e.lines = s.counts.size();
  e.instrument = s.slot + 1;
  e.product = s.product;
  e.program = s.program;
  e.start = s.start;
  e.stop = stop;
  FillFromJournalSettings(s.settings, e);
  uint64_t channels = 0;
  for (uint32_t r : s.reached) channels += r;
  e.ticks = channels * e.ticksPerChannel;
  e.end = end;
  e.version = LogbookVersion();
  e.sweeps = std::to_string(s.sweeps);
  e.minSweeps = std::to_string(s.reached.empty() ? 0 : s.reached.back());
  return e;
}

enum class Result { Recovered, Nothing, Failed };

Result RecoverPair(const std::string& folder, Half (&halves)[2], LogbookWriter& logbook, RecoveredReading& out) {
  // A live program holds both halves' locks; one that was removed meanwhile is no journal any more.
  for (Half& h : halves) {
    if (h.path.empty()) continue;
    h.fd = OpenForUpdate(h.path);
    if (h.fd < 0) {
      if (errno == ENOENT) continue;
      LogError(CantOpenMessage(h.path, errno));
      CloseAll(halves, false);
      return Result::Failed;
    }
    bool linked = true;
    if (!TryLockFile(h.fd) || (LastWrite(h.fd, h.lastWrite, linked), !linked)) {
      CloseAll(halves, false);
      return Result::Nothing;
    }
  }
  Half* newest = nullptr;
  for (Half& h : halves) {
    if (h.fd < 0) continue;
    bool read = true;
    const std::string bytes = ReadAll(h.fd, read);
    if (!read) {
      LogError(CantMessage("read", h.path, std::strerror(errno != 0 ? errno : EIO)));
      CloseAll(halves, false);
      return Result::Failed;
    }
    h.empty = bytes.empty();
    h.valid = ParseSumSnapshot(bytes, h.snapshot);
    if (h.valid && (newest == nullptr || h.snapshot.sequence > newest->snapshot.sequence)) newest = &h;
  }
  if (newest == nullptr) {
    // No whole snapshot: the program ended before its first was on the disk.
    if (!halves[0].empty || !halves[1].empty) {
      LogWarning("The sum journal '" + (halves[0].fd >= 0 ? halves[0].path : halves[1].path) +
                 "' holds no whole snapshot; it is removed.");
    }
    CloseAll(halves, true);
    return Result::Nothing;
  }
  const SumSnapshot& s = newest->snapshot;
  const std::string text = SumFileText(s.counts);
  out.journal = newest->path;
  out.program = s.program;
  out.channels = static_cast<uint32_t>(s.counts.size());
  out.sweeps = s.sweeps;
  out.sum = true;

  // The journal names the file it was sealed for. It is looked for by its
  // name in this folder (the program that wrote it may have spelled the
  // folder otherwise: a trailing separator, a relative path, a link), and
  // only a sum file of this instrument is ever taken back, whatever the
  // journal says.
  const std::string writtenName = FileNameOf(s.written);
  const std::string written = folder + PathSeparator() + writtenName;
  const bool ours = !writtenName.empty() && writtenName.rfind(SumFileStem(s.slot) + " ", 0) == 0;
  if (ours && PathExists(written)) {
    std::string there;
    const bool readable = ReadFileText(written, there);
    if (readable && there == text) {
      // Written before its program ended: only its logbook line may be missing.
      const bool logged = logbook.AppendOnce(SumEntry(s, logbook.path(), written, s.stop, s.end));
      CloseAll(halves, logged);
      return Result::Nothing;
    }
    if (readable && there.size() < text.size() && text.compare(0, there.size(), there) == 0) {
      // Cut off in its write: the recovered file takes the whole sum alone.
      if (!RemoveFile(written)) LogError(CantMessage("remove", written, std::strerror(errno)));
    }
  }
  if (s.sweeps == 0) {
    CloseAll(halves, true);
    return Result::Nothing;
  }
  // The other half takes the seal, so that the snapshot stays whole should the seal be cut off.
  Half& other = newest == &halves[0] ? halves[1] : halves[0];
  const bool sealInOther = other.fd >= 0;
  Half& sealHalf = sealInOther ? other : *newest;
  const std::string stamp = FileTimeStamp(newest->lastWrite);
  const std::string stop = LocalIsoTime(newest->lastWrite);
  SumSnapshot sealed = s;
  sealed.sequence = s.sequence + 1;
  sealed.stop = stop;
  sealed.end = kEndRecovered;
  for (int k = 1; k <= kMaxRecoveredNames; ++k) {
    const std::string path = RecoveredSumPath(folder, s.slot, stamp, k);
    if (PathExists(path)) continue;
    sealed.written = path;
    if (!Rewrite(sealHalf.fd, sealHalf.path, FormatSumSnapshot(sealed))) {
      CloseAll(halves, false);
      return Result::Failed;
    }
    sealHalf.valid = true;
    sealHalf.snapshot.sequence = sealed.sequence;
    const NewFile made = WriteNewFile(path, text);
    if (made == NewFile::Taken) continue;
    if (made == NewFile::Failed) {
      CloseAll(halves, false);
      return Result::Failed;
    }
    out.output = path;
    // A logbook that cannot take the line keeps the journal, sealed with
    // this file, so that the next start adds it.
    CloseAll(halves, logbook.AppendOnce(SumEntry(s, logbook.path(), path, stop, kEndRecovered)));
    return Result::Recovered;
  }
  LogError(CantOpenMessage(RecoveredSumPath(folder, s.slot, stamp, kMaxRecoveredNames), EEXIST));
  CloseAll(halves, false);
  return Result::Failed;
}

}  // namespace

void RecoverSumJournals(const std::string& folder, LogbookWriter& logbook, std::vector<RecoveredReading>& recovered,
                        std::vector<std::string>* failed) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::map<std::string, std::string[2]> pairs;
  for (fs::directory_iterator it(fs::u8path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().u8string();
    int slot = 0, half = 0;
    std::string pair;
    if (ParseSumJournalName(name, slot, pair, half)) pairs[pair][half] = folder + PathSeparator() + name;
  }
  for (auto& [key, paths] : pairs) {
    Half halves[2];
    halves[0].path = paths[0];
    halves[1].path = paths[1];
    RecoveredReading reading;
    Result result = Result::Failed;
    try {
      result = RecoverPair(folder, halves, logbook, reading);
    } catch (const std::exception& e) {
      CloseAll(halves, false);
      LogError("can't recover '" + (paths[0].empty() ? paths[1] : paths[0]) + "' (" + e.what() + ")");
    }
    if (result == Result::Recovered) recovered.push_back(reading);
    if (result == Result::Failed && failed != nullptr) failed->push_back(paths[0].empty() ? paths[1] : paths[0]);
  }
}

}  // namespace ct
