// Output files at a stop of two instruments with 10,000,000 and 100,000,000
// completed channels each: the engine's whole stop sequence timed, its MB/s
// beside plain write() of the same bytes to the same file system (without
// and with fsync), and the memory the stop needs beyond the channel arrays.
//
//   ct_bench_output [--folder=DIR] [--channels=N,...] [--json]
//
// DIR (default: the current folder) becomes the data folder; its Output/
// is made and emptied again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AcquisitionEngine.h"
#include "DataFolder.h"
#include "OutputFile.h"

namespace {

// An instrument that echoes every command at once.
class EchoDevice : public ct::HidDevice {
 public:
  // Keeps just the command letter of the report; the next Read() that may wait sends it back.
  // Success is reported whatever the report holds.
  bool Write(const uint8_t* report, size_t) override {
    letter_ = report[ct::kLetterOffset];
    return true;
  }
  int Read(uint8_t* data, size_t length, int timeoutMs) override {
    // A zero timeout finds nothing even when a letter is held, and the letter stays for the next
    // Read() that may wait.
    if (timeoutMs == 0 || letter_ == 0) return 0;  // nothing stale waits
    std::memset(data, 0, length);
    data[0] = letter_;  // byte 1 of the reply: the echo
    // Clearing the letter makes one command give one reply: a second Read() without a new Write()
    // returns 0.
    letter_ = 0;
    return static_cast<int>(length);
  }

 private:
  uint8_t letter_ = 0;
};

// Offers two instruments with distinct paths, matching the two slots that Measure() fills. Open()
// ignores the path, since every EchoDevice behaves alike and holds its own letter.
class EchoBackend : public ct::HidBackend {
 public:
  std::vector<ct::HidDeviceInfo> Enumerate() override {
    std::vector<ct::HidDeviceInfo> infos(2);
    for (int k = 0; k < 2; ++k) {
      infos[k].path = "echo" + std::to_string(k);
      infos[k].product = u"VORN: QTX Counter Timer";
      infos[k].productKnown = true;
    }
    return infos;
  }
  std::unique_ptr<ct::HidDevice> Open(const std::string&, std::string&) override {
    return std::make_unique<EchoDevice>();
  }
};

// Drops what the engine would show, so that no display work enters the timed stop.
class NullView : public ct::EngineView {
 public:
  void ShowStatus(const std::string&) override {}
  void ShowChannelWidthError() override {}
  void ShowChannelCount(const std::string&) override {}
  void ShowChannelNumber(const std::string&) override {}
  bool SuspendPlotting() override { return true; }
  void StartReadingTimer(int) override {}
  void StopReadingTimer() override {}
  void BeginGraphRun() override {}
  void ShowStopReport(const std::string&) override {}
  void PlotChannel(int, uint32_t, uint32_t) override {}
};

// Value of one field of /proc/self/status, whose sizes are in KiB; -1 when the field is missing.
// The colon must follow the name directly, so a longer field name with the same beginning does not
// match. atol skips the blanks and stops before the unit.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  }
  return -1;
}

// Lets VmHWM start again from the present VmRSS (Linux 4.0 and later).
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// fsync works on the file, not on the descriptor that wrote it, so opening it anew still flushes
// what the stop left in the page cache.
void SyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

long long FileBytes(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Plain write() of `bytes` in 64 KiB chunks; fsync when asked.
double PlainWriteSeconds(const std::string& path, long long bytes, bool sync) {
  std::vector<char> chunk(64 * 1024, '7');
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return -1;
  for (long long left = bytes; left > 0;) {
    // The last chunk may be shorter: 100,000 bytes go out as 65,536 and then 34,464.
    const size_t n = left < static_cast<long long>(chunk.size()) ? static_cast<size_t>(left) : chunk.size();
    if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) break;
    left -= static_cast<long long>(n);
  }
  // Inside the timed span, so the figure with sync covers the write and the flush together.
  if (sync) fsync(fd);
  close(fd);
  return Seconds(start);
}

void DropFromCache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    // Offset 0 with length 0 means the whole file. Linux drops clean pages here, which is why
    // Measure() syncs the output files first.
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
  std::remove(path.c_str());
}

// Megabytes are 10^6 bytes, the memory figures KiB of 1024 bytes. A plain time is -1 when its file
// could not be opened.
struct Figures {
  uint32_t channels;
  double megabytes, stopSeconds, syncSeconds, plainSeconds, plainSyncSeconds;
  long extraPeakKiB, storeKiB;
  bool ok;
};

