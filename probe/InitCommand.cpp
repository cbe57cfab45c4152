#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "CommandLine.h"
#include "DataFolder.h"
#include "Environment.h"
#include "FileSystem.h"
#include "Logbook.h"
#include "ProbeCommands.h"

namespace ct::probe {
namespace {

bool Exists(const std::string& path) { return PathExists(path); }

// Windows paths may use either separator; a drive root ("C:") has no parent to make.
std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of(PathSeparator() == '/' ? "/" : "/\\");
  if (slash == std::string::npos) return "";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// mkdir -p; prints each folder it makes.
bool MakeFolders(const std::string& path) {
  if (path.empty() || Exists(path)) return true;
  if (!MakeFolders(Parent(path))) return false;
  std::string error;
  if (!MakeFolder(path, error)) {
    std::fprintf(stderr, "ct_probe: can't make folder '%s' (%s)\n", path.c_str(), error.c_str());
    return false;
  }
  std::printf("made %s%c\n", path.c_str(), PathSeparator());
  return true;
}

// Copies `from` to `to` unless `to` exists; a copy is written beside and
// renamed, so a half-copied file never stands under the real name.
bool CopyIfMissing(const std::string& from, const std::string& to) {
  if (Exists(to)) {
    std::printf("kept %s\n", to.c_str());
    return true;
  }
  std::FILE* in = OpenFile(from, "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "ct_probe: can't open file '%s' (%s)\n", from.c_str(), std::strerror(errno));
    return false;
  }
  const std::string temporary = to + ".part";
  std::FILE* out = OpenFile(temporary, "wb");
  bool copied = out != nullptr;
  char buffer[64 * 1024];
  size_t n = 0;
  while (copied && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    copied = std::fwrite(buffer, 1, n, out) == n;
  }
  copied = copied && !std::ferror(in);
  std::fclose(in);
  if (out != nullptr && std::fclose(out) != 0) copied = false;
  if (!copied) {
    std::fprintf(stderr, "ct_probe: can't write file '%s'\n", temporary.c_str());
    RemoveFile(temporary);
    return false;
  }
  std::string error;
  if (!ReplaceFileAtomically(temporary, to, error)) {
    std::fprintf(stderr, "ct_probe: can't write file '%s' (%s)\n", to.c_str(), error.c_str());
    RemoveFile(temporary);
    return false;
  }
  std::printf("made %s\n", to.c_str());
  return true;
}

// Where the sample settings files and the help file are: beside an installed
// ct_probe, else (in a build tree) the project's own folders.
std::string SampleFolder() {
  const char sep = PathSeparator();
  const std::string installed = ProgramFolder() + sep + ".." + sep + "share" + sep + "counter-timer";
  if (Exists(installed + PathSeparator() + "Settings_1.txt")) return installed;
  return CT_SOURCE_SAMPLE_DIR;
}

std::string HelpSource(const std::string& samples) {
  const std::string installed = samples + PathSeparator() + "QTX RV5 Help.chm";
  if (Exists(installed)) return installed;
  return CT_BUILD_HELP_FILE;
}

}  // namespace

int RunInit(const Arguments& args) {
  CLI::App app("make the data folder with the sample settings files, Output and Help Files; "
               "never overwrites a file that exists; tells where the logbook Output/Readings.csv goes",
               "ct_probe init");
  const int parsed = ParseCommandLine(app, "init", args);
  if (parsed != kRun) return parsed;
  const std::string data = DataFolder();
  const std::string samples = SampleFolder();
  bool ok = MakeFolders(data) && MakeFolders(OutputFolder()) && MakeFolders(Parent(HelpFilePath()));
  if (ok) {
    for (int slot = 0; slot < 2; ++slot) {
      const std::string target = SettingsFilePath(slot);
      ok = CopyIfMissing(samples + PathSeparator() + target.substr(Parent(target).size() + 1), target) && ok;
    }
    const std::string help = HelpSource(samples);
    if (Exists(help)) {
      ok = CopyIfMissing(help, HelpFilePath()) && ok;
    } else {
      std::fprintf(stderr, "ct_probe: no help file to copy (looked for '%s')\n", help.c_str());
    }
  }
  // The logbook is not made here: its first reading makes it, header and all.
  std::printf("logbook: %s (a line for every reading written; it comes with the first)\n", LogbookPath().c_str());
  std::printf("data folder: %s\n", data.c_str());
  return ok ? kExitOk : kExitFailed;
}

}  // namespace ct::probe
