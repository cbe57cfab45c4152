#include "Logbook.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DataFolder.h"
#include "FileSystem.h"
#include "Log.h"
#include "NumberText.h"
#include "OutputFile.h"

namespace ct {

const char kLogbookFileName[] = "Readings.csv";

const char kEndStop[] = "stop";
const char kEndChannels[] = "channels";
const char kEndStoreFull[] = "store full";
const char kEndTime[] = "time";
const char kEndTriggerRemoved[] = "trigger removed";
const char kEndNextStart[] = "next start";
const char kEndShutdown[] = "shutdown";
const char kEndSleep[] = "sleep";
const char kEndSignal[] = "signal";
const char kEndUnansweredStop[] = "unanswered stop";
const char kEndRecovered[] = "recovered";
const char kEndScan[] = "plateau scan";

namespace {

// The columns, in the order they are written. A reader finds them by name.
enum Column {
  kFile, kFirstLine, kLines, kInstrument, kProduct, kProgram, kStart, kStop, kTicks, kWidth, kUnit,
  kTicksPerChannel, kChannelCount, kHighVoltage, kDiscriminator, kTriggerMode, kEnd, kVersion,
  kSweeps, kMinSweeps, kColumns
};
const char* const kColumnNames[kColumns] = {
    "file",  "first_line",    "lines",        "instrument",    "product",       "program",
    "start", "stop",          "ticks",        "width",         "unit",          "ticks_per_channel",
    "channel_count", "high_voltage", "discriminator", "trigger_mode", "end", "version",
    "sweeps", "min_sweeps"};

constexpr char kLineEnd[] = "\r\n";

std::string Number(uint64_t value) { return std::to_string(value); }

// One record of CSV from `pos`: its fields, and where the next begins. False
// for a record that is no CSV (a quote inside an unquoted field, text after
// a closing quote, a quote never closed); `next` is then the next line.
bool ReadRecord(const std::string& bytes, size_t pos, std::vector<std::string>& fields, size_t& next,
                uint64_t& lineEnds) {
  fields.assign(1, std::string());
  lineEnds = 0;
  const auto nextLine = [&](size_t from) {
    const size_t eol = bytes.find('\n', from);
    next = eol == std::string::npos ? bytes.size() : eol + 1;
  };
  size_t k = pos;
  while (true) {
    std::string& field = fields.back();
    if (k < bytes.size() && bytes[k] == '"') {
      ++k;
      while (true) {
        if (k >= bytes.size()) {  // never closed: only its first line is given up
          nextLine(pos);
          lineEnds = 0;
          return false;
        }
        if (bytes[k] == '"') {
          if (k + 1 < bytes.size() && bytes[k + 1] == '"') {
            field += '"';
            k += 2;
            continue;
          }
          ++k;
          break;
        }
        if (bytes[k] == '\n') ++lineEnds;
        field += bytes[k++];
      }
    } else {
      while (k < bytes.size() && bytes[k] != ',' && bytes[k] != '\r' && bytes[k] != '\n') {
        if (bytes[k] == '"') {
          nextLine(k);
          return false;
        }
        field += bytes[k++];
      }
    }
    // After a field: a comma, a line end (CR LF, or LF alone from an editor) or the end.
    if (k >= bytes.size()) {
      next = bytes.size();
      return true;
    }
    if (bytes[k] == ',') {
      fields.emplace_back();
      ++k;
      continue;
    }
    if (bytes[k] == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n') {
      next = k + 2;
      return true;
    }
    if (bytes[k] == '\n') {
      next = k + 1;
      return true;
    }
    nextLine(k);
    return false;
  }
}

bool ParseNumber(const std::string& text, uint64_t largest, uint64_t& value) {
  return ParseUnsigned(text, largest, value);
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string LogbookHeaderLine() {
  std::string line;
  for (int c = 0; c < kColumns; ++c) line += std::string(c == 0 ? "" : ",") + kColumnNames[c];
  return line + kLineEnd;
}

std::string FormatLogbookLine(const LogbookEntry& e) {
  const std::string fields[kColumns] = {
      e.file,          Number(e.firstLine),       Number(e.lines),          Number(e.instrument),
      e.product,       e.program,                 e.start,                  e.stop,
      Number(e.ticks), Number(e.width),           e.unit,                   Number(e.ticksPerChannel),
      Number(e.channelCount), Number(e.highVoltage), Number(e.discriminator), e.triggerMode,
      e.end,           e.version,
      e.sweeps,        e.minSweeps};
  std::string line;
  for (int c = 0; c < kColumns; ++c) {
    if (c > 0) line += ',';
    line += CsvField(fields[c]);
  }
  return line + kLineEnd;
}

bool SameReading(const LogbookEntry& a, const LogbookEntry& b) {
  return a.file == b.file && a.firstLine == b.firstLine && a.start == b.start;
}

LogbookContents ParseLogbook(const std::string& bytes) {
  LogbookContents out;
  // Where each column of the last header stands; -1 when it has none.
  int where[kColumns];
  bool haveHeader = false;
  std::vector<std::string> fields;
  size_t headerFields = 0;
  uint64_t line = 1;
  // A spreadsheet's "CSV UTF-8" puts a byte-order mark before the header.
  size_t pos = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const auto warn = [&](uint64_t at, const std::string& why) {
    out.warnings.push_back("line " + std::to_string(at) + ": " + why);
  };
  while (pos < bytes.size()) {
    size_t next = pos;
    uint64_t lineEnds = 0;
    const uint64_t at = line;
    const bool ok = ReadRecord(bytes, pos, fields, next, lineEnds);
    line += lineEnds + 1;
    pos = next;
    if (!ok) {
      warn(at, "not a CSV line (a stray or unclosed quote); skipped");
      continue;
    }
    if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
    const auto named = [&](int c) { return std::find(fields.begin(), fields.end(), kColumnNames[c]) != fields.end(); };
    // A header names its columns; a line under a header that holds those
    // names too (a file called "file") is still data when its first_line reads.
    uint64_t firstLine = 0;
    const bool dataUnderHeader = haveHeader && where[kFirstLine] >= 0 &&
                                 static_cast<size_t>(where[kFirstLine]) < fields.size() &&
                                 ParseNumber(fields[where[kFirstLine]], UINT32_MAX, firstLine);
    if (named(kFile) && named(kFirstLine) && !dataUnderHeader) {
      // A header, the first or one a newer version wrote after an older one's lines.
      for (int& w : where) w = -1;
      for (size_t f = 0; f < fields.size(); ++f) {
        for (int c = 0; c < kColumns; ++c) {
          if (fields[f] == kColumnNames[c] && where[c] < 0) where[c] = static_cast<int>(f);
        }
      }
      haveHeader = where[kLines] >= 0 && where[kFirstLine] >= 0 && where[kFile] >= 0;
      if (!haveHeader) warn(at, "a header without a lines column; the lines after it are skipped");
      headerFields = fields.size();
      continue;
    }
    if (!haveHeader) {
      warn(at, "no header line before it; skipped");
      continue;
    }
    if (fields.size() != headerFields) {
      warn(at, std::to_string(fields.size()) + " fields where the header has " + std::to_string(headerFields) +
                   "; skipped");
      continue;
    }
    const auto text = [&](int c) -> std::string { return where[c] >= 0 ? fields[where[c]] : std::string(); };
    LogbookEntry e;
    e.logbookLine = at;
    uint64_t n = 0;
    e.file = text(kFile);
    if (e.file.empty() || !ParseNumber(text(kFirstLine), UINT32_MAX, e.firstLine) || e.firstLine == 0 ||
        !ParseNumber(text(kLines), UINT32_MAX, e.lines)) {
      warn(at, "no file, first_line or lines that can be read; skipped");
      continue;
    }
    // The other columns are context: one that does not read stays unknown (0 or "").
    if (ParseNumber(text(kInstrument), 2, n)) e.instrument = static_cast<int>(n);
    e.product = text(kProduct);
    e.program = text(kProgram);
    e.start = text(kStart);
    e.stop = text(kStop);
    if (ParseNumber(text(kTicks), UINT64_MAX >> 1, n)) e.ticks = n;
    if (ParseNumber(text(kWidth), UINT32_MAX, n)) e.width = static_cast<uint32_t>(n);
    e.unit = text(kUnit);
    if (ParseNumber(text(kTicksPerChannel), UINT32_MAX, n)) e.ticksPerChannel = static_cast<uint32_t>(n);
    if (ParseNumber(text(kChannelCount), UINT32_MAX, n)) e.channelCount = static_cast<uint32_t>(n);
    if (ParseNumber(text(kHighVoltage), UINT32_MAX, n)) e.highVoltage = static_cast<uint32_t>(n);
    if (ParseNumber(text(kDiscriminator), UINT32_MAX, n)) e.discriminator = static_cast<uint32_t>(n);
    e.triggerMode = text(kTriggerMode);
    e.end = text(kEnd);
    e.version = text(kVersion);
    e.sweeps = text(kSweeps);
    e.minSweeps = text(kMinSweeps);
    out.entries.push_back(std::move(e));
  }
  return out;
}

LogbookContents ReadLogbook(const std::string& path) {
  if (!PathExists(path)) return LogbookContents();
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream bytes;
  if (!in || !(bytes << in.rdbuf()) || in.bad()) {
    LogbookContents none;
    none.warnings.push_back(CantOpenMessage(path, errno != 0 ? errno : EIO));
    return none;
  }
  return ParseLogbook(bytes.str());
}

std::vector<LogbookEntry> LogbookReadingsOf(const std::string& path, std::vector<std::string>& warnings) {
  const std::string logbook = LogbookPathIn(FolderOf(path));
  LogbookContents book = ReadLogbook(logbook);
  for (const std::string& w : book.warnings) warnings.push_back(logbook + ": " + w);
  std::vector<LogbookEntry> mine;
  const std::string name = FileNameOf(path);
  for (LogbookEntry& e : book.entries) {
    if (e.file != name && e.file != path) continue;
    // Begun again (at line 1, or anywhere before the last reading's end):
    // the lines before describe a file that is gone. A gap after it (a
    // write that left no line) keeps them.
    if (!mine.empty() && e.firstLine < mine.back().firstLine + mine.back().lines) mine.clear();
    mine.push_back(std::move(e));
  }
  return mine;
}

std::string LogbookPath() { return LogbookPathIn(OutputFolder()); }

std::string LogbookPathIn(const std::string& folder) { return folder + PathSeparator() + kLogbookFileName; }

std::string LogbookFileColumn(const std::string& logbook, const std::string& path) {
  return FolderOf(path) == FolderOf(logbook) ? FileNameOf(path) : path;
}

#ifndef CT_VERSION
#define CT_VERSION "unknown"  // a build that compiles this file on its own (the fuzz targets)
#endif
const char* LogbookVersion() { return CT_VERSION; }

std::string ProductText(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void FillFromJournalSettings(const std::string& settings, LogbookEntry& e) {
  std::istringstream in(settings);
  std::string pair;
  while (in >> pair) {
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = pair.substr(0, eq);
    const std::string value = pair.substr(eq + 1);
    uint64_t n = 0;
    const bool number = ParseUnsigned(value, UINT32_MAX, n);
    const uint32_t v = static_cast<uint32_t>(n);
    if (key == "highVoltage" && number) e.highVoltage = v;
    if (key == "discriminatorLevel" && number) e.discriminator = v;
    if (key == "channelCount" && number) e.channelCount = v;
    if (key == "channelWidth" && number) e.width = v;
    if (key == "channelTicks" && number) e.ticksPerChannel = v;
    if (key == "unitLetter") e.unit = value;
    if (key == "triggerMode") e.triggerMode = value;
  }
}

LogbookWriter::LogbookWriter(std::string path) : path_(std::move(path)) {}

bool LogbookWriter::Append(const LogbookEntry& entry) {
  pending_.push_back(entry);
  return WritePending();
}

bool LogbookWriter::AppendOnce(const LogbookEntry& entry) {
  for (const LogbookEntry& there : ReadLogbook(path_).entries) {
    if (SameReading(there, entry)) return Retry();
  }
  return Append(entry);
}

bool LogbookWriter::Retry() { return pending_.empty() || WritePending(); }

namespace {

// The first `size` bytes of the file at `path`, and whether its last byte
// ends a line; a short or unreadable file gives fewer.
std::string Head(const std::string& path, size_t size, bool& endsLine) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::string head(size, '\0');
  in.read(&head[0], static_cast<std::streamsize>(size));
  head.resize(in ? size : static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  in.clear();
  char last = '\n';
  if (in.seekg(-1, std::ios::end)) in.get(last);
  endsLine = last == '\n';
  return head;
}

}  // namespace

bool LogbookWriter::WritePending() {
  // Lines left over from a failure may have reached the logbook meanwhile
  // through the recovery of their journal in another program.
  if (failed_ && pending_.size() > 0) {
    const LogbookContents there = ReadLogbook(path_);
    std::vector<LogbookEntry> still;
    for (const LogbookEntry& e : pending_) {
      bool found = false;
      for (const LogbookEntry& t : there.entries) found = found || SameReading(t, e);
      if (!found) still.push_back(e);
    }
    pending_.swap(still);
    if (pending_.empty()) {
      failed_ = false;
      return true;
    }
  }
  const bool made = !PathExists(path_);
  const uint64_t sizeBefore = made ? 0 : ExistingFileSize(path_);
  std::string text;
  const std::string header = LogbookHeaderLine();
  if (made || sizeBefore == 0) {
    text = header;
  } else {
    bool endsLine = true;
    const bool ours = Head(path_, header.size(), endsLine) == header;
    // A last line an editor left without its end is ended first.
    if (!endsLine) text = kLineEnd;
    if (!ours && !ownHeader_) {
      // An older version's logbook, or an edited one: our header before our
      // lines, so that a reader finds each column of them by its name.
      text += header;
      ownHeader_ = true;
    }
  }
  for (const LogbookEntry& e : pending_) text += FormatLogbookLine(e);

  std::FILE* file = OpenFile(path_, "ab");
  int error = 0;
  if (file == nullptr) {
    error = errno != 0 ? errno : EIO;
  } else {
    // Unbuffered: the lines go out in one write, so that another program
    // appending its own at the same moment (ct_text beside ct_graph) never
    // lands inside one of them.
    std::setvbuf(file, nullptr, _IONBF, 0);
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
      error = errno != 0 ? errno : EIO;
    }
    if (error == 0 && !SyncFile(file)) error = errno != 0 ? errno : EIO;
    if (error != 0) {
      // Taken back, so that the retry writes each line once.
      if (made) {
        std::fclose(file);
        file = nullptr;
        RemoveFile(path_);
      } else if (ExistingFileSize(path_) > sizeBefore) {
        TruncateFile(file, sizeBefore);
        SyncFile(file);
      }
    }
    if (file != nullptr && std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  }
  if (error != 0) {
    if (text.find(header) != std::string::npos) ownHeader_ = false;
    if (!failed_) {
      LogError(CantMessage("write", path_, std::strerror(error)) + "; the reading's file is written, and its "
               "logbook line follows with the next one that can be written");
    }
    failed_ = true;
    return false;
  }
  if (made) SyncFolderOf(path_);
  pending_.clear();
  failed_ = false;
  return true;
}

}  // namespace ct
