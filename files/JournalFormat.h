#pragma once
// A reading's journal on the disk: every completed channel of an instrument
// also goes to a hidden file in the Output folder, ".journal-<n>-<pid>"
// (n = 1 or 2, the instrument), so that a crash, a kill or a power cut
// loses at most the last second or so of a reading. A journal is a short
// header ending in a blank line, then exactly the lines that an output file
// of a stop at that moment would hold ("%u\r\n" per completed channel,
// channel 0 first). Only new lines are appended.
//
// Before a program (or the recovery) writes a reading's lines to a file, it
// seals the journal with one more line, "written <offset> <path>": the file
// and its size before the lines are appended. A journal whose last whole
// seal names a file holding its lines at that offset was written out, and a
// crash between the write and the journal's removal cannot bring the
// reading back a second time.
//
// Journals are files nobody vouches for after a crash: the parsers here
// accept any bytes and say how much of them can be trusted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DeviceSettings.h"

namespace ct {

// ".journal-<n>-<pid>": the name of instrument `slot`'s (0 or 1) journal
// made by process `pid`.
std::string JournalFileName(int slot, long pid);
// The instrument (0 or 1) that a journal's file name says, -1 when the name
// is no journal's.
int JournalSlotFromName(const std::string& name);
// Journals were once made under a ".making.journal-..." name and then
// linked; one may be left by a program that ended at that instant.
bool IsLeftOverJournalName(const std::string& name);

// The settings line's text ("highVoltage=850 discriminatorLevel=2610 ..."),
// which FillFromJournalSettings reads back.
std::string JournalSettingsText(const DeviceSettings& settings, uint32_t channelTicks);

// The header of a fresh journal (ends with the blank line); `slot` is 0 or 1.
// `product` (the instrument's product string) and `start` (the local ISO
// 8601 start, the logbook's) are what the reading's logbook line needs;
// journals of older versions have neither, and still recover.
std::string JournalHeader(const std::string& program, long pid, int slot,
                          const DeviceSettings& settings, uint32_t channelTicks,
                          const std::string& started, const std::string& product = std::string(),
                          const std::string& start = std::string());

// The seal line for lines about to be appended to `path`, now `offset` bytes
// long; with a `stop` time, a second line "ended <stop> <end>" says when and
// how the reading ended, for its logbook line.
std::string JournalSeal(const std::string& path, uint64_t offset, const std::string& stop = std::string(),
                        const std::string& end = std::string());

struct JournalSealed {
  bool present = false;
  std::string path;
  uint64_t offset = 0;
  std::string stop;  // from the seal's "ended" line; "" without one
  std::string end;
  bool damaged = false;  // something after the lines that is no seal, nor the start of one
  uint64_t wholeLength = 0;  // bytes of whole seal lines; a seal cut off by a crash follows them
};
// The last whole seal line in `tail`, the bytes after the channel lines; a
// seal cut off by a crash counts as none.
JournalSealed ParseJournalSeals(const std::string& tail);

// What a journal file holds, read without trusting it.
struct JournalContents {
  bool headerValid = false;  // every header line present and readable
  std::string program;
  long pid = 0;
  int slot = -1;             // 0 or 1 (the header's 1 or 2), -1 when unreadable
  std::string settings;
  std::string started;
  std::string product;       // "" in older journals
  std::string start;         // the ISO 8601 start; "" in older journals
  size_t bodyOffset = 0;     // where the channel lines begin
  size_t bodyLength = 0;     // bytes of complete, well-formed channel lines
  uint32_t channels = 0;     // those lines
  bool damaged = false;      // a header or line that does not parse, or a cut-off line
  JournalSealed sealed;      // where its lines were being written
};
JournalContents ParseJournal(const std::string& bytes);

// The header alone: fills the header fields and `bodyOffset` of `c` and
// returns that offset, or npos (and `damaged`) when the blank line is missing.
size_t ParseJournalHeader(const std::string& bytes, JournalContents& c);

// The channel lines of a journal's body fed in pieces of any size, so that a
// journal of any length is recovered in bounded memory: Feed returns how
// many more bytes now form complete, well-formed lines (they follow those
// counted before, without a gap). The first malformed line ends it, and so
// does a seal, which is no damage: what follows it is seals.
class JournalBodyScanner {
 public:
  size_t Feed(const char* data, size_t size);
  // The end of the journal: a last line without its CR LF is damage.
  void Finish();
  uint32_t channels() const { return channels_; }
  bool damaged() const { return damaged_; }
  bool sealed() const { return sealed_; }

 private:
  size_t Stop(uint64_t before);

  uint64_t seen_ = 0;      // bytes fed before the current piece
  uint64_t accepted_ = 0;  // bytes of complete lines
  uint32_t channels_ = 0;
  unsigned digits_ = 0;
  unsigned long long value_ = 0;
  bool sawCr_ = false;
  bool stopped_ = false;
  bool damaged_ = false;
  bool sealed_ = false;
};

}  // namespace ct
