#include "EngineSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DataFolder.h"

namespace fs = std::filesystem;

namespace ct::test {

}  // namespace ct::test
