#pragma once
#include <string>

namespace ct::test {
extern std::string testDataFolder;  // COUNTER_TIMER_DIR of this test process
}
