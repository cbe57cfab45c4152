#pragma once
// The subcommands of ct_probe. Each takes the arguments after its name and
// returns the exit status; kExitUsage makes main print the usage text.
#include <memory>
#include <string>
#include <vector>

#include "HidTransport.h"

namespace ct::probe {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

using Arguments = std::vector<std::string>;

struct Subcommand {
  const char* name;
  const char* arguments;  // as shown in the usage text
  const char* summary;
  int (*run)(const Arguments& args);
};

int RunScan(const Arguments& args);
int RunReadSettings(const Arguments& args);
int RunSaveSettings(const Arguments& args);
int RunInit(const Arguments& args);
int RunExchange(const Arguments& args);
int RunStats(const Arguments& args);
int RunRecover(const Arguments& args);
int RunPlateau(const Arguments& args);
int RunFit(const Arguments& args);
int RunRecord(const Arguments& args);
int RunReadings(const Arguments& args);
int RunCount(const Arguments& args);
int RunSeries(const Arguments& args);

// An argument error: printed on standard error before the usage text.
void ArgumentError(const std::string& text);

// Reads the settings files of the first `instruments` slots; false, each
// unreadable one named on standard error, when a file is missing or cannot
// be read: a command must not send the all-zero record in its place.
bool SettingsFilesReadable(int instruments);

// The backend that COUNTER_TIMER_SIMULATE asks for; null, with the reason on
// standard error, when the value is malformed: a check must not report
// "none found" for a typing error.
std::unique_ptr<HidBackend> BackendFromEnvironment();

}  // namespace ct::probe
