// The statistics window's cost per refresh: taking in the channels completed
// since the last refresh, and the numbers with a full histogram. At 0.2 ms
// channels a 300 ms refresh takes in 1500 channels; a window opened late in
// a long reading takes in at most 2^21 per refresh.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "CountStatistics.h"

namespace {

std::vector<uint32_t> PoissonCounts(std::size_t n, double mean) {
  std::mt19937 engine(7);
  std::poisson_distribution<uint32_t> law(mean);
  std::vector<uint32_t> counts(n);
  for (uint32_t& c : counts) c = law(engine);
  return counts;
}

void BM_TakeIn(benchmark::State& state) {
  const auto counts = PoissonCounts(static_cast<std::size_t>(state.range(0)), 5.0);
  for (auto _ : state) {
    ct::CountAccumulator series;
    series.Add(counts.data(), counts.size());
    benchmark::DoNotOptimize(series.squaredDeviations());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TakeIn)->Arg(1500)->Arg(1 << 21);

// Summarize with 64 histogram bins of the Poisson and Gaussian masses.
void BM_Summarize(benchmark::State& state) {
  const auto counts = PoissonCounts(100000, static_cast<double>(state.range(0)));
  ct::CountAccumulator series;
  series.Add(counts.data(), counts.size());
  for (auto _ : state) benchmark::DoNotOptimize(ct::Summarize(series, 0.0002));
  state.counters["bins"] = static_cast<double>(series.bins().size());
}
BENCHMARK(BM_Summarize)->Arg(5)->Arg(1000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
