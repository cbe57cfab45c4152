/*
 * Keeps named text values in a small file between runs. Saving first reads the file back and lays
 * the new fields over the old, so both directions share one parser and keys not passed in survive.
 */
#include "WindowFields.h"

#include <cstdio>

#include "DataFolder.h"
#include "FileSystem.h"
#include "WholeFile.h"

namespace ct {

std::string WindowFieldsPath() { return DataFolder() + PathSeparator() + "ct_graph windows.txt"; }

WindowFields ReadWindowFields(const std::string& path) {
  WindowFields fields;
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return fields;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line break still counts; start then passes the text's size and ends
    // the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The file is read in binary, so the '\r' written before each '\n' would otherwise end up in
    // the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    // Only the first '=' splits: "a=b=c" gives key "a" and value "b=c". A repeated key keeps its
    // last value.
    if (equals != std::string::npos && equals > 0) fields[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 1;
  }
  return fields;
}

bool RememberWindowFields(const std::string& path, const WindowFields& fields) {
  const WindowFields before = ReadWindowFields(path);
  WindowFields merged = before;
  for (const auto& [key, value] : fields) merged[key] = value;
  if (merged == before) return true;
  std::string text;
  for (const auto& [key, value] : merged) {
    // A value is one line: a line break typed into a box would split it.
    std::string line = value;
    for (char& c : line) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    text += key + "=" + line + "\r\n";
  }
  return SaveWholeFile(path, text);
}

}  // namespace ct
