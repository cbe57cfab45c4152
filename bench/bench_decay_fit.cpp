// The decay fit on long readings, figures only.
//
//   ct_bench_decay_fit write FILE [CHANNELS]   an output file of a decay (default 10^7 channels of 0.2 ms)
//   ct_bench_decay_fit read FILE               reads it as `ct_probe fit` does, nothing more
//   ct_bench_decay_fit refit [CHANNELS]        the decay-fit window's refits on a followed reading
//
// `bench/fit-file` runs the first two beside `ct_probe fit` for its time and
// peak memory. `refit` follows a reading that grows to CHANNELS channels
// (default 10^7) in 20 s, as the window does on a 1 s timer, with the
// window's own code (FollowedCounts, BackgroundFit): it prints the time of
// each refit on the worker and the longest time the GUI thread spent on the
// window's part of a timer tick (taking new channels, handing over a
// snapshot, taking a finished fit), which is how long a reading tick can be
// held up by it. Painting the thinned plot is not in these figures.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CountFile.h"
#include "DecayFit.h"
#include "FollowedDecay.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWidth = 0.0002;  // 0.2 ms channels
constexpr std::size_t kDefaultChannels = 10000000;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// A decay of 10 half-lives over the reading, 1 count a channel at the start, background 2/s.
std::vector<uint32_t> Decay(std::size_t channels) {
  const ct::DecayParameters truth{5000.0, double(channels) * kWidth / 10, 2.0};
  std::mt19937_64 random(11);
  std::vector<uint32_t> counts(channels);
  for (std::size_t i = 0; i < channels; ++i) {
    counts[i] = std::poisson_distribution<uint32_t>(ct::ExpectedCounts(truth, double(i), kWidth))(random);
  }
  return counts;
}

int Write(const std::string& path, std::size_t channels) {
  const std::vector<uint32_t> counts = Decay(channels);
  std::ofstream out(path, std::ios::binary);
  std::string text;
  for (uint32_t c : counts) text += std::to_string(c) + "\r\n";
  out << text;
  std::printf("wrote %zu channels of %g s to %s\n", channels, kWidth, path.c_str());
  return out ? 0 : 1;
}

int Read(const std::string& path) {
  const Clock::time_point start = Clock::now();
  std::ifstream in(path, std::ios::binary);
  std::vector<uint32_t> counts;
  const ct::CountFileResult r = ct::ReadCounts(in, counts);
  if (!r.ok) return 1;
  std::printf("read=%zu seconds=%.3f\n", counts.size(), Seconds(start));
  return 0;
}

int Refit(std::size_t channels) {
  const std::vector<uint32_t> store = Decay(channels);
  ct::StatisticsSource source{store.data(), 0, 1, 0, kWidth};
  ct::FollowedCounts followed;
  ct::BackgroundFit worker;
  const double growSeconds = 20;
  const auto tick = std::chrono::milliseconds(10);
  const Clock::time_point begin = Clock::now();
  Clock::time_point nextRefit = begin, fitStarted = begin;
  std::size_t fitChannels = 0;
  double longestGui = 0, longestFit = 0, longestTake = 0, longestStart = 0, longestShow = 0;
  int refits = 0;
  bool stale = false;
  std::optional<ct::DecayFitJob> done;
  for (;;) {
    const double elapsed = Seconds(begin);
    source.completed = uint32_t(std::min<double>(double(channels), double(channels) * elapsed / growSeconds));
    // The worker's time, seen within a tick of its end (the window looks only once a second).
    if (!done && worker.Running()) {
      const Clock::time_point look = Clock::now();
      done = worker.TakeFinished();
      longestShow = std::max(longestShow, Seconds(look));
      if (done) {
        const double took = Seconds(fitStarted);
        longestFit = std::max(longestFit, took);
        ++refits;
        std::printf("refit of %zu channels: %.3f s on the worker (%s, group %zu, %zu plotted points)\n",
                    fitChannels, took, done->result.ok() ? "fitted" : ct::FailureText(done->result.failure).c_str(),
                    done->result.group, done->plot.times.size());
        std::fflush(stdout);
        if (fitChannels == channels) break;
      }
    }
    if (Clock::now() >= nextRefit) {
      // The window's timer: drop the fit shown before, take new channels, start the next fit
      // (the time of taking the finished fit, measured above, is added).
      const Clock::time_point gui = Clock::now();
      done.reset();
      const Clock::time_point take = Clock::now();
      if (followed.Take(source, uint32_t(1) << 21)) stale = true;
      longestTake = std::max(longestTake, Seconds(take));
      if (stale && !worker.Running()) {
        const Clock::time_point start = Clock::now();
        ct::DecayFitJob job;
        job.counts = followed.Snapshot();
        job.widthSeconds = kWidth;
        job.options.widthSeconds = kWidth;
        fitChannels = job.counts.size;
        fitStarted = Clock::now();
        worker.Start(std::move(job));
        stale = false;
        longestStart = std::max(longestStart, Seconds(start));
      }
      longestGui = std::max(longestGui, Seconds(gui) + longestShow);
      nextRefit += std::chrono::seconds(1);
    }
    std::this_thread::sleep_for(tick);
  }
  std::printf("channels=%zu refits=%d longest_refit=%.3f s longest_gui_part=%.2f ms (take %.2f ms, "
              "snapshot and start %.2f ms, taking the result %.2f ms)\n",
              channels, refits, longestFit, 1000 * longestGui, 1000 * longestTake, 1000 * longestStart,
              1000 * longestShow);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc >= 3) return Write(argv[2], argc > 3 ? std::strtoull(argv[3], nullptr, 10) : kDefaultChannels);
  if (mode == "read" && argc == 3) return Read(argv[2]);
  if (mode == "refit") return Refit(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : kDefaultChannels);
  std::fprintf(stderr, "usage: ct_bench_decay_fit write FILE [CHANNELS] | read FILE | refit [CHANNELS]\n");
  return 2;
}