Figures Measure(ct::AcquisitionEngine& engine, ct::DeviceLink& link, uint32_t channels,
                const std::string& output) {
  Figures f{};
  f.channels = channels;
  // Counts as a 0.2 ms channel of a busy detector gives them: 0 to 999.
  uint32_t state = 12345;
  // Read before the stores are filled, so the difference afterwards is the growth in resident
  // memory. A later size on the same engine shows just what it adds to what the process already
  // holds.
  const long before = StatusKiB("VmRSS");
  for (int d = 0; d < 2; ++d) {
    // A reading that ran, as after R and its G replies: the stop writes only those.
    engine.reading(d).Begin();
    engine.reading(d).MarkRan();
    ct::ChannelStore& store = engine.channels(d);
    for (uint32_t k = 0; k < channels; ++k) {
      // Unsigned arithmetic wraps at 2^32, and the fixed start value gives the same counts on
      // every run. The first step takes 12345 to 87628868; shifted right by 8 that is 342300, so
      // the first count is 300.
      state = state * 1664525u + 1013904223u;
      store.AddTick((state >> 8) % 1000, 1);
    }
  }
  link.channelTicks[0] = link.channelTicks[1] = 1;
  f.storeKiB = StatusKiB("VmRSS") - before;

  // Must come after the filling, or the peak reached while the arrays grew would hide what the
  // stop itself needs.
  ResetPeak();
  const long rss = StatusKiB("VmRSS");
  auto start = std::chrono::steady_clock::now();
  f.ok = engine.StopReading();
  f.stopSeconds = Seconds(start);
  f.extraPeakKiB = StatusKiB("VmHWM") - rss;

  // The stop took one stamp for both files: they are the only ones there.
  std::vector<std::string> files;
  long long bytes = 0;
  if (DIR* dir = opendir(output.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      // The names carry a stamp, so the files are found by their prefix; this also passes over "."
      // and "..".
      if (std::strncmp(entry->d_name, "Output_", 7) != 0) continue;
      files.push_back(output + "/" + entry->d_name);
      bytes += FileBytes(files.back());
    }
    closedir(dir);
  }
  // Timed apart from the stop, so the report can give the rate with and without the sync.
  start = std::chrono::steady_clock::now();
  for (const auto& path : files) SyncFile(path);
  f.syncSeconds = Seconds(start);
  for (const auto& path : files) DropFromCache(path);
  f.megabytes = static_cast<double>(bytes) / 1e6;

  const std::string plain = output + "/plain-write.bin";
  f.plainSeconds = PlainWriteSeconds(plain, bytes, false);
  // Removed between the two runs, so the second also starts with a new file.
  DropFromCache(plain);
  f.plainSyncSeconds = PlainWriteSeconds(plain, bytes, true);
  DropFromCache(plain);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = ".";
  std::vector<uint32_t> sizes = {10000000, 100000000};
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--folder=", 9) == 0) {
      folder = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--channels=", 11) == 0) {
      sizes.clear();
      // strtoul moves p past the digits and the comma is then skipped: "1000,5000" gives 1000,
      // then 5000.
      for (char* p = argv[i] + 11; *p != '\0';) {
        sizes.push_back(static_cast<uint32_t>(std::strtoul(p, &p, 10)));
        if (*p == ',') ++p;
      }
    } else if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else {
      std::fprintf(stderr, "usage: ct_bench_output [--folder=DIR] [--channels=N,...] [--json]\n");
      return 2;
    }
  }
  // Has to precede OutputFolder() and the engine, so that both see the chosen folder.
  setenv("COUNTER_TIMER_DIR", folder.c_str(), 1);
  const std::string output = ct::OutputFolder();
  mkdir(output.c_str(), 0755);

  ct::DeviceLink link(std::make_unique<EchoBackend>());
  link.FindDevices();
  for (auto& s : link.settings) {
    s.unitLetter = 'm';
    s.channelWidth = 2;
    s.triggerMode = '0';
  }
  NullView view;
  // Declared after link and view, so it is destroyed before them.
  ct::AcquisitionEngine engine(link, view);

  std::vector<Figures> all;
  for (uint32_t n : sizes) all.push_back(Measure(engine, link, n, output));
  // rmdir removes an empty folder only, so anything else lying in it is kept.
  rmdir(output.c_str());

  if (json) {
    std::printf("[");
    for (size_t k = 0; k < all.size(); ++k) {
      const Figures& f = all[k];
      // The separator goes before every entry but the first, which keeps the array valid JSON.
      std::printf("%s{\"channels\": %u, \"ok\": %s, \"megabytes\": %.1f, \"stop_s\": %.3f, \"sync_s\": %.3f,"
                  " \"plain_s\": %.3f, \"plain_sync_s\": %.3f, \"extra_peak_kib\": %ld, \"store_kib\": %ld}",
                  k ? ", " : "", f.channels, f.ok ? "true" : "false", f.megabytes, f.stopSeconds,
                  f.syncSeconds, f.plainSeconds, f.plainSyncSeconds, f.extraPeakKiB, f.storeKiB);
    }
    std::printf("]\n");
    return 0;
  }
  std::printf("Output files at a stop, two instruments, in %s\n", output.c_str());
  for (const Figures& f : all) {
    // With 100 MB, a stop of 0.5 s and a sync of 0.5 s, this prints 200 MB/s and 100 MB/s with
    // fsync.
    std::printf("  %u channels each: stop %s, %.1f MB in %.3f s = %.0f MB/s (%.0f MB/s with fsync after);"
                " plain write() %.0f MB/s, %.0f MB/s with fsync; extra peak memory %ld KiB"
                " (channel arrays %ld KiB)\n",
                f.channels, f.ok ? "ok" : "FAILED", f.megabytes, f.stopSeconds, f.megabytes / f.stopSeconds,
                f.megabytes / (f.stopSeconds + f.syncSeconds), f.megabytes / f.plainSeconds,
                f.megabytes / f.plainSyncSeconds, f.extraPeakKiB, f.storeKiB);
  }
  return 0;
}
