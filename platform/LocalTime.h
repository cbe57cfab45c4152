#pragma once
#include <ctime>
#include <string>

namespace ct {

// The thread-safe localtime of the platform; false when `when` has no local time.
bool LocalTime(std::time_t when, std::tm& out);

// Local time with the offset from UTC in effect at `when`, in seconds east
// of Greenwich (3600 for CET, -18000 for EST); false when `when` has no local time.
bool LocalTimeAndOffset(std::time_t when, std::tm& out, long& offsetSeconds);

// "2026-12-19T14:50:27+01:00": local ISO 8601 with its UTC offset; "" when
// `when` has no local time.
std::string LocalIsoTime(std::time_t when);

}  // namespace ct
