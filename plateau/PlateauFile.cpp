/*
 * Writes a scan's CSV file step by step, or the whole scan as one text. Open() makes the file and
 * its header, and Append() adds a line through Write(), which counts it only once it is synced.
 * When a write fails, the file is cut back to its last whole line, the error is logged and the
 * file is closed, so later Append() calls return false.
 */
#include "PlateauFile.h"

#include <cerrno>
#include <cstring>

#include "DataFolder.h"
#include "FileSystem.h"
#include "Log.h"
#include "OutputFile.h"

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

bool PlateauFile::Open(const std::string& path) {
  // Must come before the resets below: Close() looks at anyStep_ and path_ of the previous file,
  // and with anyStep_ already cleared it would delete a finished scan.
  Close();
  error_.clear();
  size_ = 0;
  anyStep_ = false;
  // Two scans started within one second share a stamp: the later one gets
  // " (2)", " (3)", ... before ".csv".
  file_ = OpenNewNumberedFile(path, path_);
  if (file_ == nullptr) {
    Fail(CantOpenMessage(path_, errno));
    return false;
  }
  SyncFolderOf(path_);
  return Write(std::string(kPlateauCsvHeader) + "\r\n");
}

bool PlateauFile::Append(const PlateauStep& step) {
  if (file_ == nullptr) return false;
  if (!Write(PlateauCsvLine(step) + "\r\n")) return false;
  anyStep_ = true;
  return true;
}

bool PlateauFile::Write(const std::string& line) {
  // Cleared so that an old error is not reported for this write; if the failure sets none, EIO
  // stands in.
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file_) == line.size() && SyncFile(file_)) {
    size_ += line.size();
    return true;
  }
  // Saved at once, since the cutting back below can change errno.
  const int error = errno != 0 ? errno : EIO;
  // A cut-off line would be read as a step: the file ends at its last whole line.
  if (!TruncateFile(file_, size_) || !SyncFile(file_)) {
    LogError(CantMessage("cut back the cut-off last line of", path_, std::strerror(errno != 0 ? errno : EIO)));
  }
  Fail(CantMessage("write", path_, std::strerror(error)));
  return false;
}

void PlateauFile::Fail(const std::string& message) {
  error_ = message;
  LogError(message);
  // Reported once: the file is given up.
  Close();
}

void PlateauFile::Close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  // Decided after fclose, because Windows normally refuses to delete a file that is still open.
  if (!anyStep_) RemoveFile(path_);
}

}  // namespace ct
