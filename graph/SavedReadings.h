#pragma once
// The saved readings that the "Counting statistics" and "Decay fit" windows
// open in place of the running one: an output file's readings as its
// logbook lists them, and the chosen one's channels. No wx.
#include <string>
#include <vector>

#include "FollowedReading.h"
#include "Logbook.h"

namespace ct {

// The readings of the output file at `path` in the logbook beside it; the
// logbook's warnings are logged.
std::vector<LogbookEntry> SavedReadingsOf(const std::string& path);

// "2: started 2026-12-19T14:50:27+01:00, 120 channels of 1 s": a line of the
// list a window offers for an appended file (`k` counts from 0).
std::string SavedReadingLabel(const LogbookEntry& entry, size_t k);

// Loads reading `k` of `readings` (the file's, from SavedReadingsOf) of the
// output file at `path`, with the logbook's width; or, with no readings,
// the whole file with `widthSeconds`. False with the reason in `error` when
// the file cannot be read, holds no count, or holds fewer lines than the
// logbook says.
bool LoadSavedReading(const std::string& path, const std::vector<LogbookEntry>& readings, size_t k,
                      double widthSeconds, SavedReading& out, std::string& error);

}  // namespace ct
