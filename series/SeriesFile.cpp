/*
 * Keeps one series in one file by writing its whole text each time. An empty path_ marks that no
 * file is made yet: the first Write creates one under a free name and remembers it, and later ones
 * save over that file until Forget clears the path.
 */
#include "SeriesFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DataFolder.h"
#include "FileSystem.h"
#include "Log.h"
#include "OutputFile.h"
#include "WholeFile.h"

namespace ct {

std::string SeriesFilePath(int slot, const std::string& stamp) {
  return OutputFolder() + PathSeparator() + "Series_" + std::to_string(slot + 1) + " " + stamp + ".csv";
}

bool SeriesFile::Write(const std::string& path, const std::vector<SeriesPoint>& points, const SeriesKeyValues& fit) {
  const std::string text = SeriesCsv(points, fit);
  error_.clear();
  if (!path_.empty()) {
    if (SaveWholeFile(path_, text)) return true;
    error_ = "can't write file '" + path_ + "'";
    return false;
  }
  std::string chosen;
  std::FILE* file = OpenNewNumberedFile(path, chosen);
  if (file == nullptr) {
    error_ = CantOpenMessage(chosen, errno);
    LogError(error_);
    return false;
  }
  // Cleared so that an old errno is not taken for this write's reason; EIO stands in when none is
  // set.
  errno = 0;
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && SyncFile(file);
  int reason = errno != 0 ? errno : EIO;
  // Closing can still report a failed write, but an earlier failure keeps its own reason.
  if (std::fclose(file) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (!written) {
    // A file cut short would be read as a shorter series: none at all, and
    // the next write makes it anew.
    RemoveFile(chosen);
    error_ = CantMessage("write", chosen, std::strerror(reason));
    LogError(error_);
    return false;
  }
  SyncFolderOf(chosen);
  // Set only after full success, so a failed first write starts again with a new file.
  path_ = chosen;
  return true;
}

void SeriesFile::Forget() {
  path_.clear();
  error_.clear();
}

}  // namespace ct
