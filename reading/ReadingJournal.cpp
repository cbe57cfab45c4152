#include "ReadingJournal.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "DataFolder.h"
#include "Environment.h"
#include "FileSystem.h"
#include "JournalFormat.h"
#include "LockedFile.h"
#include "Log.h"
#include "OutputFile.h"

namespace ct {

namespace {

constexpr auto kSyncInterval = std::chrono::seconds(1);
// Hand-overs of channels do not wake the writer: it comes by itself this
// often, so a reading tick never pays for a switch to another thread.
constexpr auto kWriteInterval = std::chrono::milliseconds(200);

// False when the file was removed after it was opened.
bool StillLinked(int fd) {
  std::time_t when = 0;
  bool linked = true;
  return LastWrite(fd, when, linked) ? linked : true;
}

}  // namespace

std::unique_ptr<ReadingJournal> MakeJournal(const std::string& program) {
  if (!JournalWanted()) return nullptr;
  return std::make_unique<ReadingJournal>(program, OutputFolder());
}

bool JournalWanted() {
  return EnvironmentValue("COUNTER_TIMER_JOURNAL") != "off";
}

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
  return folder_ + PathSeparator() + JournalFileName(slot, ProcessId());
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

void ReadingJournal::Begin(int slot, const DeviceSettings& settings, uint32_t channelTicks,
                           const std::string& product, const std::string& start) {
  if (slot < 0 || slot >= kMaxDevices) return;
  ReportWriterErrors();
  active_[slot] = true;
  handed_[slot] = 0;
  Post({Kind::Begin, slot, 0,
        JournalHeader(program_, ProcessId(), slot, settings, channelTicks, FileTimeStamp(), product, start)});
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

bool ReadingJournal::Seal(int slot, const uint32_t* totals, uint32_t completed, const std::string& path,
                          uint64_t offset, const std::string& stop, const std::string& end) {
  if (slot < 0 || slot >= kMaxDevices || !active_[slot]) return false;
  // A full hand-over takes the rest once the writer has made room.
  Update(slot, totals, completed);
  while (handed_[slot] < completed) {
    Drain();
    Update(slot, totals, completed);
  }
  Post({Kind::Seal, slot, 0, JournalSeal(path, offset, stop, end)});
  // Once per stop: the wait is the journal's one sync.
  Drain();
  return sealed_[slot];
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
    case Kind::Seal: {
      FileState& file = files_[command.slot];
      sealed_[command.slot] = WriteAll(command.slot, command.header.data(), command.header.size()) &&
                              SyncHandle(file.fd);
      file.dirty = false;
      break;
    }
    case Kind::Remove: CloseJournal(command.slot, true); break;
    case Kind::Keep:
      kept_[command.slot] = files_[command.slot].fd >= 0 && !files_[command.slot].failed;
      keptPath_[command.slot] = files_[command.slot].path;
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
    fd = CreateNewFile(path);
    if (fd < 0) {
      error = errno;
      if (error != EEXIST) break;
    } else if (afterCreate) {
      afterCreate(path);
    }
    if (fd >= 0 && (!TryLockFile(fd) || !StillLinked(fd))) {
      CloseFileHandle(fd);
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
  // Its name too must survive a power cut in the reading's first seconds.
  SyncFolder(folder_);
}

void ReadingJournal::CloseJournal(int slot, bool remove) {
  FileState& file = files_[slot];
  if (file.fd < 0) return;
  if (remove) {
    // Removed before the lock goes with the close where the system allows:
    // no other program can take a stopped reading's journal for an unfinished one.
    std::string error;
    if (!CloseAndRemove(file.fd, file.path, true, error)) {
      WriterError(CantMessage("remove", file.path, error));
    }
  } else {
    if (file.dirty) SyncHandle(file.fd);
    CloseFileHandle(file.fd);
  }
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
      WriterError(CantMessage("write", file.path, std::strerror(n < 0 ? errno : EIO)) +
                  "; the reading goes on without its journal");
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
    SyncHandle(file.fd);
    file.dirty = false;
  }
}

}  // namespace ct
