#include "SumJournal.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "Environment.h"
#include "FileSystem.h"
#include "JournalFormat.h"
#include "LockedFile.h"
#include "Log.h"
#include "OutputFile.h"

namespace ct {

namespace {

// What a kill may cost: the sweeps of the last second, and the write of the snapshot.
constexpr auto kSnapshotInterval = std::chrono::seconds(1);

}  // namespace

SumJournal::SumJournal(std::string program, std::string folder)
    : program_(std::move(program)), folder_(std::move(folder)) {
  writer_ = std::thread([this] { WriterLoop(); });
}

SumJournal::~SumJournal() {
  Drain();
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
  for (int slot = 0; slot < kMaxDevices; ++slot) Close(slot, false);
  ReportErrors();
}

void SumJournal::ReportErrors() {
  std::vector<std::string> errors;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    errors.swap(errors_);
    errorsPending_ = false;
  }
  for (const std::string& e : errors) LogError(e);
}

uint64_t SumJournal::snapshotsWritten() const {
  std::lock_guard<std::mutex> lock(pendingMutex_);
  return written_;
}

void SumJournal::Close(int slot, bool remove) {
  Pair& p = pairs_[slot];
  // Killed between the two removals, the half left must not hold an older
  // sum than the file written: the newest whole snapshot (the seal) goes
  // last; after a write that failed (a seal that did not reach the disk)
  // the whole older snapshot goes first and the torn half, which the
  // recovery discards, last.
  const int order[2] = {p.lastWriteOk ? 1 - p.lastGood : p.lastGood, p.lastWriteOk ? p.lastGood : 1 - p.lastGood};
  for (const int h : order) {
    if (p.fd[h] < 0) continue;
    std::string reason;
    if (remove) {
      if (!CloseAndRemove(p.fd[h], p.path[h], true, reason)) LogError(CantMessage("remove", p.path[h], reason));
    } else {
      CloseFileHandle(p.fd[h]);
    }
    p.fd[h] = -1;
  }
  p.active = false;
}

void SumJournal::Begin(int slot, const DeviceSettings& settings, uint32_t channelTicks, const std::string& product,
                       const std::string& start) {
  ReportErrors();
  Pending none;
  TakePending(slot, none);
  std::lock_guard<std::mutex> lock(fileMutex_);
  Close(slot, false);
  Pair& p = pairs_[slot];
  // Another program's recovery may take a file between its creation and
  // its lock, find it empty and remove it: a pair that lost a name is made
  // again under the next one.
  for (int attempt = 0; attempt < 3 && !p.active; ++attempt) {
    p = Pair();
    const uint32_t k = ++made_;
    bool made = true;
    for (int h = 0; h < 2 && made; ++h) {
      p.path[h] = folder_ + PathSeparator() + SumJournalFileName(slot, ProcessId(), k, h);
      errno = 0;
      p.fd[h] = CreateNewFile(p.path[h]);
      made = p.fd[h] >= 0 && TryLockFile(p.fd[h]);
      if (!made) {
        LogError(CantMessage("make the sum journal", p.path[h], std::strerror(errno != 0 ? errno : EIO)));
        Close(slot, true);
        return;
      }
    }
    bool linked[2] = {true, true};
    for (int h = 0; h < 2; ++h) {
      std::time_t when = 0;
      LastWrite(p.fd[h], when, linked[h]);
    }
    if (linked[0] && linked[1]) {
      // The new names on the disk too: after a power cut the snapshots must have files to be in.
      SyncFolderOf(p.path[0]);
      p.active = true;
    } else {
      Close(slot, true);
    }
  }
  if (!p.active) return;
  p.head.program = program_;
  p.head.pid = ProcessId();
  p.head.slot = slot;
  p.head.settings = JournalSettingsText(settings, channelTicks);
  p.head.product = product;
  p.head.start = start;
}

void SumJournal::Update(int slot, const SweepSum& sum) {
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    Pending& p = pending_[slot];
    p.due = true;
    p.sweeps = sum.sweeps();
    // Assigned into what the last copy left: no allocation once the sum stops growing.
    p.counts.assign(sum.counts().begin(), sum.counts().end());
    p.reached.assign(sum.reached().begin(), sum.reached().end());
  }
  if (errorsPending_.load()) ReportErrors();
}

bool SumJournal::TakePending(int slot, Pending& into) {
  std::lock_guard<std::mutex> lock(pendingMutex_);
  Pending& p = pending_[slot];
  if (!p.due) return false;
  p.due = false;
  into.sweeps = p.sweeps;
  into.counts.swap(p.counts);
  into.reached.swap(p.reached);
  return true;
}

