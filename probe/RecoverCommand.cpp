#include <cstdio>

#include "CommandLine.h"
#include "DataFolder.h"
#include "ProbeCommands.h"
#include "JournalRecovery.h"

namespace ct::probe {

// What the programs do at start-up with the journals of readings that were
// never stopped, without starting a window.
int RunRecover(const Arguments& args) {
  CLI::App app("turn the journals of readings that were never stopped into recovered files",
               "ct_probe recover");
  const int parsed = ParseCommandLine(app, "recover", args);
  if (parsed != kRun) return parsed;
  std::vector<std::string> failed;
  const std::vector<RecoveredReading> recovered = RecoverJournals(OutputFolder(), &failed);
  for (const RecoveredReading& r : recovered) {
    std::printf("recovered %s %u\n", r.output.c_str(), r.channels);
    if (r.damaged) std::fprintf(stderr, "%s\n", RecoveryMessage(r).c_str());
  }
  // The reason of each was logged to standard error as it failed.
  for (const std::string& journal : failed) {
    std::fprintf(stderr, "not recovered: %s (it stays for the next recovery)\n", journal.c_str());
  }
  if (!failed.empty()) return kExitFailed;
  if (recovered.empty()) std::printf("nothing to recover\n");
  return kExitOk;
}

}  // namespace ct::probe
