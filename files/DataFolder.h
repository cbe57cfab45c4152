#pragma once
// Where the programs keep their files: the data folder holds Settings_1.txt,
// Settings_2.txt, Output/ and "Help Files/". The programs never create it.
#include <string>

namespace ct {

// The folder from the value of COUNTER_TIMER_DIR (used when not empty) or,
// failing that, "<home>/VORN/Counter Timer". Pure, for tests.
std::string ResolveDataFolder(const char* counterTimerDir, const char* home);

// The data folder of this process, resolved once from the environment.
const std::string& DataFolder();

// slot 0 -> "<data>/Settings_1.txt", slot 1 -> "<data>/Settings_2.txt".
std::string SettingsFilePath(int slot);
std::string OutputFolder();    // "<data>/Output"
std::string HelpFilePath();    // "<data>/Help Files/QTX RV5 Help.chm"

}  // namespace ct
