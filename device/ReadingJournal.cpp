#include "ReadingJournal.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "FileSystem.h"
#include "Log.h"
#include "OutputFile.h"

namespace ct {

namespace {

constexpr char kMagic[] = "counter-timer reading journal 1";
constexpr char kPrefix[] = ".journal-";
constexpr char kLeftOverPrefix[] = ".making.journal-";
constexpr char kLineEnd[] = "\r\n";
constexpr auto kSyncInterval = std::chrono::seconds(1);
// Hand-overs of channels do not wake the writer: it comes by itself this
// often, so a reading tick never pays for a switch to another thread.
constexpr auto kWriteInterval = std::chrono::milliseconds(200);

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// ---- the few file calls that differ between the platforms

long ProcessId() {
#ifdef _WIN32
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

int OpenNew(const std::string& path) {
#ifdef _WIN32
  return _wopen(Widen(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
#else
  // Close-on-exec: a helper program started later must not inherit the lock.
  return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
#endif
}

int OpenExisting(const std::string& path) {
#ifdef _WIN32
  return _wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

void CloseFd(int fd) {
#ifdef _WIN32
  _close(fd);
#else
  close(fd);
#endif
}

// The advisory lock a live program holds on its journal; false when another
// open file holds it.
bool TryLock(int fd) {
#ifdef _WIN32
  // A byte far past any journal's end: Windows locks are mandatory for the
  // bytes they cover, and the lines must stay readable.
  OVERLAPPED where{};
  where.Offset = 0xFFFFFFFEu;
  where.OffsetHigh = 0x7FFFFFFFu;
  return LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                    LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
#else
  return flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
}

bool SyncData(int fd) {
#ifdef _WIN32
  return _commit(fd) == 0;
#else
  return fdatasync(fd) == 0;
#endif
}

long WriteSome(int fd, const char* data, size_t size) {
#ifdef _WIN32
  return _write(fd, data, static_cast<unsigned>(size));
#else
  return static_cast<long>(write(fd, data, size));
#endif
}

long ReadSome(int fd, char* data, size_t size) {
#ifdef _WIN32
  return _read(fd, data, static_cast<unsigned>(size));
#else
  return static_cast<long>(read(fd, data, size));
#endif
}

// The last write of an open file, and whether it is still linked under a name.
bool LastWrite(int fd, std::time_t& when, bool& linked) {
#ifdef _WIN32
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0) return false;
  linked = true;
#else
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  linked = st.st_nlink > 0;
#endif
  when = st.st_mtime;
  return true;
}

// False when the file was removed after it was opened.
bool StillLinked(int fd) {
  std::time_t when = 0;
  bool linked = true;
  return LastWrite(fd, when, linked) ? linked : true;
}

bool ParseUnsigned(const std::string& text, unsigned long long limit, unsigned long long& value) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > limit) return false;
  }
  return true;
}

// The instrument number in a journal's name, ".journal-<n>-<pid>"; 0 if none.
int SlotFromName(const std::string& name) {
  if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return 0;
  const char n = name.size() > sizeof kPrefix - 1 ? name[sizeof kPrefix - 1] : '\0';
  return n == '1' ? 1 : n == '2' ? 2 : 0;
}

std::string RecoveredPath(const std::string& folder, int slot, const std::string& stamp) {
  const std::string base = folder + kSep + (slot == 2 ? "Output_2 " : "Output_1 ") + stamp + " recovered";
  std::error_code ec;
  std::string path = base + ".txt";
  for (int k = 2; std::filesystem::exists(std::filesystem::u8path(path), ec) && k < 1000; ++k) {
    path = base + " " + std::to_string(k) + ".txt";
  }
  return path;
}

#ifdef _WIN32
// Removes a journal that is no reading's any more. On Windows a file that
// another program holds open for a moment is tried again, as the atomic
// replace does; a failure is told.
bool RemoveJournalFile(const std::string& path) {
  std::string error;
  if (RemoveFileRetrying(path, error)) return true;
  LogError("can't remove file '" + path + "' (" + error + ")");
  return false;
}
#endif

// The header is short; a file whose first this many bytes hold no blank
// line is no journal's header.
constexpr size_t kMaxJournalHeader = 4096;

// One journal of a program that has ended; false when it is live or gone.
// Read in pieces: a journal of a full store (about a gigabyte) never sits
// in memory.
bool RecoverOne(const std::string& folder, const std::string& path, int nameSlot,
                RecoveredReading& out) {
  const int fd = OpenExisting(path);
  if (fd < 0) return false;  // removed meanwhile by its own program
  if (!TryLock(fd)) {        // its program is running
    CloseFd(fd);
    return false;
  }
  std::time_t lastWrite = std::time(nullptr);
  bool linked = true;
  LastWrite(fd, lastWrite, linked);
  if (!linked) {  // its program removed it between our open and the lock
    CloseFd(fd);
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  std::string head;
  long n = 0;
  while (head.size() < kMaxJournalHeader && head.find("\r\n\r\n") == std::string::npos &&
         (n = ReadSome(fd, buffer.data(), buffer.size())) > 0) {
    head.append(buffer.data(), static_cast<size_t>(n));
  }

  JournalContents contents;
  const bool headerFound = ParseJournalHeader(head, contents) != std::string::npos;
  const int slot = nameSlot != 0 ? nameSlot : (contents.slot != 0 ? contents.slot : 1);
  out.journal = path;
  out.program = contents.program;

  std::string output;
  std::FILE* file = nullptr;
  int error = 0;
  // The lines go out as they are read; the file is made at the first one.
  const auto write = [&](const char* data, size_t size) {
    if (size == 0 || error != 0) return;
    if (file == nullptr) {
      output = RecoveredPath(folder, slot, FileTimeStamp(lastWrite));
      file = OpenFile(output, "wb");
      if (file == nullptr) {
        error = errno != 0 ? errno : EIO;
        LogError(CantOpenMessage(output, error));
        return;
      }
    }
    errno = 0;
    if (std::fwrite(data, 1, size, file) != size) error = errno != 0 ? errno : EIO;
  };
  JournalBodyScanner body;
  if (headerFound) {
    // Bytes read but not written yet: a line cut by the end of a piece
    // waits for the next one.
    std::string pending = head.substr(contents.bodyOffset);
    size_t good = body.Feed(pending.data(), pending.size());
    for (;;) {
      write(pending.data(), good);
      pending.erase(0, good);
      if (body.damaged() || error != 0 || (n = ReadSome(fd, buffer.data(), buffer.size())) <= 0) break;
      good = body.Feed(buffer.data(), static_cast<size_t>(n));
      pending.append(buffer.data(), static_cast<size_t>(n));
    }
    body.Finish();
  }
  out.channels = body.channels();
  out.damaged = contents.damaged || body.damaged();
  if (head.empty()) {
    // Made by a program at this very instant, or left by a crash at it: no
    // reading. Its maker, finding its lock taken, makes another.
    out.damaged = false;
  } else if (out.damaged && file == nullptr && error == 0) {
    output = RecoveredPath(folder, slot, FileTimeStamp(lastWrite));
    file = OpenFile(output, "wb");
    if (file == nullptr) {
      error = errno != 0 ? errno : EIO;
      LogError(CantOpenMessage(output, error));
    }
  }
  if (file != nullptr) {
    if (error == 0 && std::fflush(file) != 0) error = errno != 0 ? errno : EIO;
    if (error == 0) SyncData(fileno(file));
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error != 0) {
      LogError("can't write file '" + output + "' (" + std::strerror(error) + ")");
      RemoveFile(output);  // half a file would be taken for the whole reading
    }
  }
  const bool keep = error == 0;
  out.output = keep ? output : std::string();
#ifdef _WIN32
  CloseFd(fd);  // an open file cannot be removed here
  if (keep) {
    if (head.empty()) {
      // Its maker may hold it open again already: then it is live.
      RemoveFile(path);
    } else {
      RemoveJournalFile(path);
    }
  }
#else
  // Removed while the lock is held, so no other program recovers it twice.
  if (keep) unlink(path.c_str());
  CloseFd(fd);
#endif
  return keep && !out.output.empty();
}

// Journals were once made under a ".making.journal-..." name and then
// linked; one left by a program that ended at that instant is removed when
// no live program holds it.
void RemoveLeftOver(const std::string& path) {
  const int fd = OpenExisting(path);
  if (fd < 0) return;
  if (!TryLock(fd)) {
    CloseFd(fd);
    return;
  }
#ifdef _WIN32
  CloseFd(fd);
  RemoveJournalFile(path);
#else
  unlink(path.c_str());
  CloseFd(fd);
#endif
}

}  // namespace

// ------------------------------------------------------------------ format

std::string JournalHeader(const std::string& program, long pid, int slot,
                          const DeviceSettings& s, uint32_t channelTicks,
                          const std::string& started) {
  std::string header;
  header += kMagic;
  header += kLineEnd;
  header += "program " + program + kLineEnd;
  header += "pid " + std::to_string(pid) + kLineEnd;
  header += "slot " + std::to_string(slot) + kLineEnd;
  header += "settings highVoltage=" + std::to_string(s.highVoltage) +
            " discriminatorLevel=" + std::to_string(s.discriminatorLevel) +
            " channelCount=" + std::to_string(s.channelCount) +
            " channelWidth=" + std::to_string(s.channelWidth) + " unitLetter=" + PrintableLetter(s.unitLetter) +
            " triggerMode=" + PrintableLetter(s.triggerMode) + " channelTicks=" + std::to_string(channelTicks) +
            kLineEnd;
  header += "started " + started + kLineEnd;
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
  while (pos <= end) {
    const size_t eol = bytes.find(kLineEnd, pos);
    const std::string line = bytes.substr(pos, eol - pos);
    pos = eol + 2;
    if (first) {
      magic = line == kMagic;
      first = false;
      continue;
    }
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    unsigned long long number = 0;
    if (key == "program" && !value.empty()) {
      c.program = value;
      program = true;
    } else if (key == "pid" && ParseUnsigned(value, 0x7FFFFFFF, number)) {
      c.pid = static_cast<long>(number);
      pid = true;
    } else if (key == "slot" && (value == "1" || value == "2")) {
      c.slot = value[0] - '0';
      slot = true;
    } else if (key == "settings" && !value.empty()) {
      c.settings = value;
      settings = true;
    } else if (key == "started" && !value.empty()) {
      c.started = value;
      started = true;
    }
  }
  c.headerValid = magic && program && pid && slot && settings && started;
  if (!c.headerValid) c.damaged = true;
  c.bodyOffset = end + 4;
  return c.bodyOffset;
}

size_t JournalBodyScanner::Feed(const char* data, size_t size) {
  const uint64_t before = accepted_;
  for (size_t k = 0; k < size && !stopped_; ++k) {
    const char b = data[k];
    if (sawCr_) {
      if (b != '\n') return Stop(before);
      ++channels_;
      accepted_ = seen_ + k + 1;
      digits_ = 0;
      value_ = 0;
      sawCr_ = false;
    } else if (b >= '0' && b <= '9') {
      value_ = value_ * 10 + static_cast<unsigned>(b - '0');
      if (++digits_ > 10 || value_ > 0xFFFFFFFFull) return Stop(before);
    } else if (b == '\r' && digits_ > 0) {
      sawCr_ = true;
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

void JournalBodyScanner::Finish() {
  if (!stopped_ && (digits_ > 0 || sawCr_)) damaged_ = true;  // a cut-off last line
  stopped_ = true;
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
  return c;
}

// ---------------------------------------------------------------- recovery

bool JournalWanted() {
  return EnvironmentValue("COUNTER_TIMER_JOURNAL") != "off";
}

std::vector<RecoveredReading> RecoverJournals(const std::string& folder) {
  std::vector<RecoveredReading> recovered;
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(fs::u8path(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().u8string();
    if (name.compare(0, sizeof kPrefix - 1, kPrefix) == 0) names.push_back(name);
    if (name.compare(0, sizeof kLeftOverPrefix - 1, kLeftOverPrefix) == 0) {
      RemoveLeftOver(folder + kSep + name);
    }
  }
  for (const std::string& name : names) {
    RecoveredReading reading;
    try {
      if (RecoverOne(folder, folder + kSep + name, SlotFromName(name), reading)) {
        recovered.push_back(reading);
      }
    } catch (const std::exception& e) {
      LogError("can't recover '" + folder + kSep + name + "' (" + e.what() + ")");
    }
  }
  return recovered;
}

std::string MissingOutputFolderMessage(const std::string& folder) {
  return "The Output folder is missing: readings cannot be written until it is made again as '" +
         folder + "'";
}

std::string RecoveryMessage(const RecoveredReading& r) {
  std::string text = "Recovered " + std::to_string(r.channels) + " channel" +
                     (r.channels == 1 ? "" : "s") + " of an unfinished reading into '" + r.output + "'";
  if (r.damaged) text += " (its journal was damaged; the damaged end was dropped)";
  return text;
}

// ------------------------------------------------------------------ writer

ReadingJournal::ReadingJournal(std::string program, std::string folder, size_t handOverChannels)
    : program_(std::move(program)), folder_(std::move(folder)),
      capacity_(handOverChannels > 0 ? handOverChannels : 1) {
  // Left uninitialised: the pages are committed only as the rings fill.
  for (Ring& ring : rings_) ring.values.reset(new uint32_t[capacity_]);
  lines_.reserve(64 * 1024);
  commands_.reserve(64);
  work_.reserve(64);
  writer_ = std::thread([this] { WriterLoop(); });
}

ReadingJournal::~ReadingJournal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
  for (int slot = 0; slot < kMaxDevices; ++slot) CloseJournal(slot, false);
  ReportWriterErrors();
}

std::string ReadingJournal::JournalPath(int slot) const {
  return folder_ + kSep + kPrefix + std::to_string(slot + 1) + "-" + std::to_string(ProcessId());
}

void ReadingJournal::Post(Command command) {
  const Kind kind = command.kind;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Consecutive hand-overs of one instrument are one command: the queue
    // stays short however far the writer falls behind.
    if (command.kind == Kind::Values && !commands_.empty() && commands_.back().kind == Kind::Values &&
        commands_.back().slot == command.slot) {
      commands_.back().count += command.count;
    } else {
      commands_.push_back(std::move(command));
      ++posted_;
    }
  }
  if (kind != Kind::Values) wake_.notify_one();
}

void ReadingJournal::ReportWriterErrors() {
  if (!errorsPending_.exchange(false)) return;
  std::vector<std::string> errors;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    errors.swap(errors_);
  }
  // Logged from the GUI thread: the toolkit's log belongs to it.
  for (const std::string& text : errors) LogError(text);
}

void ReadingJournal::Begin(int slot, const DeviceSettings& settings, uint32_t channelTicks) {
  if (slot < 0 || slot >= kMaxDevices) return;
  ReportWriterErrors();
  active_[slot] = true;
  handed_[slot] = 0;
  Post({Kind::Begin, slot, 0,
        JournalHeader(program_, ProcessId(), slot + 1, settings, channelTicks, FileTimeStamp())});
}

void ReadingJournal::Update(int slot, const uint32_t* totals, uint32_t completed) {
  if (slot < 0 || slot >= kMaxDevices || !active_[slot]) return;
  ReportWriterErrors();
  if (completed < handed_[slot]) handed_[slot] = completed;  // a store reset without Begin
  const uint32_t pending = completed - handed_[slot];
  if (pending == 0) return;
  Ring& ring = rings_[slot];
  const uint64_t head = ring.head.load(std::memory_order_relaxed);
  const uint64_t free = capacity_ - (head - ring.tail.load(std::memory_order_acquire));
  const size_t count = pending < free ? pending : static_cast<size_t>(free);
  if (count < pending) ++heldBack_;  // the rest waits in the store for the next call
  if (count == 0) return;
  const uint32_t* from = totals + handed_[slot];
  const size_t start = static_cast<size_t>(head % capacity_);
  const size_t first = count < capacity_ - start ? count : capacity_ - start;
  std::memcpy(&ring.values[start], from, first * sizeof(uint32_t));
  if (first < count) std::memcpy(&ring.values[0], from + first, (count - first) * sizeof(uint32_t));
  ring.head.store(head + count, std::memory_order_release);
  handed_[slot] += static_cast<uint32_t>(count);
  Post({Kind::Values, slot, count, std::string()});
}

void ReadingJournal::Remove(int slot) {
  if (slot < 0 || slot >= kMaxDevices || !active_[slot]) return;
  ReportWriterErrors();
  active_[slot] = false;
  Post({Kind::Remove, slot, 0, std::string()});
}

bool ReadingJournal::Keep(int slot) {
  if (slot < 0 || slot >= kMaxDevices || !active_[slot]) return false;
  ReportWriterErrors();
  active_[slot] = false;
  Post({Kind::Keep, slot, 0, std::string()});
  // Rare (a file that could not be written), so the wait costs nothing in
  // the usual reading tick; the writer's flag is then settled under its lock.
  Drain();
  ReportWriterErrors();
  return kept_[slot];
}

void ReadingJournal::Drain() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t target = posted_;
    wake_.notify_one();
    drained_.wait(lock, [&] { return handled_ >= target; });
  }
  ReportWriterErrors();
}

