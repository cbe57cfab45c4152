#include "PlateauFile.h"

#include <cerrno>
#include <cstring>

#include "DataFolder.h"
#include "FileSystem.h"
#include "Log.h"

namespace ct {

std::string PlateauFilePath(int slot, const std::string& stamp) {
  return OutputFolder() + PathSeparator() + "Plateau_" + std::to_string(slot + 1) + " " + stamp + ".csv";
}

std::string FormatPlateauReal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string PlateauCsvLine(const PlateauStep& step) {
  return std::to_string(step.voltage) + ',' + std::to_string(step.counts) + ',' +
         FormatPlateauReal(step.seconds) + ',' + FormatPlateauReal(step.rate) + ',' +
         FormatPlateauReal(step.rateSd);
}

std::string PlateauCsv(const std::vector<PlateauStep>& steps) {
  std::string text = std::string(kPlateauCsvHeader) + "\r\n";
  for (const PlateauStep& step : steps) text += PlateauCsvLine(step) + "\r\n";
  return text;
}

PlateauFile::~PlateauFile() { Close(); }

namespace {

// Two scans started within one second share a stamp: the later one gets
// " (2)", " (3)", ... before ".csv" rather than replacing the earlier file.
std::string UnusedPath(const std::string& path) {
  if (!PathExists(path)) return path;
  const std::string base = path.substr(0, path.size() - 4);
  for (int k = 2;; ++k) {
    const std::string next = base + " (" + std::to_string(k) + ").csv";
    if (!PathExists(next)) return next;
  }
}

}  // namespace

bool PlateauFile::Open(const std::string& path) {
  Close();
  path_ = UnusedPath(path);
  file_ = OpenFile(path_, "wb");
  if (file_ == nullptr) {
    LogError(CantOpenMessage(path_, errno));
    return false;
  }
  return Write(std::string(kPlateauCsvHeader) + "\r\n");
}

bool PlateauFile::Append(const PlateauStep& step) {
  return file_ != nullptr && Write(PlateauCsvLine(step) + "\r\n");
}

bool PlateauFile::Write(const std::string& line) {
  if (std::fwrite(line.data(), 1, line.size(), file_) == line.size() && SyncFile(file_)) return true;
  LogError(path_ + ": " + std::strerror(errno));
  // Reported once: the scan goes on, the file is given up.
  std::fclose(file_);
  file_ = nullptr;
  return false;
}

void PlateauFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace ct
