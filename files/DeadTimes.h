#pragma once
// Each instrument's dead time, for the rates corrected for it: "<data>/Dead
// times.txt", beside the settings files (whose format has no room for it)
// and apart from ct_graph's window fields, since it belongs to the
// instrument's tube, not to a window: "device_1=0.0002" and "device_2=..."
// in seconds, one key=value line each (WindowFields' format). A missing
// file or key is a dead time of 0.
#include <string>

namespace ct {

std::string DeadTimesPath();  // "<data>/Dead times.txt"

// The largest dead time a tube is given (as the simulator's): 1 s.
constexpr double kMaxDeadTime = 1.0;

// Reads a dead time as the file and the windows write it: a number of
// seconds from 0 to kMaxDeadTime; false otherwise.
bool ParseDeadTime(const std::string& text, double& seconds);

// The dead time of `slot` in `path`; 0 when there is none, or none that
// ParseDeadTime reads (a broken line is told in the log, so a caller reads
// it when it starts, not at every refresh).
double ReadDeadTime(const std::string& path, int slot);

// Keeps `seconds` for `slot` in `path`, the other instrument's line kept;
// replaced whole. False on a failed write (logged) or a value ParseDeadTime
// would refuse.
bool SaveDeadTime(const std::string& path, int slot, double seconds);

}  // namespace ct
