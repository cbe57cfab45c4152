/*
 * Carries a growing decay reading to a fit and its plot points while the fit runs on a thread of
 * its own. Take copies new channels into fixed-size blocks, and Snapshot shares those blocks with
 * a fit instead of copying them. MakeFitOptions turns typed settings into options for FitDecay.
 * BackgroundFit runs FitDecay and then MakeDecayPlot on a detached thread that shares one State
 * with the object; its caller polls TakeFinished, which hands the job over once.
 */
#include "FollowedDecay.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "NumberText.h"
#include "ThreadPriority.h"

namespace ct {

std::vector<uint32_t> CountSnapshot::ToVector() const {
  std::vector<uint32_t> all;
  all.reserve(size);
  for (const CountPiece& piece : pieces) all.insert(all.end(), piece.data, piece.data + piece.size);
  return all;
}

bool FollowedCounts::Take(const StatisticsSource& now, uint32_t maxChannels) {
  const ReadingCursor::Look look = cursor_.Next(now, maxChannels);
  if (look.startOver) {
    // A snapshot still being fitted keeps the old blocks alive.
    blocks_.clear();
    size_ = 0;
  }
  // Each pass fills the last block at most to its end, so a long stretch of new channels is spread
  // over several blocks. A size_ that is a multiple of kBlockChannels means the last block is
  // full, or there is none yet.
  for (uint32_t from = look.from; from < look.to;) {
    const std::size_t at = size_ % kBlockChannels;
    if (at == 0) blocks_.emplace_back(new uint32_t[kBlockChannels]);
    const std::size_t take = std::min<std::size_t>(kBlockChannels - at, look.to - from);
    // Appending writes only behind size_, past the channels that earlier snapshots of this block
    // cover, so their counts stay as they were. Blocks must never be reallocated or moved, since
    // snapshots point into them.
    std::memcpy(blocks_.back().get() + at, now.counts + from, take * sizeof(uint32_t));
    size_ += take;
    from += uint32_t(take);
  }
  return look.changed;
}

CountSnapshot FollowedCounts::Snapshot() const {
  CountSnapshot snapshot;
  snapshot.size = size_;
  snapshot.blocks.assign(blocks_.begin(), blocks_.end());
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    // Full blocks give kBlockChannels, the last one only its filled part.
    const std::size_t size = std::min(kBlockChannels, size_ - k * kBlockChannels);
    snapshot.pieces.push_back(CountPiece{blocks_[k].get(), size});
  }
  return snapshot;
}

namespace {

// A channel number as typed: digits only, at most 10 of them.
bool ParseChannel(const std::string& text, std::size_t& value) {
  uint64_t v = 0;
  if (!ParseUnsigned(text, 9999999999ull, v)) return false;
  value = static_cast<std::size_t>(v);
  return true;
}

}  // namespace

// `options` is written only when every check has passed, and `error` only on failure. An empty
// first channel leaves 0, an empty last channel leaves none. The range is not compared with the
// number of counts here.
bool MakeFitOptions(const DecayFitSettings& settings, double widthSeconds, DecayFitOptions& options,
                    std::string& error) {
  DecayFitOptions made;
  made.widthSeconds = widthSeconds;
  made.deadTime = settings.deadTime;
  if (!settings.first.empty() && !ParseChannel(settings.first, made.first)) {
    error = "The first channel must be a channel number from 0.";
    return false;
  }
  if (!settings.last.empty()) {
    std::size_t last = 0;
    if (!ParseChannel(settings.last, last)) {
      error = "The last channel must be a channel number from 0, or empty for the last channel.";
      return false;
    }
    made.last = last;
  }
  if (made.last && made.first > *made.last) {
    error = "The first channel comes after the last.";
    return false;
  }
  if (settings.backgroundFixed) {
    double rate = 0;
    if (!ParseReal(settings.background, rate) || rate < 0) {
      error = "The fixed background must be a rate of 0 or more counts per second.";
      return false;
    }
    made.fixedBackground = rate;
  }
  options = made;
  return true;
}

