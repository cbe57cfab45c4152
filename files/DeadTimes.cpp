/*
 * Keeps one dead time per instrument as text under a key made from its slot. Reading and saving
 * hold to the same range, and a stored value that cannot be used counts as 0.
 */
#include "DeadTimes.h"

#include <cmath>
#include <cstdio>

#include "DataFolder.h"
#include "FileSystem.h"
#include "Log.h"
#include "NumberText.h"
#include "WindowFields.h"

namespace ct {

namespace {
// Slots count from 0 and keys from 1, so slot 0 is device_1.
std::string Key(int slot) { return "device_" + std::to_string(slot + 1); }
}  // namespace

std::string DeadTimesPath() { return DataFolder() + PathSeparator() + "Dead times.txt"; }

bool ParseDeadTime(const std::string& text, double& seconds) {
  double value = 0;
  // Written as !(value >= 0) so that NaN is refused too; seconds is left alone on failure.
  if (!ParseReal(text, value) || !(value >= 0) || value > kMaxDeadTime) return false;
  seconds = value;
  return true;
}

double ReadDeadTime(const std::string& path, int slot) {
  const WindowFields fields = ReadWindowFields(path);
  const auto found = fields.find(Key(slot));
  if (found == fields.end()) return 0;
  double seconds = 0;
  if (!ParseDeadTime(found->second, seconds)) {
    LogWarning("'" + path + "': the dead time " + Key(slot) + "=" + found->second +
               " is not a number of seconds from 0 to 1; 0 is taken");
    return 0;
  }
  return seconds;
}

bool SaveDeadTime(const std::string& path, int slot, double seconds) {
  if (!(seconds >= 0) || seconds > kMaxDeadTime) return false;
  char text[40];
  // Six significant digits are kept: 0.000212345678 is stored as 0.000212346.
  std::snprintf(text, sizeof text, "%.6g", seconds);
  return RememberWindowFields(path, {{Key(slot), text}});
}

}  // namespace ct