// ---- the writer thread from here on

void ReadingJournal::WriterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto lastSync = std::chrono::steady_clock::now();
  for (;;) {
    // Woken for a new journal, a removal, a drain or the end; channels
    // wait for the next round.
    wake_.wait_for(lock, kWriteInterval);
    work_.clear();
    work_.swap(commands_);
    const bool stopping = stop_;
    lock.unlock();

    for (const Command& command : work_) Handle(command);
    const auto now = std::chrono::steady_clock::now();
    if (stopping || now - lastSync >= kSyncInterval) {
      SyncDirty();
      lastSync = now;
    }

    lock.lock();
    handled_ += work_.size();
    drained_.notify_all();
    if (stopping && commands_.empty()) return;
  }
}

void ReadingJournal::WriterError(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  errors_.push_back(text);
  errorsPending_ = true;
}

void ReadingJournal::Handle(const Command& command) {
  switch (command.kind) {
    case Kind::Begin:
      CloseJournal(command.slot, true);
      OpenJournal(command.slot, command.header);
      break;
    case Kind::Values: WriteValues(command.slot, command.count); break;
    case Kind::Remove: CloseJournal(command.slot, true); break;
    case Kind::Keep:
      kept_[command.slot] = files_[command.slot].fd >= 0 && !files_[command.slot].failed;
      CloseJournal(command.slot, false);
      break;
  }
}

