#include "LocalTime.h"

#include <time.h>

namespace ct {

bool LocalTime(std::time_t when, std::tm& out) { return localtime_s(&out, &when) == 0; }

bool LocalTimeAndOffset(std::time_t when, std::tm& out, long& offsetSeconds) {
  if (localtime_s(&out, &when) != 0) return false;
  // The CRT has no tm_gmtoff: the local fields read as if they were UTC,
  // minus the moment itself, are the offset (daylight saving included).
  std::tm copy = out;
  const std::time_t asUtc = _mkgmtime(&copy);
  if (asUtc == static_cast<std::time_t>(-1)) return false;
  offsetSeconds = static_cast<long>(asUtc - when);
  return true;
}

}  // namespace ct
