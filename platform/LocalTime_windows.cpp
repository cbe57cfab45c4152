#include "LocalTime.h"

namespace ct {

bool LocalTime(std::time_t when, std::tm& out) { return localtime_s(&out, &when) == 0; }

}  // namespace ct
