// ct_probe count: one point of a series on every attached counter-timer,
// counted as a plateau step counts, without touching the high voltage;
// --append adds the first instrument's point to a series file.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <string>
#include <thread>

#include "CommandLine.h"
#include "DeviceLink.h"
#include "FileSystem.h"
#include "Log.h"
#include "ProbeCommands.h"
#include "ProbePower.h"
#include "SeriesCount.h"
#include "SeriesCsv.h"
#include "TerminationSignals.h"

namespace ct::probe {

namespace {

// Short enough that a reply never fills the instrument's buffer (478 ticks,
// 96 ms) between two fetches.
constexpr int kPollMillis = 10;

std::string Real(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Appends `point` to the series file at `path`, with the header first when
// the file is new or empty, and syncs it; false with the reason on
// standard error.
bool AppendPoint(const std::string& path, const SeriesPoint& point) {
  std::FILE* file = OpenFile(path, "ab");
  if (file == nullptr) {
    std::fprintf(stderr, "ct_probe: %s\n", CantOpenMessage(path, errno).c_str());
    return false;
  }
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  const std::string text = (size == 0 ? std::string(kSeriesCsvHeader) + "\r\n" : std::string()) + SeriesCsvRow(point);
  const bool written = size >= 0 && std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                       std::fflush(file) == 0 && SyncFile(file);
  const int reason = errno;
  // A row written in part would spoil the file for every fit: take it back,
  // so that counting the point again appends it once.
  if (!written && size >= 0) TruncateFile(file, static_cast<uint64_t>(size));
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "ct_probe: can't write file '%s' (%s)\n", path.c_str(), std::strerror(reason));
    return false;
  }
  return true;
}

}  // namespace

int RunCount(const Arguments& args) {
  CLI::App app{"count one point of a series", "ct_probe count"};
  double seconds = 0;
  std::string label;
  std::string appendPath;
  app.add_option("--seconds", seconds, "counting time, in s of instrument time")->type_name("S")->required();
  app.add_option("--label", label, "the point's value: 1, 2, 12 or b for a dead time, a thickness, a distance")
      ->type_name("VALUE");
  app.add_option("--append", appendPath, "add the first instrument's point to this series file")->type_name("FILE");
  const int parsed = ParseCommandLine(app, "count", args);
  if (parsed != kRun) return parsed;
  if (SeriesCountTicks(seconds) == 0) {
    ArgumentError("count: the counting time must be at least 0.0002 s and at most 86400 s");
    return kExitUsage;
  }
  // Without --append the label is only printed, and may be left out.
  if ((!label.empty() || !appendPath.empty()) && !SeriesLabelIsValid(label)) {
    ArgumentError("count: a label is not empty, holds no comma, quote or line end, no blank at either end, and "
                  "does not begin with #");
    return kExitUsage;
  }

  DeviceLink link(MakeBackendFromEnvironment());
  if (link.FindDevices() == 0) {
    std::fprintf(stderr, "ct_probe: no counter-timer answered\n");
    return kExitFailed;
  }
  if (!SettingsFilesReadable(link.deviceCount())) return kExitFailed;
  std::atomic<int> signalNumber{0};
  TerminationWatch watch([&signalNumber](int s) { signalNumber = s; });

  SeriesCount count(link);
  std::string error;
  if (!count.Begin(seconds, error)) {
    std::fprintf(stderr, "ct_probe: %s\n", error.c_str());
    link.ReleaseDevices();
    return kExitFailed;
  }
  ProbePower power([&count] { count.Stop(); });
  power.Running();
  while (count.Poll()) {
    if (signalNumber != 0) {
      count.Stop();
      break;
    }
    if (!count.moreWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMillis));
    power.Dispatch();
  }
  link.ReleaseDevices();
  if (signalNumber != 0) return 128 + signalNumber;
  if (power.ended()) return 128 + SIGTERM;
  if (count.end() == SeriesCountEnd::Lost) {
    std::fprintf(stderr, "ct_probe: counter-timer %d stopped answering; the point was not counted\n",
                 count.lostSlot() + 1);
    return kExitFailed;
  }
  for (int slot = 0; slot < count.instruments(); ++slot) {
    const double counts = static_cast<double>(count.counts(slot));
    std::printf("device=%d label=%s counts=%llu seconds=%s rate=%s rate_sd=%s\n", slot + 1, label.c_str(),
                static_cast<unsigned long long>(count.counts(slot)), Real(count.seconds()).c_str(),
                Real(counts / count.seconds()).c_str(), Real(std::sqrt(counts) / count.seconds()).c_str());
  }
  std::fflush(stdout);
  if (!appendPath.empty() && !AppendPoint(appendPath, {label, count.counts(0), count.seconds()})) return kExitFailed;
  return kExitOk;
}

}  // namespace ct::probe
