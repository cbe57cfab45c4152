// ct_probe series: the fit of a series file (saved by the programs, appended
// by `ct_probe count` or typed by hand), one key=value per line.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "CountStatistics.h"
#include "Log.h"
#include "ProbeCommands.h"
#include "SeriesCsv.h"
#include "SeriesFit.h"

namespace ct::probe {

namespace {

enum class SeriesModel { DeadTime, Absorption, Distance };

// A failed fit is reported on standard output too, where a script looks for the keys, and the exit
// status tells the two cases apart.
int Print(const std::string& failure, const SeriesKeyValues& keys) {
  if (!failure.empty()) {
    std::printf("fit=failed %s\n", failure.c_str());
    return kExitFailed;
  }
  for (const auto& [key, value] : keys) std::printf("%s=%s\n", key.c_str(), value.c_str());
  return kExitOk;
}

}  // namespace

int RunSeries(const Arguments& args) {
  CLI::App app{"fit a series of counted points", "ct_probe series"};
  std::string path;
  SeriesModel model = SeriesModel::DeadTime;
  std::string exponent;
  double deadTime = 0;
  const std::map<std::string, SeriesModel> models = {
      {"dead-time", SeriesModel::DeadTime}, {"absorption", SeriesModel::Absorption}, {"distance", SeriesModel::Distance}};
  app.add_option("FILE", path, "series file: label,counts,seconds per line")->required();
  app.add_option("--model", model,
                 "dead-time (labels 1, 2, 12 and b), absorption (labels: thicknesses) or distance (labels: distances)")
      ->type_name("MODEL")
      ->required()
      ->transform(CLI::CheckedTransformer(models, CLI::ignore_case).description(""));
  app.add_option("--exponent", exponent, "free: fit the distance law's exponent too (default: 2)")
      ->type_name("free")
      ->check(CLI::IsMember({"free"}));
  CLI::Option* deadTimeOption =
      app.add_option("--dead-time", deadTime,
                     "the counter's dead time in s: the curves fit true rates (default: the file's "
                     "counter_dead_time comment, which the Series window keeps, else 0)")
          ->type_name("T");
  const int parsed = ParseCommandLine(app, "series", args);
  if (parsed != kRun) return parsed;
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // as well.
  if (!(deadTime >= 0) || deadTime > 1) {
    ArgumentError("series: --dead-time takes 0 to 1 seconds");
    return kExitUsage;
  }
  // The option's count is tested, not its value, so that even an explicit --dead-time 0 is refused
  // with this model.
  if (deadTimeOption->count() > 0 && model == SeriesModel::DeadTime) {
    ArgumentError("series: --dead-time is for --model absorption or distance; dead-time finds it");
    return kExitUsage;
  }
  if (!exponent.empty() && model != SeriesModel::Distance) {
    ArgumentError("series: --exponent is for --model distance");
    return kExitUsage;
  }

  // The path is taken as UTF-8 on every platform, and binary mode hands the line ends to the
  // parser as they are in the file.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ct_probe: %s\n", CantOpenMessage(path, errno).c_str());
    return kExitFailed;
  }
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "ct_probe: %s: read error\n", path.c_str());
    return kExitFailed;
  }
  std::vector<SeriesPoint> points;
  std::string error;
  if (!ParseSeriesCsv(text, points, error)) {
    std::fprintf(stderr, "ct_probe: %s: %s\n", path.c_str(), error.c_str());
    return kExitFailed;
  }
  // A series the Series window counted keeps the dead time its fit took in.
  double kept = 0;
  // An option on the command line wins over the file's comment: --dead-time 0 fits without the
  // correction even when the file carries a value.
  if (deadTimeOption->count() == 0 && model != SeriesModel::DeadTime && SeriesCsvDeadTime(text, kept)) {
    std::fprintf(stderr, "ct_probe: series: dead time %s s from the file's %s comment\n", FormatReal(kept).c_str(),
                 kSeriesDeadTimeKey);
    deadTime = kept;
  }
  // Each model has its own result type, but all end in the same Print: a non-empty failure text
  // decides the outcome, and the keys are used only without one.
  switch (model) {
    case SeriesModel::DeadTime: {
      const DeadTimeResult r = FitDeadTime(points);
      return Print(r.failure, SeriesFitKeys(r));
    }
    case SeriesModel::Absorption: {
      const AbsorptionResult r = FitAbsorption(points, deadTime);
      return Print(r.failure, SeriesFitKeys(r));
    }
    case SeriesModel::Distance: {
      const DistanceResult r = FitDistance(points, !exponent.empty(), deadTime);
      return Print(r.failure, SeriesFitKeys(r));
    }
  }
  // Every case above returns, so only a value outside the enum would get here.
  return kExitFailed;
}

}  // namespace ct::probe
