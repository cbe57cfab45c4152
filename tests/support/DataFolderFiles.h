#pragma once
// The data folder of a test program (made by DataFolderTestMain.cpp) and
// what the programs and the simulator leave in it.
#include <cstdint>
#include <string>
#include <vector>

namespace ct::test {

// COUNTER_TIMER_DIR of this test process: a fresh temporary folder with an
// Output folder inside, set before any test runs.
extern std::string testDataFolder;

// Output files of one slot ("Output_1 " / "Output_2 " + stamp), oldest first.
std::vector<std::string> GraphOutputFiles(int slot);
// All their lines, oldest file first; fails the test on a line without CR LF.
std::vector<uint32_t> GraphOutputLines(int slot);
void ClearOutputFolder();

// The simulator's log: tick values of every G of `slot`, oldest first, and
// how many exchanges of `letter` it logged with their echo.
std::vector<uint32_t> LoggedTicks(const std::string& logPath, int slot);
int LoggedEchoes(const std::string& logPath, int slot, char letter);

// Completed channels of a plain reading, folded from the values independently.
std::vector<uint32_t> FoldPlain(const std::vector<uint32_t>& values, uint32_t ticksPerChannel);

}  // namespace ct::test
