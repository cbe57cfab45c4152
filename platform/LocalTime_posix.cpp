/*
 * Implements both calls with localtime_r, which fills the caller's tm instead of a static one
 * shared between threads.
 */
#include "LocalTime.h"

#include <time.h>

namespace ct {

bool LocalTime(std::time_t when, std::tm& out) { return localtime_r(&when, &out) != nullptr; }

bool LocalTimeAndOffset(std::time_t when, std::tm& out, long& offsetSeconds) {
  if (localtime_r(&when, &out) == nullptr) return false;
  offsetSeconds = out.tm_gmtoff;
  return true;
}

}  // namespace ct
