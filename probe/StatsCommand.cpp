// ct_probe stats: the counting statistics of an output file, computed by the
// same code as ct_graph's statistics window.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CountFileInput.h"
#include "CountStatistics.h"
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

  CountAccumulator series;
  if (!ReadCountFile(path, series)) return kExitFailed;
  const CountStatistics stats = Summarize(series, haveWidth ? width : 0);
  std::fputs(KeyValueText(StatisticsTable(stats, haveWidth)).c_str(), stdout);
  return kExitOk;
}

}  // namespace ct::probe
