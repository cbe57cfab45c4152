#pragma once
// What ct_graph's status bar says in its second field after a stop or a
// trigger-removed marker: which counter-timer's end stopped the reading, and
// the files written with their channel counts. With two counter-timers the
// first to reach its number of channels stops both, so the other's file is
// shorter than its own setting asks; this text is where the user learns why.
#include <cstdint>
#include <string>
#include <vector>

namespace ct {

struct StopReport {
  enum class End { None, ChannelCount, StoreFull };
  struct Output {
    int slot = 0;
    std::string path;
    uint32_t channels = 0;
    bool written = true;
    // The file held a reading stopped within the same second (the names
    // count whole seconds): this one follows its lines.
    bool appended = false;
    // A sum of trigger periods, and its sweeps.
    bool sum = false;
    uint32_t sweeps = 0;
  };
  // Why the reading ended by itself, and which counter-timer (0-based) did it.
  End end = End::None;
  std::vector<int> endSlots;
  uint32_t endChannelCount = 0;  // the number of channels of the first in endSlots
  std::vector<Output> outputs;
};

// "Counter-timer 1 reached its 200 channels and stopped the reading. Wrote
// Output_1 <stamp>.txt: 201 channels; Output_2 <stamp>.txt: 20 channels",
// parts joined by ". ", a failed write last ("Could not write ..."); a file
// that got the reading after an earlier one's lines says so, a sum its
// sweeps ("Sum_1 <stamp>.txt: 200 channels, 57 sweeps").
// Only the file names are shown, not their folder. "" for an empty report.
std::string StopReportText(const StopReport& report);

}  // namespace ct
