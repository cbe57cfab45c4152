// ct_probe readings: the logbook's readings, one per line, for scripts.
#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Logbook.h"
#include "LoggedReading.h"
#include "ProbeCommands.h"

namespace ct::probe {

namespace {

// A value as "key=value"; one with a space, a quote or nothing in double
// quotes, a quote or backslash inside escaped with a backslash.
std::string Pair(const char* key, const std::string& value) {
  if (!value.empty() && value.find_first_of(" \t\"\\\r\n") == std::string::npos) return std::string(key) + "=" + value;
  std::string quoted = std::string(key) + "=\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Pair(const char* key, uint64_t value) { return Pair(key, std::to_string(value)); }

}  // namespace

int RunReadings(const Arguments& args) {
  CLI::App app{"print the readings of the logbook Output/Readings.csv, one per line", "ct_probe readings"};
  std::string file;
  app.add_option("--file", file, "only the readings of this output file (its name in Output)")->type_name("NAME");
  const int parsed = ParseCommandLine(app, "readings", args);
  if (parsed != kRun) return parsed;

  const std::string logbook = LogbookPath();
  const LogbookContents book = ReadLogbook(logbook);
  for (const std::string& warning : book.warnings) {
    std::fprintf(stderr, "ct_probe: %s: %s\n", logbook.c_str(), warning.c_str());
  }
  for (const LogbookEntry& e : book.entries) {
    if (!file.empty() && e.file != file) continue;
    const std::string line =
        Pair("file", e.file) + " " + Pair("first_line", e.firstLine) + " " + Pair("lines", e.lines) + " " +
        Pair("instrument", static_cast<uint64_t>(e.instrument)) + " " + Pair("product", e.product) + " " +
        Pair("program", e.program) + " " + Pair("start", e.start) + " " + Pair("stop", e.stop) + " " +
        Pair("ticks", e.ticks) + " " + Pair("width", e.width) + " " + Pair("unit", e.unit) + " " +
        Pair("ticks_per_channel", e.ticksPerChannel) + " " + Pair("channel_count", e.channelCount) + " " +
        Pair("high_voltage", e.highVoltage) + " " + Pair("discriminator", e.discriminator) + " " +
        Pair("trigger_mode", e.triggerMode) + " " + Pair("end", e.end) + " " + Pair("version", e.version);
    // Only a sum of trigger periods has sweeps; other lines stay as they were.
    const std::string sum =
        e.sweeps.empty() ? "" : " " + Pair("sweeps", e.sweeps) + " " + Pair("min_sweeps", e.minSweeps);
    std::printf("%s%s\n", line.c_str(), sum.c_str());
  }
  return kExitOk;
}

}  // namespace ct::probe