bool SumJournal::WriteSnapshot(int slot, SumSnapshot& s) {
  Pair& p = pairs_[slot];
  if (!p.active) return false;
  s.sequence = ++p.sequence;
  const std::string bytes = FormatSumSnapshot(s);
  // Each snapshot goes to the half that does not hold the newest whole one:
  // a write cut off leaves that half whole, and after a failed write the
  // next tries the torn half again rather than the only whole snapshot.
  const int h = 1 - p.lastGood;
  errno = 0;
  const bool ok = TruncateHandle(p.fd[h], 0) && SeekTo(p.fd[h], 0) &&
                  WriteSome(p.fd[h], bytes.data(), bytes.size()) == static_cast<long>(bytes.size()) &&
                  SyncHandle(p.fd[h]);
  std::lock_guard<std::mutex> lock(pendingMutex_);
  p.sealed = ok && !s.written.empty();
  p.lastWriteOk = ok;
  if (ok) {
    p.lastGood = h;
    ++written_;
    p.failed = false;
  } else if (!p.failed) {
    p.failed = true;
    errors_.push_back(CantMessage("write", p.path[h], std::strerror(errno != 0 ? errno : EIO)));
    errorsPending_ = true;
  }
  return ok;
}

void SumJournal::WriterLoop() {
  auto next = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(pendingMutex_);
  while (!stop_) {
    const bool due = pending_[0].due || pending_[1].due;
    if (!due) {
      wake_.wait_for(lock, kSnapshotInterval);
      continue;
    }
    // At most one snapshot a second: the cost stays the same however fast the sweeps come.
    if (std::chrono::steady_clock::now() < next) {
      wake_.wait_until(lock, next);
      continue;
    }
    lock.unlock();
    for (int slot = 0; slot < kMaxDevices; ++slot) {
      std::lock_guard<std::mutex> files(fileMutex_);
      if (!TakePending(slot, taken_)) continue;
      SumSnapshot s = pairs_[slot].head;
      s.sweeps = taken_.sweeps;
      s.counts.swap(taken_.counts);
      s.reached.swap(taken_.reached);
      WriteSnapshot(slot, s);
      taken_.counts.swap(s.counts);
      taken_.reached.swap(s.reached);
    }
    next = std::chrono::steady_clock::now() + kSnapshotInterval;
    lock.lock();
  }
}

void SumJournal::Drain() {
  for (int slot = 0; slot < kMaxDevices; ++slot) {
    std::lock_guard<std::mutex> files(fileMutex_);
    Pending p;
    if (!TakePending(slot, p)) continue;
    SumSnapshot s = pairs_[slot].head;
    s.sweeps = p.sweeps;
    s.counts = std::move(p.counts);
    s.reached = std::move(p.reached);
    WriteSnapshot(slot, s);
  }
  ReportErrors();
}

bool SumJournal::Seal(int slot, const SweepSum& sum, const std::string& path, const std::string& stop,
                      const std::string& end) {
  Pending none;
  TakePending(slot, none);
  bool ok = false;
  {
    std::lock_guard<std::mutex> files(fileMutex_);
    SumSnapshot s = pairs_[slot].head;
    s.sweeps = sum.sweeps();
    s.counts = sum.counts();
    s.reached = sum.reached();
    s.written = path;
    s.stop = stop;
    s.end = end;
    ok = WriteSnapshot(slot, s);
  }
  ReportErrors();
  return ok;
}

void SumJournal::Remove(int slot) {
  Pending none;
  TakePending(slot, none);
  std::lock_guard<std::mutex> files(fileMutex_);
  Close(slot, true);
}

bool SumJournal::Keep(int slot, const SweepSum& sum) {
  Pending none;
  TakePending(slot, none);
  bool holds = false;
  {
    std::lock_guard<std::mutex> files(fileMutex_);
    Pair& p = pairs_[slot];
    keptPaths_[slot].clear();
    if (p.active) {
      // Whatever the seal before said, this one has the sum and names no file.
      SumSnapshot s = p.head;
      s.sweeps = sum.sweeps();
      s.counts = sum.counts();
      s.reached = sum.reached();
      holds = WriteSnapshot(slot, s);
      keptPaths_[slot].push_back(p.path[0]);
      keptPaths_[slot].push_back(p.path[1]);
    }
    Close(slot, false);
  }
  ReportErrors();
  return holds;
}

bool SumJournal::LetGoSealed(int slot) {
  Pending none;
  TakePending(slot, none);
  std::lock_guard<std::mutex> files(fileMutex_);
  Pair& p = pairs_[slot];
  keptPaths_[slot].clear();
  const bool sealed = p.active && p.sealed;
  if (sealed) {
    keptPaths_[slot].push_back(p.path[0]);
    keptPaths_[slot].push_back(p.path[1]);
  }
  Close(slot, !sealed);
  return sealed;
}

}  // namespace ct
