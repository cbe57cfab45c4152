#pragma once
#include <ctime>

namespace ct {

// The thread-safe localtime of the platform; false when `when` has no local time.
bool LocalTime(std::time_t when, std::tm& out);

}  // namespace ct
