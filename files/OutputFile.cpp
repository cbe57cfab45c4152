#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "DataFolder.h"
#include "FileSystem.h"
#include "LocalTime.h"
#include "Log.h"

namespace ct {

namespace {

constexpr size_t kChunkSize = 64 * 1024;

const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// "%u\r\n" without the C library's locale and format parsing: this runs once
// per channel, up to 100,000,000 times per file. Two digits per division.
char* FormatChannelLine(char* out, uint32_t value) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  size_t n = 1;
  for (uint32_t rest = value; rest >= 10; rest /= 10) ++n;
  // Written from the last digit backwards, straight into the chunk.
  char* p = out + n;
  while (value >= 100) {
    const uint32_t pair = (value % 100) * 2;
    value /= 100;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  }
  if (value >= 10) {
    *--p = kPairs[value * 2 + 1];
    *--p = kPairs[value * 2];
  } else {
    *--p = static_cast<char>('0' + value);
  }
  out[n] = '\r';
  out[n + 1] = '\n';
  return out + n + 2;
}

std::string FileTimeStamp() { return FileTimeStamp(std::time(nullptr)); }

std::string FileTimeStamp(std::time_t when) {
  std::tm tm{};
  if (!LocalTime(when, tm)) tm = std::tm{};
  // The ctime layout, formatted here so that it never depends on the locale.
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d",
                kWeekdays[(tm.tm_wday % 7 + 7) % 7], kMonths[(tm.tm_mon % 12 + 12) % 12],
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 1900 + tm.tm_year);
  std::string stamp = text;
  for (char& c : stamp) {
    if (c == ':') c = '_';  // not allowed in Windows file names
  }
  return stamp;
}

std::string OutputFileStem(int slot) { return slot == 0 ? "Output_1" : "Output_2"; }

std::string GraphOutputPath(int slot, const std::string& stamp) {
  return OutputFolder() + PathSeparator() + OutputFileStem(slot) + " " + stamp + ".txt";
}

std::string TextOutputPath(int slot) { return OutputFolder() + PathSeparator() + OutputFileStem(slot) + ".txt"; }

std::string MissingOutputFolderMessage(const std::string& folder) {
  return "The Output folder is missing: readings cannot be written until it is made again as '" +
         folder + "'";
}

namespace {

// Takes back what a write that failed part-way left in `file`, so that the
// retry writes the reading once: a file this write made goes, one it
// appended to is cut back to its size before. The file is closed.
void TakeBackFailedAppend(std::FILE* file, const std::string& path, bool made, uint64_t sizeBefore) {
  if (made) {
    std::fclose(file);
    if (!RemoveFile(path)) {
      LogError(CantMessage("remove", path, std::strerror(errno)));
      return;
    }
    SyncFolderOf(path);
    return;
  }
  if (ExistingFileSize(path) <= sizeBefore) {  // nothing reached it (or no size to cut: a device)
    std::fclose(file);
    return;
  }
  errno = 0;
  if (!TruncateFile(file, sizeBefore) || !SyncFile(file)) {
    LogError(CantMessage("take back the lines written to", path, std::strerror(errno != 0 ? errno : EIO)));
  }
  std::fclose(file);
}

}  // namespace

bool AppendChannels(const std::string& path, const uint32_t* totals, uint32_t count) {
  const bool made = !PathExists(path);
  const uint64_t sizeBefore = made ? 0 : ExistingFileSize(path);
  std::FILE* file = OpenFile(path, "ab");
  if (file == nullptr) {
    LogError(CantOpenMessage(path, errno));
    return false;
  }
  // The chunk goes straight to the file; no second buffer in between.
  std::setvbuf(file, nullptr, _IONBF, 0);

  char chunk[kChunkSize];
  char* end = chunk;
  int writeError = 0;
  for (uint32_t k = 0; k < count && writeError == 0; ++k) {
    end = FormatChannelLine(end, totals[k]);
    if (static_cast<size_t>(end - chunk) > kChunkSize - kMaxChannelLine) {
      errno = 0;
      if (std::fwrite(chunk, 1, end - chunk, file) != static_cast<size_t>(end - chunk)) {
        writeError = errno != 0 ? errno : EIO;
      }
      end = chunk;
    }
  }
  if (writeError == 0 && end != chunk) {
    errno = 0;
    if (std::fwrite(chunk, 1, end - chunk, file) != static_cast<size_t>(end - chunk)) {
      writeError = errno != 0 ? errno : EIO;
    }
  }
  // On the disk before the caller lets the journal go: a power cut after a
  // stop must not leave a short file and no journal.
  errno = 0;
  if (writeError == 0 && !SyncFile(file)) writeError = errno != 0 ? errno : EIO;
  if (writeError != 0) {
    LogError(CantMessage("write", path, std::strerror(writeError)));
    TakeBackFailedAppend(file, path, made, sizeBefore);
    return false;
  }
  errno = 0;
  if (std::fclose(file) != 0) {
    // The lines are on the disk already: a retry would repeat them.
    LogWarning(CantMessage("close", path, std::strerror(errno != 0 ? errno : EIO)));
  }
  if (made) SyncFolderOf(path);
  return true;
}

