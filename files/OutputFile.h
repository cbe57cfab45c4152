#pragma once
// Output files: one "%u\r\n" line per completed channel, channel 0 first.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace ct {

// Local time in the ctime layout without its line end ("Mon Dec 14 14:09:06 2026",
// 24 characters), every ':' replaced by '_'.
std::string FileTimeStamp();
std::string FileTimeStamp(std::time_t when);

// "Output_1" for instrument 0, "Output_2" for instrument 1: how every
// file of an instrument's readings begins, recovered ones too.
std::string OutputFileStem(int slot);

// "<data>/Output/Output_1 <stamp>.txt" for slot 0, "Output_2 ..." for slot 1.
std::string GraphOutputPath(int slot, const std::string& stamp);
// "<data>/Output/Output_1.txt" / "Output_2.txt" (ct_text).
std::string TextOutputPath(int slot);

// Appends the lines of channels 0..count-1 to `path` (created when missing),
// formatted in fixed-size chunks so a long reading needs no memory in
// proportion to it. A file that cannot be opened or written is logged with
// its path and reason; returns false then. The lines are on the disk when
// it returns true (and a file it made is in its folder).
bool AppendChannels(const std::string& path, const uint32_t* totals, uint32_t count);

// The first of name(1), name(2), ... that no file has (name(1) is the plain
// name, the others numbered as the caller words them), so that a new file
// never replaces an earlier one.
std::string UnusedPath(const std::function<std::string(int)>& name);

// `path` itself for k = 1, else "<stem> (k)<extension>": the names
// OpenNewNumberedFile tries.
std::string NumberedPath(const std::string& path, int k);

// Makes a new file for writing ("wb") at `path` or, when that name is
// taken, at "<stem> (2)<extension>", "<stem> (3)<extension>" and so on (the
// extension is what follows the last '.' of the file name), trying the
// names by the exclusive open itself, so that two writers that look at once
// cannot both take one and a name that stat() cannot see (a dangling link)
// is passed over too. `chosen` is the name taken, or tried last when none
// could be made: nullptr then, with errno set.
std::FILE* OpenNewNumberedFile(const std::string& path, std::string& chosen);

// What WriteNewFile did.
enum class NewFile { Written, Taken, Failed };
// Makes `path`, which must not exist yet, holding `text`, synced with its
// folder. Taken (nothing logged) when the name is in use; Failed, logged,
// when it cannot be made or written, and then a file it made is taken back,
// so that a retry writes the text once.
NewFile WriteNewFile(const std::string& path, const std::string& text);

// Brings the folder of `path`, where a file was just made, to the disk; a
// failure is logged as a warning.
void SyncFolderOf(const std::string& path);

// The lines (line feeds) in the first `bytes` bytes of the file at `path`:
// where a reading appended at that offset begins. 0 when there is none.
uint64_t CountLines(const std::string& path, uint64_t bytes);

// Where a program's next reading begins in a file it appends to: the lines
// before `offset` of `path`, counted once and then carried on from what the
// program itself appended, so that a stop of ct_text after a term of
// readings in Output_1.txt does not read the whole file again. A file that
// grew or shrank behind its back is counted afresh.
class LineMark {
 public:
  uint64_t LinesBefore(const std::string& path, uint64_t offset);
  // `path` is now `bytes` long and holds `lines` lines.
  void Note(const std::string& path, uint64_t bytes, uint64_t lines);

 private:
  std::string path_;
  uint64_t bytes_ = 0;
  uint64_t lines_ = 0;
};

// The size of the file at `path`, 0 when there is none.
uint64_t ExistingFileSize(const std::string& path);

// Writes one channel's line, "%u\r\n", at `out` (room for kMaxChannelLine
// bytes) and returns the end: the output files' and the journal's lines.
constexpr size_t kMaxChannelLine = 12;  // 4294967295 CR LF
char* FormatChannelLine(char* out, uint32_t value);

// What the user reads when a file cannot be made because the Output folder
// `folder` is gone: the folder and where it belongs, not the file.
std::string MissingOutputFolderMessage(const std::string& folder);

}  // namespace ct
