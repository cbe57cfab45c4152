#include <cstdio>

#include "CommandLine.h"
#include "DataFolder.h"
#include "ProbeCommands.h"
#include "ReadingJournal.h"

namespace ct::probe {

// What the programs do at start-up with the journals of readings that were
// never stopped, without starting a window.
int RunRecover(const Arguments& args) {
  CLI::App app("turn the journals of readings that were never stopped into recovered files",
               "ct_probe recover");
  const int parsed = ParseCommandLine(app, "recover", args);
  if (parsed != kRun) return parsed;
  const std::vector<RecoveredReading> recovered = RecoverJournals(OutputFolder());
  for (const RecoveredReading& r : recovered) {
    std::printf("recovered %s %u\n", r.output.c_str(), r.channels);
    if (r.damaged) std::fprintf(stderr, "%s\n", RecoveryMessage(r).c_str());
  }
  if (recovered.empty()) std::printf("nothing to recover\n");
  return kExitOk;
}

}  // namespace ct::probe
