#pragma once
#include <string>

namespace ctt {
extern std::string testDataFolder;  // COUNTER_TIMER_DIR of this test process
}