namespace {

// Calls f(i, count) for channels first..first+n-1 in pieces, i the channel's number.
template <typename F>
void EachChannel(const CountPieces& pieces, std::size_t first, std::size_t n, F&& f) {
  std::size_t at = 0;
  for (const CountPiece& piece : pieces) {
    // `at` is the channel number of the piece's first count. With two pieces of 4, first 3 and n
    // 3, the first piece yields channel 3 and the second channels 4 and 5, read at its places 0
    // and 1.
    const std::size_t end = at + piece.size;
    for (std::size_t i = std::max(at, first); i < end && i < first + n; ++i) f(i, piece.data[i - at]);
    at = end;
    if (at >= first + n) return;
  }
}

}  // namespace

DecayPlot MakeDecayPlot(const CountPieces& counts, const DecayFitResult& result, double widthSeconds,
                        std::size_t curvePoints, std::size_t columns) {
  DecayPlot plot;
  std::size_t n = 0;
  for (const CountPiece& piece : counts) n += piece.size;
  // A stretch yields at most four points, so thinning starts only above 4 * columns channels; each
  // stretch then has at least 4.
  const bool thin = columns > 0 && n > 4 * columns;
  auto addCount = [&](std::size_t i, uint32_t c) {
    plot.times.push_back(double(i) * widthSeconds);
    plot.counts.push_back(c);
    plot.sigmas.push_back(std::sqrt(double(c)));
  };
  if (!thin) {
    EachChannel(counts, 0, n, addCount);
  } else {
    // Per stretch: the least count, the least of 1 or more, of 2 or more, the greatest.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    struct Pick {
      std::size_t index = kNone;
      uint32_t count = 0;
    };
    Pick picks[4];
    std::size_t column = 0, columnEnd = n / columns;
    auto flush = [&] {
      std::size_t order[4];
      std::size_t m = 0;
      for (const Pick& p : picks) {
        // One channel can hold several picks: counts 5, 5, 5, 5 put all four on the first channel,
        // which is drawn once. Sorting afterwards keeps the times ascending.
        if (p.index != kNone && std::find(order, order + m, p.index) == order + m) order[m++] = p.index;
      }
      std::sort(order, order + m);
      for (std::size_t k = 0; k < m; ++k) {
        for (const Pick& p : picks) {
          if (p.index == order[k]) {
            addCount(p.index, p.count);
            break;
          }
        }
      }
      for (Pick& p : picks) p = Pick();
    };
    EachChannel(counts, 0, n, [&](std::size_t i, uint32_t c) {
      while (i >= columnEnd) {
        flush();
        ++column;
        // Multiplying before dividing spreads the remainder: 11 channels in 2 columns end at 5 and
        // 11, so none is left over.
        columnEnd = (column + 1) * n / columns;
      }
      if (picks[0].index == kNone || c < picks[0].count) picks[0] = {i, c};
      if (c >= 1 && (picks[1].index == kNone || c < picks[1].count)) picks[1] = {i, c};
      if (c >= 2 && (picks[2].index == kNone || c < picks[2].count)) picks[2] = {i, c};
      if (picks[3].index == kNone || c > picks[3].count) picks[3] = {i, c};
    });
    // The last stretch has no later channel to trigger its flush.
    flush();
  }
  // A failed fit keeps the counts alone. Fewer than 2 curve points also skips the residuals, and a
  // single point would divide by curvePoints - 1 = 0 below.
  if (!result.ok() || curvePoints < 2) return plot;
  // The curve is the expectation of a channel starting at each time, drawn
  // where the counts of that channel are drawn.
  // The background as the counter keeps it once the source has died away.
  const double background =
      ExpectedObservedCounts(DecayParameters{0, 1, result.fit.backgroundRate}, 0, widthSeconds, result.deadTime);
  const double from = double(result.first);
  const double to = double(result.last);
  for (std::size_t k = 0; k < curvePoints; ++k) {
    const double channel = from + (to - from) * double(k) / double(curvePoints - 1);
    plot.curveTimes.push_back(channel * widthSeconds);
    plot.curve.push_back(ExpectedObservedCounts(result.fit, channel, widthSeconds, result.deadTime));
    plot.background.push_back(background);
  }
  // Both ends are clipped to the counts present, so a range wholly past them gives 0 fitted
  // channels.
  const std::size_t fitted = std::min(result.last + 1, n) - std::min(result.first, n);
  const bool thinResiduals = columns > 0 && fitted > 4 * columns;
  // The max only avoids dividing by 0 when columns is 0; columnEnd is then not used.
  std::size_t column = 0, columnEnd = fitted / std::max<std::size_t>(columns, 1);
  std::size_t low = 0, high = 0;
  double lowValue = 0, highValue = 0;
  bool open = false;
  auto flush = [&] {
    if (!open) return;
    plot.residualTimes.push_back(double(std::min(low, high)) * widthSeconds);
    // The two extremes go out in channel order: a low at channel 8 and a high at 5 gives the high
    // first. One channel holding both gives one point.
    plot.residuals.push_back(low < high ? lowValue : highValue);
    if (low != high) {
      plot.residualTimes.push_back(double(std::max(low, high)) * widthSeconds);
      plot.residuals.push_back(low < high ? highValue : lowValue);
    }
    open = false;
  };
  EachChannel(counts, result.first, fitted, [&](std::size_t i, uint32_t c) {
    const double mu = ExpectedObservedCounts(result.fit, double(i), widthSeconds, result.deadTime);
    // The deviation in units of the root of the expectation: 110 counts where 100 are expected
    // give 1.
    const double r = (double(c) - mu) / std::sqrt(mu);
    if (!thinResiduals) {
      plot.residualTimes.push_back(double(i) * widthSeconds);
      plot.residuals.push_back(r);
      return;
    }
    while (i - result.first >= columnEnd) {
      flush();
      ++column;
      columnEnd = (column + 1) * fitted / columns;
    }
    if (!open || r < lowValue) low = i, lowValue = r;
    if (!open || r > highValue) high = i, highValue = r;
    open = true;
  });
  flush();
  return plot;
}

