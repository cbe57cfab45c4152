#pragma once
// The writer of a running reading's journals (their format and recovery are
// in JournalFormat.h and JournalRecovery.h). The program holds the lock of
// each of its journals while it runs, so that the recovery at another
// program's start leaves them alone.
//
// The GUI thread only hands channels over (Begin, Update, Remove never wait
// for the disk); a writer thread formats, writes and syncs them: written at
// once, brought to the disk with fdatasync at least once a second.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSettings.h"

namespace ct {

// Channels the hand-over of one instrument can hold before the writer has
// taken them: about 52 s of 0.2 ms channels.
constexpr size_t kJournalHandOverChannels = 1 << 18;

class ReadingJournal {
 public:
  // `program` names the program in the headers; journals are made in
  // `folder`, normally the Output folder.
  ReadingJournal(std::string program, std::string folder,
                 size_t handOverChannels = kJournalHandOverChannels);
  // Hands everything to the disk and ends the writer. Journals that were
  // not removed stay: their reading was not stopped.
  ~ReadingJournal();
  ReadingJournal(const ReadingJournal&) = delete;
  ReadingJournal& operator=(const ReadingJournal&) = delete;

  // A reading of instrument `slot` (0 or 1) starts: a fresh journal, empty
  // of channels, replaces the one it may have had.
  // `product` and `start` (local ISO 8601) go into the header for the
  // reading's logbook line.
  void Begin(int slot, const DeviceSettings& settings, uint32_t channelTicks,
             const std::string& product = std::string(), const std::string& start = std::string());
  // The reading's store now holds `completed` channels in `totals`: the ones
  // not handed over yet go to the journal. When the hand-over is full the
  // rest stays in the store and is handed over at a later call; nothing waits and
  // nothing is dropped. Does nothing without a begun journal.
  void Update(int slot, const uint32_t* totals, uint32_t completed);
  // The reading's `completed` channels in `totals` are about to be appended
  // to `path`, now `offset` bytes long: every one of them is handed over,
  // and the journal is sealed with the file and brought to the disk before
  // this returns, so that the recovery can tell a reading that reached its
  // file from one that did not. True when the journal holds them all and
  // its seal.
  // `stop` and `end` (the logbook's) go with the seal.
  bool Seal(int slot, const uint32_t* totals, uint32_t completed, const std::string& path, uint64_t offset,
            const std::string& stop = std::string(), const std::string& end = std::string());
  // The reading's output file has been written: its journal is deleted.
  void Remove(int slot);
  // The reading's output file could not be written but its store is reset
  // all the same: the journal is let go unremoved, for the recovery at the
  // next start. A later Begin makes a journal under another name. Waits for
  // the writer; true when the journal holds every line handed over (false
  // without a journal, or when it could not be made or written).
  bool Keep(int slot);
  // The file of the journal that the last Keep of `slot` let go ("" when it had none).
  const std::string& KeptPath(int slot) const { return keptPath_[slot]; }

  // Waits until the writer has handled everything handed over so far: for
  // the programs' shutdown, after which the process may end at once (the
  // end of a Windows session), for tests and for benchmarks.
  void Drain();

  // Bytes written to journals so far (headers and lines).
  uint64_t bytesWritten() const { return bytesWritten_.load(); }
  // Calls of Update that found the hand-over full and held channels back.
  uint64_t heldBack() const { return heldBack_; }
  const std::string& program() const { return program_; }
  const std::string& folder() const { return folder_; }
  // The journal file of `slot` this program uses.
  std::string JournalPath(int slot) const;

  // For tests: runs on the writer thread between a journal file's creation
  // and its lock, where another program starting at that instant may act.
  std::function<void(const std::string& path)> afterCreate;

 private:
  enum class Kind { Begin, Values, Seal, Remove, Keep };
  struct Command {
    Kind kind;
    int slot;
    size_t count;        // Values: how many channels the ring holds for it
    std::string header;  // Begin: the header; Seal: the seal line
  };
  struct Ring {
    std::unique_ptr<uint32_t[]> values;
    std::atomic<uint64_t> head{0};  // written by the GUI thread
    std::atomic<uint64_t> tail{0};  // written by the writer
  };
  struct FileState {
    int fd = -1;  // a LockedFile handle
    std::string path;
    bool dirty = false;   // written since the last sync
    bool failed = false;  // a write failed: no more lines for this journal
  };

  void Post(Command command);
  void ReportWriterErrors();
  void WriterLoop();
  void Handle(const Command& command);
  void OpenJournal(int slot, const std::string& header);
  void CloseJournal(int slot, bool remove);
  void WriteValues(int slot, size_t count);
  bool WriteAll(int slot, const char* data, size_t size);
  void SyncDirty();
  void WriterError(const std::string& text);

  const std::string program_;
  const std::string folder_;
  const size_t capacity_;

  // GUI thread only.
  bool active_[kMaxDevices] = {false, false};
  uint32_t handed_[kMaxDevices] = {0, 0};
  uint64_t posted_ = 0;
  uint64_t heldBack_ = 0;

  Ring rings_[kMaxDevices];

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  // Two lists swapped between the threads, both reserved once: handing
  // channels over allocates nothing.
  std::vector<Command> commands_;
  std::vector<Command> work_;  // writer thread
  uint64_t handled_ = 0;
  bool stop_ = false;
  std::vector<std::string> errors_;  // from the writer, logged on the GUI thread
  std::atomic<bool> errorsPending_{false};

  // Writer thread only.
  FileState files_[kMaxDevices];
  bool kept_[kMaxDevices] = {false, false};    // read by Keep after Drain
  std::string keptPath_[kMaxDevices];          // read by KeptPath after Keep's Drain
  bool sealed_[kMaxDevices] = {false, false};  // read by Seal after Drain
  bool openFailed_ = false;  // the last open failed: a missing folder is told once
  std::string lines_;        // formatting buffer

  std::atomic<uint64_t> bytesWritten_{0};
  std::thread writer_;
};

// False when COUNTER_TIMER_JOURNAL is "off": the benchmarks compare the
// programs with and without their journals.
bool JournalWanted();

// The journal of `program`'s readings in the Output folder, for its engine;
// none when COUNTER_TIMER_JOURNAL is "off".
std::unique_ptr<ReadingJournal> MakeJournal(const std::string& program);

}  // namespace ct
