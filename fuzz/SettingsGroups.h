#pragma once
// An independent reading of a settings-file image for the fuzz targets: the
// runs of value characters outside comments, as lists of offsets.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

inline bool IsValue(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

inline bool EndsGroup(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '/' || c == ':' || c == ';';
}

// Groups as the reader forms them: other characters (line feed, '.', '-',
// NUL, ...) neither carry a value nor end a group.
inline std::vector<std::vector<size_t>> ValueGroups(const uint8_t* data, size_t size) {
  std::vector<std::vector<size_t>> groups;
  std::vector<size_t> current;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (IsValue(c)) {
      current.push_back(i);
      continue;
    }
    if (EndsGroup(c) && !current.empty()) {
      groups.push_back(current);
      current.clear();
    }
    if (c == ';') {
      while (i < size && data[i] != '\n') ++i;
    }
  }
  if (!current.empty()) groups.push_back(current);
  return groups;
}

// Offsets of every value character outside comments, in order.
inline std::vector<size_t> ValueOffsets(const uint8_t* data, size_t size) {
  std::vector<size_t> offsets;
  for (const auto& group : ValueGroups(data, size)) offsets.insert(offsets.end(), group.begin(), group.end());
  return offsets;
}

constexpr size_t kGroupWidths[9] = {1, 4, 4, 5, 4, 1, 1, 1, 1};

// True when the image holds exactly the nine groups of the record, each of
// its own width: then the file's fields are exactly its groups.
inline bool HasRecordLayout(const std::vector<std::vector<size_t>>& groups) {
  if (groups.size() != 9) return false;
  for (size_t k = 0; k < 9; ++k) {
    if (groups[k].size() != kGroupWidths[k]) return false;
  }
  return true;
}

}  // namespace fuzz
