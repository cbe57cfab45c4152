#pragma once
// Every subcommand parses its arguments with CLI11 through here, so that
// each has --help and all report a wrong argument alike.
#include <string>

#include <CLI/CLI.hpp>

#include "ProbeCommands.h"

namespace ct::probe {

// ParseCommandLine's answer when the subcommand is to run.
constexpr int kRun = -1;

// Parses `args` (those after the subcommand's name) into `app`'s options.
// kRun to go on; kExitOk after --help, printed on standard output; kExitUsage
// after a wrong argument, told on standard error as "ct_probe: NAME: ...".
int ParseCommandLine(CLI::App& app, const std::string& name, const Arguments& args);

// " (default: 2 s)": an option's default in its --help, from the constant the
// code uses, so the two cannot drift apart.
std::string DefaultText(double value, const std::string& unit);

}  // namespace ct::probe
