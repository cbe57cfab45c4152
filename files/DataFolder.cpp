/*
 * Builds the paths of the programs' files below one folder, which DataFolder works out from the
 * environment at its first call and the path functions then share.
 */
#include "DataFolder.h"

#include "Environment.h"
#include "FileSystem.h"

namespace ct {

std::string ResolveDataFolder(const char* counterTimerDir, const char* home) {
  if (counterTimerDir != nullptr && counterTimerDir[0] != '\0') return counterTimerDir;
  const char sep = PathSeparator();
  return DataFolderParent(home) + sep + "VORN" + sep + "Counter Timer";
}

const std::string& DataFolder() {
  // Read once: a program keeps the folder it started with.
  static const std::string folder = ResolveDataFolder(EnvironmentValue("COUNTER_TIMER_DIR").c_str(),
                                                      EnvironmentValue("HOME").c_str());
  return folder;
}

namespace {
std::string InData(const std::string& name) { return DataFolder() + PathSeparator() + name; }
}  // namespace

std::string SettingsFilePath(int slot) {
  // Only slot 1 selects the second file; every other value gets the first.
  return InData(slot == 1 ? "Settings_2.txt" : "Settings_1.txt");
}

std::string OutputFolder() { return InData("Output"); }

std::string HelpFilePath() {
  return InData(std::string("Help Files") + PathSeparator() + "QTX RV5 Help.chm");
}

}  // namespace ct
