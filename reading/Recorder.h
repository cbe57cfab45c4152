#pragma once
// One reading on every attached counter-timer without a window, for
// `ct_probe record`: the settings files' records sent with H, then R, the
// polls, the end after the number of channels (ct_graph's end check) or
// after a number of seconds of instrument time, triggered readings with a
// file at each trigger-removed marker, and at the end the stop and the
// settings with high voltage 0, as ct_graph's quit. Plain C++ on ReadingCore.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ReadingCore.h"

namespace ct {

struct RecordPlan {
  // Seconds of instrument time (ticks, not the wall clock); 0: no limit.
  double seconds = 0;
  // Replaces the settings files' number of channels for this reading; 0
  // runs until stopped. The files themselves are left alone.
  std::optional<uint16_t> channels;
};

enum class RecordEnd { Running, Channels, Time };

// A file that a stop or a trigger-removed marker wrote, or tried to.
struct RecordedFile {
  int slot = 0;
  std::string path;
  uint32_t channels = 0;
  bool written = false;
  bool appended = false;  // the file was there before: its earlier lines come first
  bool sum = false;       // a sum of trigger periods
  uint32_t sweeps = 0;    // its sweeps
};

// What the progress line shows of one instrument.
struct RecordProgress {
  uint32_t channels = 0;      // completed in the current reading
  uint32_t of = 0;            // the number of channels; 0 when it runs until stopped
  double elapsed = 0;         // seconds of instrument time since R
  double rate = 0;            // counts per second over the last second
  std::optional<double> left; // seconds until the end, when known
};

class Recorder : public ReadingCore {
 public:
  Recorder(DeviceLink& link, ReadingView& view, const RecordPlan& plan,
           uint32_t channelCapacity = kChannelCapacity, ReadingJournal* journal = nullptr);

  // Both settings files read (the plan's channels in place of theirs), H
  // with them, then R to every attached counter-timer. False when the first
  // counter-timer did not echo R.
  bool Start();
  // One poll of every counter-timer. False once the reading has reached its
  // end (end() says which); the caller then runs Finish.
  bool Poll();
  // The stop of a quit: S to every counter-timer and the output files
  // (written even when S is not acknowledged), then H with high voltage 0.
  void Finish();

  RecordEnd end() const { return end_; }
  // The first instrument (0-based) whose number of channels or full store
  // ended the reading; -1 when none did.
  int endSlot() const { return endSlot_; }
  // Every file written or attempted so far, in that order.
  const std::vector<RecordedFile>& files() const { return files_; }
  // The files that failed and whose readings are in no file: those of
  // trigger-removed markers, and the last attempt of a reading (or a sum)
  // whose last write failed.
  std::vector<std::string> Unwritten();
  int instruments() const { return link_.deviceCount(); }
  RecordProgress Progress(int slot) const;

  static constexpr uint32_t kRateWindowTicks = kTicksPerSecond;

 private:
  int DecidingDevice() const override { return 0; }
  std::string OutputPath(int slot, const std::string& stamp) const override;
  void ClearCountBoxes() override {}
  void TriggerRemoved(int slot) override;
  void ReplyFolded(int /*d*/, bool /*triggered*/) override {}
  void TicksFetched(int slot, const uint16_t* ticks, size_t count) override;
  void ReadingWritten(int slot, const std::string& path, bool written, bool appended) override;
  void SumWritten(int slot, const std::string& path, bool written) override;

  struct Sample {
    uint64_t ticks;
    uint64_t counts;
  };
  struct Clock {
    uint64_t ticks = 0;   // every tick the instrument reported since R
    uint64_t counts = 0;  // and its counts
    std::deque<Sample> recent;  // (ticks, counts) after each reply, the last second of them
  };

  RecordPlan plan_;
  RecordEnd end_ = RecordEnd::Running;
  int endSlot_ = -1;
  Clock clocks_[kMaxDevices];
  std::vector<RecordedFile> files_;
  std::vector<std::string> lost_;  // trigger-removed markers' files that failed
};

// The progress line: per instrument the channels completed (of N), the
// elapsed instrument time, the count rate of the last second and the time
// left when known, e.g.
// "1: 1520/3000 channels 0:01:16 1498/s 0:01:14 left | 2: ...".
std::string RecordProgressText(const std::vector<RecordProgress>& instruments);

}  // namespace ct
