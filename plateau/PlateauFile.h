#pragma once
// The scan's file of one instrument: "Output/Plateau_<n> <stamp>.csv", a
// header line and one line per step, each brought to the disk before the
// next step begins, so that a crash loses at most the step that was running.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "PlateauAnalysis.h"

namespace ct {

// "<data>/Output/Plateau_1 <stamp>.csv" for slot 0, "Plateau_2 ..." for slot 1.
std::string PlateauFilePath(int slot, const std::string& stamp);

constexpr char kPlateauCsvHeader[] = "voltage,counts,seconds,rate,rate_sd";

// A real number as the scan prints it: %.6g.
std::string FormatPlateauReal(double value);
// One step's CSV line without its line end.
std::string PlateauCsvLine(const PlateauStep& step);
// The header and every step, lines ended with CR LF (the "Save..." file).
std::string PlateauCsv(const std::vector<PlateauStep>& steps);

class PlateauFile {
 public:
  PlateauFile() = default;
  ~PlateauFile();
  PlateauFile(const PlateauFile&) = delete;
  PlateauFile& operator=(const PlateauFile&) = delete;

  // Makes `path` (a ".csv" name) with the header; when a file of that name
  // exists, "<name> (2).csv" and so on instead, so no scan's file is ever
  // replaced (path() tells which). False when it cannot be made or written;
  // the reason is logged with the path, once, and kept in error().
  bool Open(const std::string& path);
  // Appends the step's line and syncs it to the disk. A line that cannot be
  // written is taken back whole; false then, with error() as for Open, and
  // the file is given up.
  bool Append(const PlateauStep& step);
  // A file that got no step is removed: a header alone is no scan.
  void Close();
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  // A step's line reached the disk: the file stays after Close (a file given
  // up after a failed write keeps the steps before it).
  bool holdsSteps() const { return anyStep_; }

 private:
  bool Write(const std::string& line);
  void Fail(const std::string& message);
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string error_;
  uint64_t size_ = 0;  // bytes written and synced
  bool anyStep_ = false;
};

}  // namespace ct
