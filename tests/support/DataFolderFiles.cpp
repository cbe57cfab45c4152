/*
 * Reads back what a run left in the output folder and the simulator's log, and folds plain values
 * into channels as a reference. GraphOutputLines takes its files from GraphOutputFiles, so its
 * numbers come in that order. The log readers parse each line as a slot, a letter and an echo,
 * with tick values after them.
 */
#include "DataFolderFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DataFolder.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace ct::test {

std::string testDataFolder;

std::vector<std::string> GraphOutputFiles(int slot) {
  const std::string prefix = slot == 0 ? "Output_1 " : "Output_2 ";
  // Pairs sort by write time first, then by path where two times are equal.
  std::vector<std::pair<fs::file_time_type, std::string>> found;
  if (fs::is_directory(OutputFolder())) {
    for (const auto& entry : fs::directory_iterator(OutputFolder())) {
      const std::string name = entry.path().filename().string();
      // A match at position 0 only, so a name with the prefix further in is left out.
      if (name.rfind(prefix, 0) == 0) found.emplace_back(entry.last_write_time(), entry.path().string());
    }
  }
  // Stamps have a resolution of one second; the file system's times are finer.
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& f : found) paths.push_back(f.second);
  return paths;
}

std::vector<uint32_t> GraphOutputLines(int slot) {
  std::vector<uint32_t> lines;
  for (const auto& path : GraphOutputFiles(slot)) {
    const std::string text = ReadWholeFile(path);
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        ADD_FAILURE() << path << ": text after the last CR LF";
        break;
      }
      const std::string line = text.substr(start, end - start);
      // An empty line needs its own test: find_first_not_of finds nothing in it, and stoull would
      // throw.
      if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) {
        ADD_FAILURE() << path << ": line '" << line << "' is not an unsigned decimal";
      } else {
        lines.push_back(static_cast<uint32_t>(std::stoull(line)));
      }
      start = end + 2;
    }
  }
  return lines;
}

void ClearOutputFolder() {
  std::error_code ignored;
  // The error code keeps a folder that isn't there from throwing; create_directory below still
  // throws if it fails.
  fs::remove_all(OutputFolder(), ignored);
  fs::create_directory(OutputFolder());
}

std::vector<uint32_t> LoggedTicks(const std::string& logPath, int slot) {
  std::vector<uint32_t> values;
  std::ifstream in(logPath);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int s = -1;
    std::string letter, echo;
    fields >> s >> letter >> echo;
    // "0 G G 12 15" gives 12 and 15 for slot 0. A line that doesn't start with a number leaves
    // both strings empty and is skipped.
    if (s != slot || letter != "G" || echo != "G") continue;
    uint32_t v = 0;
    while (fields >> v) values.push_back(v);
  }
  return values;
}

int LoggedEchoes(const std::string& logPath, int slot, char letter) {
  int n = 0;
  std::ifstream in(logPath);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int s = -1;
    std::string l, echo;
    fields >> s >> l >> echo;
    if (s == slot && l == std::string(1, letter) && echo == l) ++n;
  }
  return n;
}

std::vector<uint32_t> FoldPlain(const std::vector<uint32_t>& values, uint32_t ticksPerChannel) {
  // A width of 0 counts as 1, as the loop below would otherwise never advance.
  const size_t per = ticksPerChannel == 0 ? 1 : ticksPerChannel;
  std::vector<uint32_t> channels;
  // Only full channels count: 7 values at 3 per channel give sums from 0 and 3, and the seventh
  // value is dropped.
  for (size_t first = 0; first + per <= values.size(); first += per) {
    uint32_t sum = 0;
    for (size_t i = first; i < first + per; ++i) sum += values[i];
    channels.push_back(sum);
  }
  return channels;
}

}  // namespace ct::test
