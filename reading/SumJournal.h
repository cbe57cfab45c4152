#pragma once
// The writer of the sums' journals (their format and recovery are in
// SumJournalFormat.h and SumJournalRecovery.h). A sum changes in every
// channel at each sweep, so what goes to the disk is a snapshot of it,
// taken at most once a second by a writer thread into one half of the
// journal's pair and synced: killed at any moment, the next start finds the
// sum as it was a second or two before. The reading thread only copies the
// sum over (Update never waits for the disk); the stop's Seal, Remove and
// Keep act at once.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSettings.h"
#include "SumJournalFormat.h"
#include "SweepSum.h"

namespace ct {

class SumJournal {
 public:
  // `program` names the program in the snapshots; journals are made in `folder`.
  SumJournal(std::string program, std::string folder);
  // Hands what is pending to the disk and ends the writer. Journals that
  // were not removed stay: their sum was not written.
  ~SumJournal();
  SumJournal(const SumJournal&) = delete;
  SumJournal& operator=(const SumJournal&) = delete;

  // A sum of instrument `slot` begins: a fresh pair of journal files, held
  // locked, replaces the one it may have had (which is left as it is).
  void Begin(int slot, const DeviceSettings& settings, uint32_t channelTicks, const std::string& product,
             const std::string& start);
  // The sum now is `sum`: the writer takes it to the disk within a second.
  void Update(int slot, const SweepSum& sum);
  // `sum` is about to be written to `path`: a snapshot of it sealed with
  // that file (and `stop`, `end` for its logbook line) is on the disk when
  // this returns true.
  bool Seal(int slot, const SweepSum& sum, const std::string& path, const std::string& stop, const std::string& end);
  // The sum is in its file (and its logbook line): both halves are deleted.
  void Remove(int slot);
  // The sum `sum` could not be written (or its logbook line): the journal
  // is let go unremoved, a snapshot of `sum` on the disk, for the recovery
  // at the next start. True when it holds the sum.
  bool Keep(int slot, const SweepSum& sum);
  // The sum is in the file its last Seal named, but its logbook line is
  // not: the journal, sealed, is let go unremoved, so that the recovery at
  // the next start adds the line and brings back nothing. False, and the
  // journal removed, when that seal is not on the disk: an older snapshot
  // would bring back a second copy.
  bool LetGoSealed(int slot);
  // The files of the pair that the last Keep or LetGoSealed of `slot` let go.
  const std::vector<std::string>& KeptPaths(int slot) const { return keptPaths_[slot]; }
  // Writes what is handed over now, at once: for shutdown, tests and benchmarks.
  void Drain();
  // Snapshots written so far.
  uint64_t snapshotsWritten() const;

 private:
  struct Pair {
    int fd[2] = {-1, -1};
    std::string path[2];
    bool active = false;
    bool failed = false;  // a write failed: told once
    bool sealed = false;  // the last snapshot on the disk is sealed
    uint64_t sequence = 0;
    int lastGood = 0;  // the half that holds the newest whole snapshot (before any: 0, empty)
    bool lastWriteOk = true;  // the last snapshot written is lastGood's
    SumSnapshot head;  // the header fields; counts and seal empty
  };
  struct Pending {
    bool due = false;
    uint32_t sweeps = 0;
    std::vector<uint64_t> counts;
    std::vector<uint32_t> reached;
  };

  void WriterLoop();
  // Under fileMutex_: one snapshot into the half that holds no newer whole one.
  bool WriteSnapshot(int slot, SumSnapshot& snapshot);
  void Close(int slot, bool remove);
  void ReportErrors();
  bool TakePending(int slot, Pending& into);

  const std::string program_;
  const std::string folder_;
  uint32_t made_ = 0;  // pairs made by this process, for their names

  std::mutex fileMutex_;  // the files and pairs_
  Pair pairs_[kMaxDevices];

  mutable std::mutex pendingMutex_;  // pending_, stop_, errors_, written_
  std::condition_variable wake_;
  Pending pending_[kMaxDevices];
  bool stop_ = false;
  std::vector<std::string> errors_;
  std::atomic<bool> errorsPending_{false};
  uint64_t written_ = 0;
  Pending taken_;  // writer thread only

  std::vector<std::string> keptPaths_[kMaxDevices];
  std::thread writer_;
};

}  // namespace ct
