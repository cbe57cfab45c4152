#include "LocalTime.h"

#include <time.h>

namespace ct {

bool LocalTime(std::time_t when, std::tm& out) { return localtime_r(&when, &out) != nullptr; }

}  // namespace ct
