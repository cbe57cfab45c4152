#pragma once
// Work in the background that must not take the processor from a reading.

namespace ct {

// Lowers the calling thread's scheduling priority below that of the
// program's other threads (nice +10 for this thread alone on Linux, below
// normal on Windows), so that where they compete for a processor the
// reading tick runs first. False when the system refused (the thread then
// runs on as it was); never raises it.
bool LowerThisThreadsPriority();

}  // namespace ct
