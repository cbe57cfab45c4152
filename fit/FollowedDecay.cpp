#include "FollowedDecay.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ct {

bool FollowedCounts::Take(const StatisticsSource& now) {
  const ReadingCursor::Look look = cursor_.Next(now, std::numeric_limits<uint32_t>::max());
  if (look.startOver) counts_.clear();
  if (look.to > look.from) counts_.insert(counts_.end(), now.counts + look.from, now.counts + look.to);
  return look.changed;
}

namespace {

bool ParseChannel(const std::string& text, std::size_t& value) {
  if (text.empty() || text.size() > 10) return false;
  std::size_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + std::size_t(c - '0');
  }
  value = v;
  return true;
}

}  // namespace

bool MakeFitOptions(const DecayFitSettings& settings, double widthSeconds, DecayFitOptions& options,
                    std::string& error) {
  DecayFitOptions made;
  made.widthSeconds = widthSeconds;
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
    const char* text = settings.background.c_str();
    char* end = nullptr;
    errno = 0;
    const double rate = std::strtod(text, &end);
    if (settings.background.empty() || *end != '\0' || errno != 0 || !std::isfinite(rate) || rate < 0) {
      error = "The fixed background must be a rate of 0 or more counts per second.";
      return false;
    }
    made.fixedBackground = rate;
  }
  options = made;
  return true;
}

DecayPlot MakeDecayPlot(const std::vector<uint32_t>& counts, const DecayFitResult& result, double widthSeconds,
                        std::size_t curvePoints) {
  DecayPlot plot;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    plot.times.push_back(double(i) * widthSeconds);
    plot.counts.push_back(counts[i]);
    plot.sigmas.push_back(std::sqrt(double(counts[i])));
  }
  if (!result.ok() || curvePoints < 2) return plot;
  // The curve is the expectation of a channel starting at each time, drawn
  // where the counts of that channel are drawn.
  const double from = double(result.first);
  const double to = double(result.last);
  for (std::size_t k = 0; k < curvePoints; ++k) {
    const double channel = from + (to - from) * double(k) / double(curvePoints - 1);
    plot.curveTimes.push_back(channel * widthSeconds);
    plot.curve.push_back(ExpectedCounts(result.fit, channel, widthSeconds));
    plot.background.push_back(result.fit.backgroundRate * widthSeconds);
  }
  for (std::size_t i = result.first; i <= result.last && i < counts.size(); ++i) {
    const double mu = ExpectedCounts(result.fit, double(i), widthSeconds);
    plot.residualTimes.push_back(double(i) * widthSeconds);
    plot.residuals.push_back((double(counts[i]) - mu) / std::sqrt(mu));
  }
  return plot;
}

}  // namespace ct
