// Figures for the acquisition engine: folding one full reply (478 values)
// into channels of one tick, alone and as a whole reading-timer tick, and
// writing 10,000,000 channels to an output file beside the disk's own speed.
//
//   ct_bench_engine [--folder=DIR] [google benchmark options]
//
// The files go to DIR (default: the current folder), so both writes meet the
// same file system.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AcquisitionEngine.h"
#include "ChannelStore.h"
#include "CommandReports.h"
#include "OutputFile.h"

namespace {

// Room for about 2,190 full replies at one channel a tick; both benchmarks start over before it
// runs out.
constexpr uint32_t kBenchCapacity = 1u << 20;

// The same values on each run: 7919 leaves 2 when divided by 13, so they run 0, 2, 4 up to 12,
// then 1, 3 up to 11, and repeat.
std::vector<uint16_t> FullReply() {
  std::vector<uint16_t> values(ct::kMaxTicksPerReply);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>((i * 7919) % 13);
  return values;
}

void BM_FoldReplyIntoChannelStore(benchmark::State& state) {
  ct::ChannelStore store(kBenchCapacity);
  const std::vector<uint16_t> reply = FullReply();
  for (auto _ : state) {
    // With one tick per channel each value completes a channel, the most channel work a reply can
    // cause.
    for (uint16_t v : reply) benchmark::DoNotOptimize(store.AddTick(v, 1));
    // Looked at only between replies, so a whole reply's room must be left: with 478 values the
    // store is emptied once currentChannel passes 1,048,098. The reset is inside the timed loop.
    if (store.currentChannel > kBenchCapacity - ct::kMaxTicksPerReply) store.Reset();
  }
  state.SetItemsProcessed(state.iterations() * ct::kMaxTicksPerReply);
}
BENCHMARK(BM_FoldReplyIntoChannelStore);

// An instrument that answers every G at once with a full reply.
class FullReplyDevice : public ct::HidDevice {
 public:
  // The reply is encoded once here, so a timed G exchange pays only for the copy in Read.
  FullReplyDevice() {
    const std::vector<uint16_t> values = FullReply();
    ct::EncodeTicksReply(gReply_, values.data(), values.size());
  }
  bool Write(const uint8_t* report, size_t) override {
    letter_ = static_cast<char>(report[ct::kLetterOffset]);
    pending_ = true;
    return true;
  }
  // Each Write allows one Read; a further Read gives 0 bytes until the next command. Byte 0 of the
  // report is left out of what is handed over, so data[0] is byte 1 of the reply, and a short
  // buffer gets only the first bytes of it.
  int Read(uint8_t* data, size_t length, int) override {
    if (!pending_) return 0;
    pending_ = false;
    const size_t n = length < ct::kReplyReportSize - 1 ? length : ct::kReplyReportSize - 1;
    if (letter_ == ct::kGetCountsCommand) {
      std::memcpy(data, gReply_.data() + 1, n);
    } else {
      std::memset(data, 0, n);
      data[0] = static_cast<uint8_t>(letter_);  // byte 1 of the reply: the echo
    }
    return static_cast<int>(n);
  }

