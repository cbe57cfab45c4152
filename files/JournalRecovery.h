#pragma once
// The recovery at a program's start: journals of programs that have ended
// without stopping their readings become output files of their own. A
// running program holds a lock on each of its journals (see LockedFile.h):
// a journal whose lock can be taken belongs to a program that has ended; one
// whose lock is held belongs to a live program and is never touched.
#include <cstdint>
#include <string>
#include <vector>

namespace ct {

struct RecoveredReading {
  std::string journal;  // the journal that was recovered (now removed)
  std::string output;   // the file the channels went to
  uint32_t channels = 0;
  bool damaged = false;
  std::string program;  // from the header, "" when unreadable
  bool sum = false;     // a sum of trigger periods (SumJournalRecovery.h)
  uint32_t sweeps = 0;  // its sweeps
};

// Recovers every journal in `folder` whose program has ended (the sums'
// journals too, see RecoverSumJournals): writes its
// complete lines to "Output_<n> <stamp of its last write> recovered.txt"
// (" recovered 2.txt" and so on when that name is taken), then removes it.
// A journal without channels and without damage is removed silently. Live
// journals are left alone. Failures are logged; a journal that could not be
// written out stays for the next start, and its path goes to `failed`.
// Never throws.
std::vector<RecoveredReading> RecoverJournals(const std::string& folder,
                                              std::vector<std::string>* failed = nullptr);

// Removes the journal at `path` of a reading that needs it no more, unless a
// live program holds it (the recovery of another program at this moment);
// false when it stays.
bool RemoveEndedJournal(const std::string& path);

// "Recovered 120 channels of an unfinished reading into '<path>'", with
// " (its journal was damaged; the damaged end was dropped)" when damaged.
std::string RecoveryMessage(const RecoveredReading& reading);

// "Could not recover '<journal>'; it stays for the next start": for a
// journal that RecoverJournals put in `failed`.
std::string NotRecoveredMessage(const std::string& journal);

}  // namespace ct
