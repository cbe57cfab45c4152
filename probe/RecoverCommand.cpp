#include <cstdio>

#include "DataFolder.h"
#include "ProbeCommands.h"
#include "JournalRecovery.h"

namespace ct::probe {

// What the programs do at start-up with the journals of readings that were
// never stopped, without starting a window.
int RunRecover(const Arguments& args) {
  if (!args.empty()) {
    ArgumentError("recover takes no arguments");
    return kExitUsage;
  }
  const std::vector<RecoveredReading> recovered = RecoverJournals(OutputFolder());
  for (const RecoveredReading& r : recovered) {
    std::printf("recovered %s %u\n", r.output.c_str(), r.channels);
    if (r.damaged) std::fprintf(stderr, "%s\n", RecoveryMessage(r).c_str());
  }
  if (recovered.empty()) std::printf("nothing to recover\n");
  return kExitOk;
}

}  // namespace ct::probe