 private:
  ct::ReplyReport gReply_{};
  char letter_ = 0;
  bool pending_ = false;
};

// Lists one made-up instrument and gives the caller a new device of its own at each Open, whatever
// the path.
class FullReplyBackend : public ct::HidBackend {
 public:
  std::vector<ct::HidDeviceInfo> Enumerate() override {
    ct::HidDeviceInfo info;
    info.path = "bench";
    info.product = u"VORN: QTX Counter Timer";
    info.productKnown = true;
    return {info};
  }
  std::unique_ptr<ct::HidDevice> Open(const std::string&, std::string&) override {
    return std::make_unique<FullReplyDevice>();
  }
};

// Draws nothing, but passes the texts and counts to DoNotOptimize so that the work of making them
// stays in the measured tick. The timer calls are empty because the benchmark calls PollReading
// itself.
class NullView : public ct::EngineView {
 public:
  void ShowStatus(const std::string&) override {}
  void ShowChannelWidthError() override {}
  void ShowChannelCount(const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
  void ShowChannelNumber(const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
  bool SuspendPlotting() override { return false; }
  void StartReadingTimer(int) override {}
  void StopReadingTimer() override {}
  void BeginGraphRun() override {}
  void ShowStopReport(const std::string&) override {}
  void PlotChannel(int, uint32_t, uint32_t count) override { benchmark::DoNotOptimize(count); }
};

// One reading-timer tick of one instrument: G exchange, decode, fold, and the
// selected device's boxes and plot calls for each of the 478 channels.
void BM_PollReadingFullReply(benchmark::State& state) {
  ct::DeviceLink link(std::make_unique<FullReplyBackend>());
  link.FindDevices();
  link.settings[0].unitLetter = 'm';
  link.settings[0].channelWidth = 2;  // one tick per channel
  link.settings[0].triggerMode = '0';
  NullView view;
  ct::AcquisitionEngine engine(link, view, kBenchCapacity);
  engine.OnStartClick();
  for (auto _ : state) {
    engine.PollReading();
    // Starts a new reading while two replies still fit, with the clock stopped so that the restart
    // stays out of the figure.
    if (engine.channels(0).currentChannel > kBenchCapacity - 2 * ct::kMaxTicksPerReply) {
      state.PauseTiming();
      engine.StartReading();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * ct::kMaxTicksPerReply);
}
BENCHMARK(BM_PollReadingFullReply);

// The peak of the whole process so far, which never falls: a difference of two calls shows only
// growth past the earlier peak, and memory reused below it counts as 0. Linux gives ru_maxrss in
// KiB.
long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Flushes a file already written and closed: fsync acts on the file's cached data, whichever
// descriptor wrote it.
bool FsyncPath(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// Plain write() of `bytes` in 64 KiB chunks, optionally fsync'd.
double RawWriteSeconds(const std::string& path, size_t bytes, bool sync) {
  std::vector<char> chunk(64 * 1024, '7');
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return -1;
  // The last chunk may be short: 150,000 bytes go out as 65,536, 65,536 and 18,928.
  for (size_t left = bytes; left > 0;) {
    const size_t n = left < chunk.size() ? left : chunk.size();
    if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) break;
    left -= n;
  }
  if (sync) fsync(fd);
  close(fd);
  return Seconds(start);
}

void OutputFileFigures(const std::string& folder) {
  constexpr uint32_t kChannels = 10000000;
  std::printf("\nOutput file of %u channels, in %s\n", kChannels, folder.c_str());

  const long rssBeforeStores = PeakRssKiB();
  {
    ct::ChannelStore first, second;  // the two full-size channel arrays
    benchmark::DoNotOptimize(first.channelTotals());
    benchmark::DoNotOptimize(second.channelTotals());
    std::printf("  two ChannelStores of %u channels: peak RSS +%ld KiB\n", ct::kChannelCapacity,
                PeakRssKiB() - rssBeforeStores);
  }

  std::vector<uint32_t> totals(kChannels);
  // The product wraps modulo 2^32, which is defined for unsigned values, and gives a fixed
  // scattered sequence: 0, 35761, 4226 and so on.
  for (uint32_t k = 0; k < kChannels; ++k) totals[k] = (k * 2654435761u) % 100000;  // 1 to 5 digits

  const std::string outPath = folder + "/bench-output.txt";
  const std::string rawPath = folder + "/bench-raw.bin";
  // Begins without a file, so that the size read below is this run's output alone.
  std::remove(outPath.c_str());

  // Taken after totals is filled, so that the array's own pages are not charged to AppendChannels.
  const long rssBefore = PeakRssKiB();
  auto start = std::chrono::steady_clock::now();
  const bool ok = ct::AppendChannels(outPath, totals.data(), kChannels);
  const double appendSeconds = Seconds(start);
  const long rssGrowth = PeakRssKiB() - rssBefore;
  start = std::chrono::steady_clock::now();
  FsyncPath(outPath);
  // The write and the flush together, without the PeakRssKiB call between them.
  const double appendSyncSeconds = appendSeconds + Seconds(start);

  FILE* check = std::fopen(outPath.c_str(), "rb");
  long bytes = 0;
  if (check != nullptr) {
    std::fseek(check, 0, SEEK_END);
    bytes = std::ftell(check);
    std::fclose(check);
  }
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("  AppendChannels: %s, %.1f MB in %.3f s = %.0f MB/s (%.0f MB/s with fsync)\n",
              ok ? "ok" : "FAILED", mb, appendSeconds, mb / appendSeconds, mb / appendSyncSeconds);
  std::printf("  AppendChannels: peak RSS +%ld KiB\n", rssGrowth);

  // Writes as many bytes as the output file holds, so mb serves for both speeds; the second call
  // truncates the file and writes it again.
  const double raw = RawWriteSeconds(rawPath, static_cast<size_t>(bytes), false);
  const double rawSync = RawWriteSeconds(rawPath, static_cast<size_t>(bytes), true);
  std::printf("  plain write() of the same bytes: %.0f MB/s, %.0f MB/s with fsync\n", mb / raw,
              mb / rawSync);
  std::remove(outPath.c_str());
  std::remove(rawPath.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = ".";
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    // Taken out before the library parses the rest; the program name stays first in rest, where
    // Initialize expects it.
    if (std::strncmp(argv[i], "--folder=", 9) == 0) {
      folder = argv[i] + 9;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after the benchmarks whatever filter they were given, so their memory is already in the
  // first peak it reads.
  OutputFileFigures(folder);
  return 0;
}