void ReadingJournal::OpenJournal(int slot, const std::string& header) {
  FileState& file = files_[slot];
  // Made under its own name, then locked. Another program that starts at
  // that instant may open it and take its lock first: it finds the file
  // empty, which is no reading, and removes it; this program then sees its
  // lock refused (or, here, its file unlinked) and makes the next name.
  // Nothing else is needed from the file system (no hard links, no
  // renames), so FAT, exFAT and SMB folders keep their journals too. A
  // journal left under a name by an earlier program with this pid is never
  // replaced.
  const std::string base = JournalPath(slot);
  std::string path = base;
  int fd = -1;
  int error = 0;
  for (int k = 2; fd < 0 && k < 100; ++k) {
    fd = OpenNew(path);
    if (fd < 0) {
      error = errno;
      if (error != EEXIST) break;
    } else if (afterCreate) {
      afterCreate(path);
    }
    if (fd >= 0 && (!TryLock(fd) || !StillLinked(fd))) {
      CloseFd(fd);
      fd = -1;
      error = EEXIST;
    }
    if (fd < 0) path = base + "-" + std::to_string(k);
  }
  if (fd < 0) {
    // A missing Output folder is told once, not at every reading, and as
    // what it is: the user knows the folder, not the hidden journal in it.
    std::error_code ec;
    if (!openFailed_) {
      WriterError(error == ENOENT && !std::filesystem::is_directory(std::filesystem::u8path(folder_), ec)
                      ? MissingOutputFolderMessage(folder_)
                      : CantOpenMessage(path, error));
    }
    openFailed_ = true;
    return;
  }
  openFailed_ = false;
  file.fd = fd;
  file.path = path;
  file.failed = false;
  file.dirty = false;
  WriteAll(slot, header.data(), header.size());
}

