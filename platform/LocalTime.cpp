/*
 * Formats a moment as local ISO 8601 text from the fields and offset that LocalTimeAndOffset
 * supplies.
 */
#include "LocalTime.h"

#include <cstdio>
#include <cstdlib>

namespace ct {

std::string LocalIsoTime(std::time_t when) {
  std::tm tm{};
  long offset = 0;
  if (!LocalTimeAndOffset(when, tm, offset)) return std::string();
  // The sign is printed separately, so -12600 s becomes 210 minutes and then -03:30.
  const long minutes = std::labs(offset) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", 1900 + tm.tm_year, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

}  // namespace ct
