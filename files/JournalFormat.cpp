/*
 * Writes and reads the text of a reading journal: a header of "key value" lines closed by a blank
 * line, then one decimal number per channel, then optional seals. ParseJournal runs the three
 * readers in that order, each starting where the one before it stopped. Damage does not throw away
 * what came before it: the flag is set and the channel lines accepted so far still count.
 */
#include "JournalFormat.h"

#include <algorithm>

#include "NumberText.h"

namespace ct {

namespace {

constexpr char kMagic[] = "counter-timer reading journal 1";
constexpr char kPrefix[] = ".journal-";
constexpr char kLeftOverPrefix[] = ".making.journal-";
constexpr char kLineEnd[] = "\r\n";
constexpr char kSealWord[] = "written ";
constexpr char kEndedWord[] = "ended ";

}  // namespace

std::string JournalFileName(int slot, long pid) {
  return kPrefix + std::to_string(slot + 1) + "-" + std::to_string(pid);
}

// Looks only at the character after the prefix: ".journal-2-417" gives slot 1, and a name that
// ends with the prefix gives -1. Left-over names start differently and give -1 as well.
int JournalSlotFromName(const std::string& name) {
  if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return -1;
  const char n = name.size() > sizeof kPrefix - 1 ? name[sizeof kPrefix - 1] : '\0';
  return n == '1' ? 0 : n == '2' ? 1 : -1;
}

bool IsLeftOverJournalName(const std::string& name) {
  return name.compare(0, sizeof kLeftOverPrefix - 1, kLeftOverPrefix) == 0;
}

std::string JournalSettingsText(const DeviceSettings& s, uint32_t channelTicks) {
  return "highVoltage=" + std::to_string(s.highVoltage) + " discriminatorLevel=" + std::to_string(s.discriminatorLevel) +
         " channelCount=" + std::to_string(s.channelCount) + " channelWidth=" + std::to_string(s.channelWidth) +
         " unitLetter=" + PrintableLetter(s.unitLetter) + " triggerMode=" + PrintableLetter(s.triggerMode) +
         " channelTicks=" + std::to_string(channelTicks);
}

std::string JournalHeader(const std::string& program, long pid, int slot,
                          const DeviceSettings& s, uint32_t channelTicks,
                          const std::string& started, const std::string& product,
                          const std::string& start) {
  std::string header;
  header += kMagic;
  header += kLineEnd;
  header += "program " + program + kLineEnd;
  header += "pid " + std::to_string(pid) + kLineEnd;
  header += "slot " + std::to_string(slot + 1) + kLineEnd;
  header += "settings " + JournalSettingsText(s, channelTicks) + kLineEnd;
  header += "started " + started + kLineEnd;
  header += "product " + product + kLineEnd;
  // The line is left out when there is nothing to say; the parser does not require it.
  if (!start.empty()) header += "start " + start + kLineEnd;
  header += kLineEnd;
  return header;
}

size_t ParseJournalHeader(const std::string& bytes, JournalContents& c) {
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) {
    c.damaged = true;  // cut off inside the header: no channel line can be trusted
    return std::string::npos;
  }
  // Header: the magic line, then "key value" lines.
  bool magic = false, program = false, pid = false, slot = false, settings = false, started = false;
  size_t pos = 0;
  bool first = true;
  // end is where the last header line stops, so each search finds a line end at or before it, and
  // the loop finishes once pos has passed it.
  while (pos <= end) {
    const size_t eol = bytes.find(kLineEnd, pos);
    const std::string line = bytes.substr(pos, eol - pos);
    pos = eol + 2;
    if (first) {
      magic = line == kMagic;
      first = false;
      continue;
    }
    // Only the first space splits, so a value may hold spaces. A line with an unknown key or a
    // refused value is passed over; if the key was a required one, its flag stays false.
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    uint64_t number = 0;
    if (key == "program" && !value.empty()) {
      c.program = value;
      program = true;
    } else if (key == "pid" && ParseUnsigned(value, 0x7FFFFFFF, number)) {
      c.pid = static_cast<long>(number);
      pid = true;
    } else if (key == "slot" && (value == "1" || value == "2")) {
      c.slot = value[0] - '1';
      slot = true;
    } else if (key == "settings" && !value.empty()) {
      c.settings = value;
      settings = true;
    } else if (key == "started" && !value.empty()) {
      c.started = value;
      started = true;
    } else if (key == "product") {
      c.product = value;
    } else if (key == "start") {
      c.start = value;
    }
  }
  // product and start are optional. An invalid header marks damage but still yields a body offset,
  // so the channels are read all the same.
  c.headerValid = magic && program && pid && slot && settings && started;
  if (!c.headerValid) c.damaged = true;
  // Four bytes: the line end of the last header line and that of the blank line.
  c.bodyOffset = end + 4;
  return c.bodyOffset;
}