// Owned jointly by the BackgroundFit and its thread, so either may finish first. `mutex` guards
// `done`; the job belongs to the thread until `done` is set, and to TakeFinished afterwards.
struct BackgroundFit::State {
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  bool done = false;
  DecayFitJob job;
};

BackgroundFit::BackgroundFit() = default;

// Does not wait for the thread: it asks the fit to give up, and the thread's own pointer keeps the
// State alive until it ends.
BackgroundFit::~BackgroundFit() {
  if (state_) state_->cancel = true;
}

void BackgroundFit::Start(DecayFitJob job) {
  auto state = std::make_shared<State>();
  state->job = std::move(job);
  // The pointer leads into the State itself, which the thread's captured copy keeps valid
  // throughout the fit.
  state->job.options.cancel = &state->cancel;
  state_ = state;
  std::thread([state] {
    // The reading tick shares the processor with this thread on a lab's
    // small machine; a fit of a long reading must not delay it.
    LowerThisThreadsPriority();
    DecayFitJob& job = state->job;
    job.result = FitDecay(job.counts.pieces, job.options);
    if (!state->cancel) job.plot = MakeDecayPlot(job.counts.pieces, job.result, job.widthSeconds);
    // Setting `done` under the lock, after the last write to the job, makes the result and plot
    // visible to whoever reads `done` as true.
    const std::lock_guard<std::mutex> lock(state->mutex);
    state->done = true;
  }).detach();
}

std::optional<DecayFitJob> BackgroundFit::TakeFinished() {
  if (!state_) return std::nullopt;
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->done) return std::nullopt;
  }
  DecayFitJob job = std::move(state_->job);
  // The flag lives in the State released next, so the returned job must not keep a pointer to it.
  job.options.cancel = nullptr;
  state_.reset();
  return job;
}

}  // namespace ct
