#pragma once
// The logbook beside the output files, "Output/Readings.csv": one line for
// every reading the programs write, with what an output file cannot hold
// (its width, voltage, start, where it begins in an appended file). CSV as
// RFC 4180 has it: a header line naming the columns, CR LF line ends, a
// field quoted when it holds a comma, a quote or a line end.
//
// The formatter and the parser are pure. The parser trusts nothing: a file
// that is damaged, edited by hand or written by an older version is read as
// far as it can be, columns found by their names in the last header line
// before them; a line that does not parse is skipped with a warning naming
// it.
#include <cstdint>
#include <string>
#include <vector>

namespace ct {

// "Readings.csv", in the Output folder.
extern const char kLogbookFileName[];

// One reading, one line. Numbers are kept as their text where no caller
// computes with them, so that a line of an edited file keeps what it says.
struct LogbookEntry {
  std::string file;        // the output file's name relative to Output/
  uint64_t firstLine = 0;  // the reading's first line in it, 1 for the first
  uint64_t lines = 0;      // lines (channels) this reading holds there
  int instrument = 0;      // 1 or 2
  std::string product;     // the instrument's USB product string
  std::string program;     // ct_graph, ct_text, ct_probe
  std::string start;       // local ISO 8601 with its UTC offset
  std::string stop;
  uint64_t ticks = 0;      // 0.2 ms ticks folded, the unfinished channel's too
  uint32_t width = 0;      // channel width in `unit`, as the settings record holds it
  std::string unit;        // the unit letter: H, M, s or m
  uint32_t ticksPerChannel = 0;
  uint32_t channelCount = 0;  // the record's number of channels, 0: no end
  uint32_t highVoltage = 0;
  uint32_t discriminator = 0;
  std::string triggerMode;
  std::string end;         // how the reading ended (see the kEnd... texts)
  std::string version;     // the writing program's version
  // A sum of trigger periods: the sweeps added, and the fewest that reached
  // any of its channels; "" for every other reading.
  std::string sweeps;
  std::string minSweeps;

  uint64_t logbookLine = 0;  // read back: the line of the logbook it was read from

  // The seconds of one channel, from ticksPerChannel; 0 when unknown.
  double ChannelSeconds() const { return ticksPerChannel / 5000.0; }
};

// How a reading ended, the logbook's `end` column.
extern const char kEndStop[];            // "stop": Stop, or S in the settings file
extern const char kEndChannels[];        // "channels": the record's number of channels passed
extern const char kEndStoreFull[];       // "store full"
extern const char kEndTime[];            // "time": ct_probe record --seconds
extern const char kEndTriggerRemoved[];  // "trigger removed"
extern const char kEndNextStart[];       // "next start": written before the next reading's R
extern const char kEndShutdown[];        // "shutdown"
extern const char kEndSleep[];           // "sleep"
extern const char kEndSignal[];          // "signal": a termination signal
extern const char kEndUnansweredStop[];  // "unanswered stop": written though S had no echo
extern const char kEndRecovered[];       // "recovered": from a journal at a program's start
extern const char kEndScan[];            // "plateau scan"

// The header line, CR LF included.
std::string LogbookHeaderLine();
// One entry's line, CR LF included.
std::string FormatLogbookLine(const LogbookEntry& entry);
// One field as RFC 4180 writes it: quoted when needed, quotes doubled.
std::string CsvField(const std::string& text);

// Whether `a` and `b` are the line of the same reading: the same file, first
// line and start. What keeps the recovery from adding a line twice.
bool SameReading(const LogbookEntry& a, const LogbookEntry& b);

struct LogbookContents {
  std::vector<LogbookEntry> entries;
  std::vector<std::string> warnings;  // "line 7: ...", one per skipped line
};
// Reads a logbook's bytes. Never throws; any bytes give some result.
LogbookContents ParseLogbook(const std::string& bytes);

// Reads the logbook at `path`; a missing file is an empty logbook. A file
// that cannot be read gives none and one warning.
LogbookContents ReadLogbook(const std::string& path);

// The lines of the output file at `path` in the logbook beside it
// ("Readings.csv" in its folder), in their order; the logbook's warnings
// (of lines it skipped) go to `warnings`. Only the readings the file holds
// now: a line that begins before the end of the one before (a new
// Output_1.txt after the old one was moved or deleted starts at line 1
// again) ends what came before it under that name.
std::vector<LogbookEntry> LogbookReadingsOf(const std::string& path, std::vector<std::string>& warnings);

// The logbook of this data folder: "<data>/Output/Readings.csv".
std::string LogbookPath();
// The logbook beside the files of `folder`.
std::string LogbookPathIn(const std::string& folder);
// The `file` column for the output file at `path`, with the logbook at
// `logbook`: its name when it lies beside the logbook, else the whole path.
std::string LogbookFileColumn(const std::string& logbook, const std::string& path);
// The program version the logbook's lines carry.
const char* LogbookVersion();
// A USB product string as UTF-8.
std::string ProductText(const std::u16string& product);

// Fills the settings columns from a journal header's settings text
// ("highVoltage=850 discriminatorLevel=2610 channelCount=300 ..."); a value
// that does not read stays 0 or "".
void FillFromJournalSettings(const std::string& settings, LogbookEntry& entry);

// Appends lines to a logbook. A line that cannot be written stays pending
// in this object and goes out before the next one; the output files never
// wait for the logbook. One per program.
class LogbookWriter {
 public:
  explicit LogbookWriter(std::string path);

  // Appends `entry` after the lines still pending, synced; the header first
  // when the file is new or begins with another header. A failure is logged
  // once with the path and the reason, and takes back what it wrote. True
  // when every line, this one too, is on the disk.
  bool Append(const LogbookEntry& entry);
  // Appends `entry` unless the logbook holds its line already (SameReading):
  // for the recovery, which may meet a reading whose line reached the disk
  // just before its program ended. True when the line is there.
  bool AppendOnce(const LogbookEntry& entry);
  // Tries the pending lines again; true when none is left.
  bool Retry();

  size_t pending() const { return pending_.size(); }
  const std::string& path() const { return path_; }

 private:
  bool WritePending();

  std::string path_;
  std::vector<LogbookEntry> pending_;
  bool failed_ = false;  // the last write failed: a failure is told once, until a write succeeds
  bool ownHeader_ = false;  // this object wrote its header into a file that began with another one
};

}  // namespace ct