NewFile WriteNewFile(const std::string& path, const std::string& text) {
  errno = 0;
  std::FILE* file = OpenNewFile(path);
  if (file == nullptr) {
    if (errno == EEXIST) return NewFile::Taken;
    LogError(CantOpenMessage(path, errno != 0 ? errno : EIO));
    return NewFile::Failed;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  int writeError = 0;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) writeError = errno != 0 ? errno : EIO;
  errno = 0;
  if (writeError == 0 && !SyncFile(file)) writeError = errno != 0 ? errno : EIO;
  if (writeError != 0) {
    LogError(CantMessage("write", path, std::strerror(writeError)));
    TakeBackFailedAppend(file, path, true, 0);
    return NewFile::Failed;
  }
  errno = 0;
  if (std::fclose(file) != 0) LogWarning(CantMessage("close", path, std::strerror(errno != 0 ? errno : EIO)));
  SyncFolderOf(path);
  return NewFile::Written;
}

std::string UnusedPath(const std::function<std::string(int)>& name) {
  std::string path = name(1);
  for (int k = 2; PathExists(path); ++k) path = name(k);
  return path;
}

std::string NumberedPath(const std::string& path, int k) {
  if (k <= 1) return path;
  const std::string name = FileNameOf(path);
  const size_t dot = name.rfind('.');
  const size_t cut = dot == std::string::npos || dot == 0 ? path.size() : path.size() - (name.size() - dot);
  return path.substr(0, cut) + " (" + std::to_string(k) + ")" + path.substr(cut);
}

std::FILE* OpenNewNumberedFile(const std::string& path, std::string& chosen) {
  std::FILE* file = nullptr;
  for (int k = 1; k <= 1000; ++k) {
    chosen = NumberedPath(path, k);
    errno = 0;
    file = OpenNewFile(chosen);
    if (file != nullptr || errno != EEXIST) break;
  }
  return file;
}

void SyncFolderOf(const std::string& path) {
  // The lines are on the disk already; only the new name is at risk, so a
  // failure is told but the file counts as written.
  const std::string folder = FolderOf(path);
  if (!SyncFolder(folder)) {
    LogWarning("can't bring the folder '" + folder + "' to the disk (" + std::strerror(errno) + ")");
  }
}

uint64_t CountLines(const std::string& path, uint64_t bytes) {
  if (bytes == 0) return 0;
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return 0;
  std::vector<char> chunk(kChunkSize);
  uint64_t lines = 0;
  while (bytes > 0) {
    const size_t n = std::fread(chunk.data(), 1, static_cast<size_t>(std::min<uint64_t>(bytes, chunk.size())), file);
    if (n == 0) break;
    lines += static_cast<uint64_t>(std::count(chunk.data(), chunk.data() + n, '\n'));
    bytes -= n;
  }
  std::fclose(file);
  return lines;
}

uint64_t LineMark::LinesBefore(const std::string& path, uint64_t offset) {
  if (offset == 0) return 0;
  if (path == path_ && offset == bytes_) return lines_;
  return CountLines(path, offset);
}

void LineMark::Note(const std::string& path, uint64_t bytes, uint64_t lines) {
  path_ = path;
  bytes_ = bytes;
  lines_ = lines;
}

uint64_t ExistingFileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(std::filesystem::u8path(path), ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

}  // namespace ct
