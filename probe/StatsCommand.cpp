// ct_probe stats: the counting statistics of an output file, computed by the
// same code as ct_graph's statistics window.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CountFile.h"
#include "CountStatistics.h"
#include "Log.h"
#include "ProbeCommands.h"

namespace ct::probe {

int RunStats(const Arguments& args) {
  std::string path;
  double width = 0;
  bool haveWidth = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--width") {
      if (i + 1 >= args.size()) {
        ArgumentError("--width needs a number of seconds");
        return kExitUsage;
      }
      const std::string& text = args[++i];
      char* end = nullptr;
      width = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !std::isfinite(width) || width <= 0) {
        ArgumentError("--width takes a positive number of seconds, not '" + text + "'");
        return kExitUsage;
      }
      haveWidth = true;
    } else if (path.empty() && !args[i].empty()) {
      path = args[i];
    } else {
      ArgumentError("stats takes one FILE and optionally --width SECONDS");
      return kExitUsage;
    }
  }
  if (path.empty()) {
    ArgumentError("stats needs the FILE to read");
    return kExitUsage;
  }

  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ct_probe: %s\n", CantOpenMessage(path, errno).c_str());
    return kExitFailed;
  }
  CountAccumulator series;
  const CountFileResult read = ReadCounts(in, series);
  if (!read.ok) {
    std::fprintf(stderr, "ct_probe: %s: line %llu: %s\n", path.c_str(),
                 static_cast<unsigned long long>(read.badLine), read.reason.c_str());
    return kExitFailed;
  }
  if (in.bad()) {
    std::fprintf(stderr, "ct_probe: %s: read error\n", path.c_str());
    return kExitFailed;
  }
  const CountStatistics stats = Summarize(series, haveWidth ? width : 0);
  std::fputs(KeyValueText(StatisticsTable(stats, haveWidth)).c_str(), stdout);
  return kExitOk;
}

}  // namespace ct::probe
