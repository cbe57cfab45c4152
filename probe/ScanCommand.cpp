/*
 * Picks the backend that record and scan talk through, and lists the counter-timers found on it. A
 * backend moves into a DeviceLink, which finds the devices and keeps their details and open errors
 * until the listing is done and they are released. The list goes to standard output, errors and
 * advice to standard error.
 */
#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "Logbook.h"
#include "DeviceLink.h"
#include "Environment.h"
#include "FileSystem.h"
#include "ProbeCommands.h"
#include "SimulatedCounterTimer.h"

namespace ct::probe {
namespace {


}  // namespace

std::unique_ptr<HidBackend> BackendFromEnvironment() {
  const std::string value = EnvironmentValue("COUNTER_TIMER_SIMULATE");
  if (!value.empty()) {
    SimulatorOptions options;
    std::string error;
    // The parsed options are dropped: this pass only turns a malformed value into a message and a
    // null backend, which callers must check for.
    if (!ParseSimulatorOptions(value, options, error)) {
      std::fprintf(stderr, "ct_probe: COUNTER_TIMER_SIMULATE: %s\n", error.c_str());
      return nullptr;
    }
  }
  return MakeBackendFromEnvironment();
}

int RunScan(const Arguments& args) {
  CLI::App app("find the counter-timers as the programs do and list them", "ct_probe scan");
  app.footer("Prints one line per counter-timer kept: its number (1 or 2, as exchange takes it), product\n"
             "string and path; then count=N.");
  const int parsed = ParseCommandLine(app, "scan", args);
  if (parsed != kRun) return parsed;
  std::unique_ptr<HidBackend> backend = BackendFromEnvironment();
  if (!backend) return kExitFailed;
  DeviceLink link(std::move(backend));
  const int count = link.FindDevices();
  // Numbered 1 and 2, as exchange takes them and the output files name them.
  for (int slot = 0; slot < count; ++slot) {
    const HidDeviceInfo& info = link.table.keptInfo[slot];
    std::printf("%d %s %s\n", slot + 1, ProductText(info.product).c_str(), info.path.c_str());
  }
  std::printf("count=%d\n", count);
  std::fflush(stdout);
  // Two refused devices give two error lines but the long advice once, after the loop.
  bool accessRefused = false;
  for (const std::string& error : link.lastOpenErrors) {
    std::fprintf(stderr, "ct_probe: a counter-timer could not be opened: %s\n", error.c_str());
    if (error.find("Permission denied") != std::string::npos) accessRefused = true;
  }
  if (accessRefused) {
    std::fprintf(stderr,
                 "ct_probe: access to the counter-timer was refused. Install the udev rule for the\n"
                 "counter-timer (70-counter-timer.rules in /etc/udev/rules.d, then\n"
                 "'udevadm control --reload' and plug the instrument in again), or run as a user\n"
                 "who may open /dev/hidraw*.\n");
  }
  link.ReleaseDevices();
  // Finding nothing is still a result: count=0 is printed and the status is success.
  return kExitOk;
}

}  // namespace ct::probe
