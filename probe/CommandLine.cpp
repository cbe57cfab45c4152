/*
 * Turns CLI11's exceptions into exit codes, so a subcommand only compares the result with kRun and
 * returns anything else as it is.
 */
#include "CommandLine.h"

#include <cstdio>
#include <vector>

namespace ct::probe {

int ParseCommandLine(CLI::App& app, const std::string& name, const Arguments& args) {
  try {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so it has to be caught first or --help would end as a
    // usage error.
    std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    ArgumentError(name + ": " + e.what());
    return kExitUsage;
  }
  return kRun;
}

std::string DefaultText(double value, const std::string& unit) {
  char number[32];
  std::snprintf(number, sizeof number, "%g", value);
  return std::string(" (default: ") + number + (unit.empty() ? "" : " " + unit) + ")";
}

}  // namespace ct::probe
