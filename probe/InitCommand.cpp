#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "DataFolder.h"
#include "ProbeCommands.h"

namespace ct::probe {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p; prints each folder it makes.
bool MakeFolders(const std::string& path) {
  if (path.empty() || Exists(path)) return true;
  if (!MakeFolders(Parent(path))) return false;
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "ct_probe: can't make folder '%s' (%s)\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::printf("made %s/\n", path.c_str());
  return true;
}

// Copies `from` to `to` unless `to` exists; a copy is written beside and
// renamed, so a half-copied file never stands under the real name.
bool CopyIfMissing(const std::string& from, const std::string& to) {
  if (Exists(to)) {
    std::printf("kept %s\n", to.c_str());
    return true;
  }
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ct_probe: can't open file '%s' (%s)\n", from.c_str(), std::strerror(errno));
    return false;
  }
  const std::string temporary = to + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.flush();
    if (!out) {
      std::fprintf(stderr, "ct_probe: can't write file '%s'\n", temporary.c_str());
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), to.c_str()) != 0) {
    std::fprintf(stderr, "ct_probe: can't write file '%s' (%s)\n", to.c_str(), std::strerror(errno));
    std::remove(temporary.c_str());
    return false;
  }
  std::printf("made %s\n", to.c_str());
  return true;
}

std::string ExecutableFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  return Parent(path);
}

// Where the sample settings files and the help file are: beside an installed
// ct_probe, else (in a build tree) the project's own folders.
std::string SampleFolder() {
  const std::string installed = ExecutableFolder() + "/../share/counter-timer";
  if (Exists(installed + "/Settings_1.txt")) return installed;
  return CT_SOURCE_SAMPLE_DIR;
}

std::string HelpSource(const std::string& samples) {
  const std::string installed = samples + "/QTX RV5 Help.chm";
  if (Exists(installed)) return installed;
  return CT_BUILD_HELP_FILE;
}

}  // namespace

int RunInit(const Arguments& args) {
  if (!args.empty()) {
    ArgumentError("init takes no arguments");
    return kExitUsage;
  }
  const std::string data = DataFolder();
  const std::string samples = SampleFolder();
  bool ok = MakeFolders(data) && MakeFolders(OutputFolder()) && MakeFolders(Parent(HelpFilePath()));
  if (ok) {
    for (int slot = 0; slot < 2; ++slot) {
      const std::string target = SettingsFilePath(slot);
      ok = CopyIfMissing(samples + target.substr(target.find_last_of('/')), target) && ok;
    }
    const std::string help = HelpSource(samples);
    if (Exists(help)) {
      ok = CopyIfMissing(help, HelpFilePath()) && ok;
    } else {
      std::fprintf(stderr, "ct_probe: no help file to copy (looked for '%s')\n", help.c_str());
    }
  }
  std::printf("data folder: %s\n", data.c_str());
  return ok ? kExitOk : kExitFailed;
}

}  // namespace ct::probe