void ReadingJournal::CloseJournal(int slot, bool remove) {
  FileState& file = files_[slot];
  if (file.fd < 0) return;
#ifdef _WIN32
  CloseFd(file.fd);
  if (remove) {
    std::string error;
    if (!RemoveFileRetrying(file.path, error)) {
      WriterError("can't remove file '" + file.path + "' (" + error + ")");
    }
  }
#else
  // Removed before the lock goes with the close: no other program can take
  // a stopped reading's journal for an unfinished one.
  if (remove) unlink(file.path.c_str());
  else if (file.dirty) SyncData(file.fd);
  CloseFd(file.fd);
#endif
  file = FileState();
}

void ReadingJournal::WriteValues(int slot, size_t count) {
  Ring& ring = rings_[slot];
  uint64_t tail = ring.tail.load(std::memory_order_relaxed);
  const bool writing = files_[slot].fd >= 0 && !files_[slot].failed;
  while (count > 0) {
    // Formatted in chunks: one write per chunk, the ring slot freed after it.
    lines_.resize(64 * 1024);
    char* out = &lines_[0];
    char* const limit = out + lines_.size() - kMaxChannelLine;
    size_t taken = 0;
    while (taken < count && out < limit) {
      out = FormatChannelLine(out, ring.values[(tail + taken) % capacity_]);
      ++taken;
    }
    if (writing) WriteAll(slot, lines_.data(), static_cast<size_t>(out - lines_.data()));
    tail += taken;
    count -= taken;
    ring.tail.store(tail, std::memory_order_release);
  }
}

bool ReadingJournal::WriteAll(int slot, const char* data, size_t size) {
  FileState& file = files_[slot];
  if (file.fd < 0 || file.failed) return false;
  while (size > 0) {
    const long n = WriteSome(file.fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Told once per journal; the output file at the stop is unaffected.
      file.failed = true;
      WriterError("can't write file '" + file.path + "' (" + std::strerror(n < 0 ? errno : EIO) +
                  "); the reading goes on without its journal");
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    bytesWritten_ += static_cast<uint64_t>(n);
  }
  file.dirty = true;
  return true;
}

void ReadingJournal::SyncDirty() {
  for (FileState& file : files_) {
    if (file.fd < 0 || !file.dirty) continue;
    SyncData(file.fd);
    file.dirty = false;
  }
}

}  // namespace ct