// Takes the body in pieces of any size, since a half-read line is carried in the members. Returns
// how many more bytes now belong to complete lines: "12\r\n7" gives 4, and a following "\r\n"
// gives 3, the held back 7 included.
size_t JournalBodyScanner::Feed(const char* data, size_t size) {
  const uint64_t before = accepted_;
  for (size_t k = 0; k < size && !stopped_; ++k) {
    const char b = data[k];
    if (sawCr_) {
      if (b != '\n') return Stop(before);
      ++channels_;
      // Moves only after a line feed, so an unfinished line is never counted as accepted.
      accepted_ = seen_ + k + 1;
      digits_ = 0;
      value_ = 0;
      sawCr_ = false;
    } else if (b >= '0' && b <= '9') {
      value_ = value_ * 10 + static_cast<unsigned>(b - '0');
      // 4294967295 has ten digits. The digit limit also stops long runs of leading zeros, which
      // the value test would let through.
      if (++digits_ > 10 || value_ > 0xFFFFFFFFull) return Stop(before);
    } else if (b == '\r' && digits_ > 0) {
      // A line end without digits before it is damage, not a channel of 0.
      sawCr_ = true;
    } else if (b == kSealWord[0] && digits_ == 0) {
      // The first letter at the start of a line is enough to end the channels here;
      // ParseJournalSeals checks the rest of the word.
      sealed_ = true;
      stopped_ = true;
      return static_cast<size_t>(accepted_ - before);
    } else {
      return Stop(before);
    }
  }
  if (!stopped_) seen_ += size;
  return static_cast<size_t>(accepted_ - before);
}

size_t JournalBodyScanner::Stop(uint64_t before) {
  stopped_ = true;
  damaged_ = true;
  return static_cast<size_t>(accepted_ - before);
}

// To be called after the last piece, as only then is a half-read line known to be cut off.
void JournalBodyScanner::Finish() {
  if (!stopped_ && (digits_ > 0 || sawCr_)) damaged_ = true;  // a cut-off last line
  stopped_ = true;
}

std::string JournalSeal(const std::string& path, uint64_t offset, const std::string& stop, const std::string& end) {
  std::string seal = kSealWord + std::to_string(offset) + " " + path + kLineEnd;
  if (!stop.empty()) seal += kEndedWord + stop + " " + end + kLineEnd;
  return seal;
}

// Reads seals one after another, a later one replacing the earlier. An "ended" line counts only
// after a seal; before the first one it is damage.
JournalSealed ParseJournalSeals(const std::string& tail) {
  JournalSealed last;
  size_t pos = 0;
  for (;;) {
    const size_t eol = tail.find(kLineEnd, pos);
    if (eol == std::string::npos) break;
    const std::string line = tail.substr(pos, eol - pos);
    pos = eol + 2;
    if (last.present && line.compare(0, sizeof kEndedWord - 1, kEndedWord) == 0) {
      // When and how the reading of the seal before it ended.
      const std::string rest = line.substr(sizeof kEndedWord - 1);
      const size_t gap = rest.find(' ');
      last.stop = rest.substr(0, gap);
      last.end = gap == std::string::npos ? std::string() : rest.substr(gap + 1);
      continue;
    }
    // The search starts behind the word, so this space ends the offset and the path may hold
    // spaces itself: "written 120 my run.txt" gives 120 and "my run.txt".
    const size_t space = line.find(' ', sizeof kSealWord - 1);
    uint64_t offset = 0;
    if (line.compare(0, sizeof kSealWord - 1, kSealWord) != 0 || space == std::string::npos ||
        space + 1 >= line.size() ||
        !ParseUnsigned(line.substr(sizeof kSealWord - 1, space - (sizeof kSealWord - 1)), 1000000000000000ull,
                       offset)) {
      last.damaged = true;
      return last;
    }
    last.present = true;
    last.offset = offset;
    last.path = line.substr(space + 1);
    // The end noted for an earlier seal must not pass to this one.
    last.stop.clear();
    last.end.clear();
  }
  last.wholeLength = pos;
  // What is left is a seal cut off by a crash, or no seal at all.
  const std::string rest = tail.substr(pos);
  // Compares only as much as there is: "writ" passes as a seal cut short, an empty rest passes
  // too, and "wrong" is damage.
  const size_t word = std::min(rest.size(), sizeof kSealWord - 1);
  const size_t ended = std::min(rest.size(), sizeof kEndedWord - 1);
  if (rest.compare(0, word, kSealWord, word) != 0 && !(last.present && rest.compare(0, ended, kEndedWord, ended) == 0)) {
    last.damaged = true;
  }
  return last;
}

JournalContents ParseJournal(const std::string& bytes) {
  JournalContents c;
  if (ParseJournalHeader(bytes, c) == std::string::npos) return c;
  // Channel lines: digits, CR LF; the first one that is not ends what is kept.
  JournalBodyScanner body;
  c.bodyLength = body.Feed(bytes.data() + c.bodyOffset, bytes.size() - c.bodyOffset);
  body.Finish();
  c.channels = body.channels();
  if (body.damaged()) c.damaged = true;
  if (body.sealed()) {
    // The tail starts right after the last accepted channel line, at the seal's first letter.
    c.sealed = ParseJournalSeals(bytes.substr(c.bodyOffset + c.bodyLength));
    if (c.sealed.damaged) c.damaged = true;
  }
  return c;
}

}  // namespace ct
