#pragma once
// The recovery of sums whose program ended before their stop wrote them
// (their journals' format is in SumJournalFormat.h). RecoverJournals calls
// it, so every program's start recovers sums as it recovers readings.
#include <string>
#include <vector>

#include "JournalRecovery.h"
#include "Logbook.h"

namespace ct {

// Each pair of sum journals in `folder` whose program has ended (neither
// half's lock is held) comes back once: from the newest whole snapshot,
// the sum goes to "Sum_<n> <stamp of its last write> recovered.txt" (" recovered
// 2.txt" and so on), with its logbook line, unless the snapshot is sealed
// with a sum file that holds it whole already (then only its logbook line,
// if missing). A sealed file that holds only a beginning of the sum (a
// write cut off) is taken back first. The recovery seals the journal with
// the file it makes before it makes it, so a recovery cut short is finished
// by the next and never makes a second copy. Journals without a sweep are
// removed; a pair that could not be written out stays, its path in `failed`.
void RecoverSumJournals(const std::string& folder, LogbookWriter& logbook, std::vector<RecoveredReading>& recovered,
                        std::vector<std::string>* failed);

}  // namespace ct
