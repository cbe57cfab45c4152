/*
 * Turns a snapshot of a sum into text sealed by a hash and back again, and builds and takes apart
 * the names of the sum files and journal halves. Formatting and parsing are mirror images: the
 * order of the lines, the keys and the line end must change on both sides together. Parsing checks
 * the hash over the raw bytes first and only then splits them into lines and reads fields. The
 * functions share nothing but the constants at the top.
 */
#include "SumJournalFormat.h"

#include <cstdio>

#include "DataFolder.h"
#include "FileSystem.h"
#include "NumberText.h"

namespace ct {

namespace {

// Compared as the whole first line, so a snapshot that begins with any other text is refused even
// when its check matches.
constexpr char kMagic[] = "counter-timer sum journal 1";
constexpr char kPrefix[] = ".sumjournal-";
constexpr char kLineEnd[] = "\r\n";
constexpr char kCheck[] = "check ";

// FNV-1a: enough to tell a torn or damaged snapshot from a whole one.
uint64_t Check(const char* data, size_t size) {
  uint64_t h = 14695981039346656037ull;
  for (size_t k = 0; k < size; ++k) {
    h ^= static_cast<unsigned char>(data[k]);
    h *= 1099511628211ull;
  }
  return h;
}

std::string Hex(uint64_t value) {
  // Sixteen hex digits and the NUL; the zero padding keeps the check line at one length.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Splits "key value"; false when the line does not begin with `key` and a space.
bool Take(const std::string& line, const char* key, std::string& value) {
  // The space belongs to the match, so a key that merely begins with `key` is not taken; an empty
  // value still passes.
  const std::string k = std::string(key) + " ";
  if (line.compare(0, k.size(), k) != 0) return false;
  value = line.substr(k.size());
  return true;
}

bool TakeNumber(const std::string& line, const char* key, uint64_t max, uint64_t& n) {
  std::string value;
  return Take(line, key, value) && ParseUnsigned(value, max, n);
}

}  // namespace

std::string SumFileStem(int slot) { return slot == 0 ? "Sum_1" : "Sum_2"; }

std::string SumOutputPath(int slot, const std::string& stamp) {
  return OutputFolder() + PathSeparator() + SumFileStem(slot) + " " + stamp + ".txt";
}

// Recovery compares this text byte for byte with a sum file on the disk, and as a prefix to spot
// one cut off, so a change of layout would make it miss files written before.
std::string SumFileText(const std::vector<uint64_t>& counts) {
  std::string text;
  text.reserve(counts.size() * 8);
  for (uint64_t c : counts) {
    text += std::to_string(c);
    text += kLineEnd;
  }
  return text;
}

std::string SumJournalFileName(int slot, long pid, uint32_t k, int half) {
  return kPrefix + std::to_string(slot + 1) + "-" + std::to_string(pid) + "-" + std::to_string(k) +
         (half == 0 ? "-a" : "-b");
}

bool ParseSumJournalName(const std::string& name, int& slot, std::string& pair, int& half) {
  const size_t p = sizeof kPrefix - 1;
  // The shortest rest is seven characters, as in "1-5-0-a"; this also keeps the fixed positions
  // below inside the name.
  if (name.compare(0, p, kPrefix) != 0 || name.size() < p + 7) return false;
  if ((name[p] != '1' && name[p] != '2') || name[p + 1] != '-') return false;
  const std::string tail = name.substr(name.size() - 2);
  if (tail != "-a" && tail != "-b") return false;
  // What lies between the slot and the half: ".sumjournal-1-4711-2-b" leaves "4711-2" here, and
  // gives slot 0, pair ".sumjournal-1-4711-2" and half 1.
  const std::string middle = name.substr(p + 2, name.size() - 2 - (p + 2));
  const size_t dash = middle.find('-');
  uint64_t n = 0;
  if (dash == std::string::npos || !ParseUnsigned(middle.substr(0, dash), 0x7FFFFFFF, n) ||
      !ParseUnsigned(middle.substr(dash + 1), UINT32_MAX, n)) {
    return false;
  }
  slot = name[p] - '1';
  pair = name.substr(0, name.size() - 2);
  half = tail == "-a" ? 0 : 1;
  return true;
}

// Text fields go in as they are, so none may hold a CR LF, which would shift the lines after it.
// `stop` may hold no space either, since the parser ends it at the first one.
std::string FormatSumSnapshot(const SumSnapshot& s) {
  std::string t;
  t.reserve(256 + s.counts.size() * 16);
  t += kMagic;
  t += kLineEnd;
  t += "program " + s.program + kLineEnd;
  t += "pid " + std::to_string(s.pid) + kLineEnd;
  t += "slot " + std::to_string(s.slot + 1) + kLineEnd;
  t += "settings " + s.settings + kLineEnd;
  t += "product " + s.product + kLineEnd;
  t += "start " + s.start + kLineEnd;
  t += "sequence " + std::to_string(s.sequence) + kLineEnd;
  t += "sweeps " + std::to_string(s.sweeps) + kLineEnd;
  t += "channels " + std::to_string(s.counts.size()) + kLineEnd;
  for (size_t k = 0; k < s.counts.size(); ++k) {
    t += std::to_string(s.counts[k]) + " " + std::to_string(k < s.reached.size() ? s.reached[k] : 0) + kLineEnd;
  }
  if (!s.written.empty()) {
    t += "written " + s.written + kLineEnd;
    t += "ended " + s.stop + " " + s.end + kLineEnd;
  }
  // The check is worked out before the append, so it covers all up to the preceding line end and
  // not its own line.
  t += kCheck + Hex(Check(t.data(), t.size())) + kLineEnd;
  return t;
}

bool ParseSumSnapshot(const std::string& bytes, SumSnapshot& out) {
  // The check line is the last; everything before it is what it checks.
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, kLineEnd) != 0) return false;
  // Starting three bytes from the end steps over the final CR LF and finds the one before the
  // check line.
  const size_t checkAt = bytes.rfind(kLineEnd, bytes.size() - 3);
  if (checkAt == std::string::npos) return false;
  const std::string checkLine = bytes.substr(checkAt + 2, bytes.size() - 2 - (checkAt + 2));
  if (checkLine != kCheck + Hex(Check(bytes.data(), checkAt + 2))) return false;

