#pragma once
// The saved readings that the "Counting statistics" and "Decay fit" windows
// open in place of the running one: an output file's readings as its
// logbook lists them, and the chosen one's channels. No wx.
#include <cstdint>
#include <string>
#include <utility>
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

// Which reading a statistics or decay-fit window shows: the running one,
// or a saved one chosen with Open... until Follow goes back.
class ShownReading {
 public:
  // What the window takes its channels from now.
  StatisticsSource Look(const StatisticsSource& running) const {
    return showingSaved_ ? SavedReadingLook(saved_, opens_) : running;
  }
  void Open(SavedReading chosen) {
    saved_ = std::move(chosen);
    showingSaved_ = true;
    ++opens_;
  }
  void Follow() {
    showingSaved_ = false;
    saved_ = SavedReading();
  }
  bool saved() const { return showingSaved_; }
  // Following the running reading's sum of sweeps (SummedLook) in place of
  // its channels; a saved reading opened meanwhile goes before either.
  void FollowSum(bool sum) { followSum_ = sum; }
  bool followsSum() const { return followSum_ && !showingSaved_; }
  // "<window>: <the saved reading's title>", "<window>: <sumNote>" while
  // following the sum, or `window` alone.
  std::string Title(const std::string& window, const std::string& sumNote = "") const {
    if (showingSaved_) return window + ": " + saved_.title;
    return followSum_ ? window + ": " + sumNote : window;
  }

 private:
  SavedReading saved_;
  bool showingSaved_ = false;
  bool followSum_ = false;
  uint32_t opens_ = 0;
};

}  // namespace ct
