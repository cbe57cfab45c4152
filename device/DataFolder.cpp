/*
 * Works out the program's data folder, from the environment or a per-platform default, and builds
 * the settings, output and help paths under it. ResolveDataFolder decides from its arguments
 * alone; DataFolder caches that answer for the path functions.
 */
#include "DataFolder.h"

#include "FileSystem.h"

namespace ct {

std::string ResolveDataFolder(const char* counterTimerDir, const char* home) {
  if (counterTimerDir != nullptr && counterTimerDir[0] != '\0') return counterTimerDir;
#ifdef _WIN32
  (void)home;
  return "C:\\VORN\\Counter Timer";
#else
  std::string base = (home != nullptr && home[0] != '\0') ? home : ".";
  // Drops one trailing slash, so "/home/u/" and "/home/u" give the same folder.
  if (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/VORN/Counter Timer";
#endif
}

const std::string& DataFolder() {
  // Read once: a program keeps the folder it started with.
  static const std::string folder = ResolveDataFolder(EnvironmentValue("COUNTER_TIMER_DIR").c_str(),
                                                      EnvironmentValue("HOME").c_str());
  return folder;
}

namespace {
#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif
std::string InData(const std::string& name) { return DataFolder() + kSep + name; }
}  // namespace

std::string SettingsFilePath(int slot) {
  // Any slot other than 1, not just 0, maps to the first file.
  return InData(slot == 1 ? "Settings_2.txt" : "Settings_1.txt");
}

std::string OutputFolder() { return InData("Output"); }

std::string HelpFilePath() {
  return InData(std::string("Help Files") + kSep + "QTX RV5 Help.chm");
}

}  // namespace ct