  std::vector<std::string> lines;
  for (size_t pos = 0; pos < checkAt + 2;) {
    // Always finds one, because the checked part itself ends in a CR LF.
    const size_t eol = bytes.find(kLineEnd, pos);
    lines.push_back(bytes.substr(pos, eol - pos));
    pos = eol + 2;
  }
  constexpr size_t kHead = 10;
  if (lines.size() < kHead || lines[0] != kMagic) return false;
  uint64_t pid = 0, slot = 0, channels = 0, sweeps = 0;
  std::string slotText;
  // The slot stands in the file as 1 or 2. The sequence stops at half the 64-bit range, so
  // recovery can add one for its seal without wrapping.
  if (!Take(lines[1], "program", out.program) || !TakeNumber(lines[2], "pid", 0x7FFFFFFF, pid) ||
      !TakeNumber(lines[3], "slot", 2, slot) || slot < 1 || !Take(lines[4], "settings", out.settings) ||
      !Take(lines[5], "product", out.product) || !Take(lines[6], "start", out.start) ||
      !TakeNumber(lines[7], "sequence", UINT64_MAX >> 1, out.sequence) ||
      !TakeNumber(lines[8], "sweeps", UINT32_MAX, sweeps) ||
      !TakeNumber(lines[9], "channels", UINT32_MAX, channels)) {
    return false;
  }
  out.pid = static_cast<long>(pid);
  out.slot = static_cast<int>(slot) - 1;
  out.sweeps = static_cast<uint32_t>(sweeps);
  const size_t rest = lines.size() - kHead;
  // Three channels need 13 lines, or 15 with the seal. Testing this before the vectors are sized
  // keeps a wrong channel count from asking for more memory than the lines justify.
  if (rest != channels && rest != channels + 2) return false;
  out.counts.assign(channels, 0);
  out.reached.assign(channels, 0);
  for (size_t k = 0; k < channels; ++k) {
    const std::string& line = lines[kHead + k];
    const size_t space = line.find(' ');
    uint64_t reached = 0;
    if (space == std::string::npos || !ParseUnsigned(line.substr(0, space), UINT64_MAX, out.counts[k]) ||
        !ParseUnsigned(line.substr(space + 1), UINT32_MAX, reached)) {
      return false;
    }
    out.reached[k] = static_cast<uint32_t>(reached);
  }
  // An `out` used before must not pass an old seal on to an unsealed snapshot.
  out.written.clear();
  out.stop.clear();
  out.end.clear();
  if (rest == channels + 2) {
    std::string ended;
    if (!Take(lines[kHead + channels], "written", out.written) || out.written.empty() ||
        !Take(lines[kHead + channels + 1], "ended", ended)) {
      return false;
    }
    // Only the first space splits, so the end may be several words.
    const size_t space = ended.find(' ');
    out.stop = ended.substr(0, space);
    out.end = space == std::string::npos ? "" : ended.substr(space + 1);
  }
  return true;
}

}  // namespace ct
