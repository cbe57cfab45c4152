/*
 * Turns text with one count per line into numbers for a running accumulator or a vector. One
 * template loop reads the lines, a parser sorts each into blank, count or bad, and a callback
 * takes the counts, so both entry points share the same rules and the same stop. Counts read
 * before a bad line may already be in the caller's container.
 */
#include "CountFile.h"

#include <vector>

namespace ct {

namespace {

enum class LineKind { Blank, Count, Bad };

LineKind ParseLine(const std::string& line, uint32_t& value, std::string& reason) {
  std::size_t end = line.size();
  if (end > 0 && line[end - 1] == '\r') --end;
  bool blank = true;
  for (std::size_t i = 0; i < end; ++i) blank = blank && (line[i] == ' ' || line[i] == '\t');
  if (blank) return LineKind::Blank;
  uint64_t v = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const char c = line[i];
    if (c < '0' || c > '9') {
      reason = "not an unsigned decimal number";
      return LineKind::Bad;
    }
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked at each digit, so v is at most 4294967295 before the next one and v * 10 + 9 cannot
    // overflow 64 bits, however long the line.
    if (v > UINT32_MAX) {
      reason = "larger than a channel count (4294967295)";
      return LineKind::Bad;
    }
  }
  value = static_cast<uint32_t>(v);
  return LineKind::Count;
}

// Calls `take(value)` for each count of `in`, stopping at the first bad line.
template <typename Take>
CountFileResult EachCount(std::istream& in, Take take) {
  std::string line;
  uint64_t number = 0;
  CountFileResult result;
  while (std::getline(in, line)) {
    ++number;
    uint32_t value = 0;
    const LineKind kind = ParseLine(line, value, result.reason);
    if (kind == LineKind::Bad) {
      result.ok = false;
      result.badLine = number;
      return result;
    }
    if (kind == LineKind::Count) take(value);
  }
  return result;
}

}  // namespace

CountFileResult ReadCounts(std::istream& in, CountAccumulator& series) {
  // Counts go to the series in blocks, so that it merges whole chunks.
  std::vector<uint32_t> block;
  block.reserve(1 << 16);
  const CountFileResult result = EachCount(in, [&](uint32_t value) {
    block.push_back(value);
    if (block.size() == block.capacity()) {
      series.Add(block.data(), block.size());
      block.clear();
    }
  });
  // After a bad line the unfinished block is dropped, and the series holds only the full blocks
  // added before it.
  if (result.ok) series.Add(block.data(), block.size());
  return result;
}

CountFileResult ReadCounts(std::istream& in, std::vector<uint32_t>& counts) {
  return EachCount(in, [&](uint32_t value) { counts.push_back(value); });
}

}  // namespace ct
