// What sum mode costs: per sweep on the reading thread (the sweep added to
// the sum and handed to the journal's writer, which copies the sum), and
// on the writer thread per snapshot (formatted, written into its half and
// synced), for sums of 100 to 100,000 channels. The goal: a sweep's share
// far below the 10 ms reading tick however fast the sweeps come, since
// the snapshot is taken at most once a second.
//
//   ct_bench_sum [--folder=DIR]
//
// DIR (default: the current folder) holds the scratch journal, removed after.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceSettings.h"
#include "SumJournal.h"
#include "SweepSum.h"

int main(int argc, char** argv) {
  std::string folder = ".";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--folder=", 9) == 0) folder = argv[i] + 9;
  }
  using Clock = std::chrono::steady_clock;
  std::printf("%10s %16s %16s\n", "channels", "us per sweep", "ms per snapshot");
  for (const uint32_t channels : {100u, 1000u, 10000u, 100000u}) {
    std::vector<uint32_t> sweep(channels);
    for (uint32_t k = 0; k < channels; ++k) sweep[k] = 1000 + k % 97;
    ct::SweepSum sum;
    ct::SumJournal journal("ct_bench_sum", folder);
    ct::DeviceSettings settings;
    journal.Begin(0, settings, 1, "", "");
    const int sweeps = channels >= 100000 ? 200 : 2000;
    const auto start = Clock::now();
    for (int s = 0; s < sweeps; ++s) {
      sum.Add(sweep.data(), channels);
      journal.Update(0, sum);
    }
    const double perSweep = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / sweeps;
    // Snapshots one after the other, as the writer takes them.
    const int snapshots = 20;
    const auto from = Clock::now();
    for (int s = 0; s < snapshots; ++s) {
      journal.Update(0, sum);
      journal.Drain();
    }
    const double perSnapshot = std::chrono::duration<double, std::milli>(Clock::now() - from).count() / snapshots;
    std::printf("%10u %16.2f %16.2f\n", channels, perSweep, perSnapshot);
    journal.Remove(0);
  }
  return 0;
}
