#pragma once
// A series' own file, "Output/Series_<n> <stamp>.csv" (SeriesCsv's format):
// made exclusively at the series' first point, so no earlier file is ever
// replaced, and from then on brought up to date whole after every change
// (a row counted, a row deleted, the fit that follows), each time through a
// temporary file renamed over it and synced, so a reader or a power cut
// finds the series before the change or after it, never half of it.
#include <string>
#include <vector>

#include "SeriesCsv.h"

namespace ct {

// "<data>/Output/Series_1 <stamp>.csv" for slot 0, "Series_2 ..." for slot 1.
std::string SeriesFilePath(int slot, const std::string& stamp);

class SeriesFile {
 public:
  // Writes the series. The first write makes the file at `path` (when a
  // file of that name exists, "<name> (2).csv" and so on); later writes
  // replace the contents of the file it made, whatever `path` says. False
  // when it cannot be written: the reason is logged with the path and kept
  // in error(); the next Write tries again (a first one anew).
  bool Write(const std::string& path, const std::vector<SeriesPoint>& points, const SeriesKeyValues& fit);
  // The next Write makes a new file.
  void Forget();
  const std::string& path() const { return path_; }  // "" until a file is made
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};

}  // namespace ct
