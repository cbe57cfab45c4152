#include "SimulatedCounterTimer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <thread>

#include "CommandReports.h"
#include "DeviceSettings.h"
#include "Environment.h"
#include "FileSystem.h"
#include "Log.h"
#include "NumberText.h"

namespace ct {

namespace {

// Counts per second or seconds: a number, 0 or more.
bool ParseRate(const std::string& text, double& value) {
  double v = 0;
  if (!ParseReal(text, v) || v < 0) return false;
  value = v;
  return true;
}

constexpr uint64_t kMaxLatencyMs = 60000;

}  // namespace

const std::vector<SimulatorKey>& SimulatorKeys() {
  static const std::vector<SimulatorKey> keys = {
      {"seed", "U", "the pulses' seed: the same values in every run (else a fresh one)", "7"},
      {"rate", "X", "counts per second in place of the detector model", "1500"},
      {"decay", "T", "the rate falls as 2^(-t/T), t in s of instrument time from R", "30"},
      {"background", "X", "counts per second added to it, not decaying", "5"},
      {"deadtime", "T[:p]", "the tube counts nothing for T s after a pulse (:p paralysable)", "0.0002:p"},
      {"sources", "X1:X2:...", "the source's counts per second from the k-th R on (the last kept)", "900:0:1200"},
      {"source", "PATH", "the source's counts per second as the file PATH says at each R", "rate.txt"},
      {"batch", "K", "each G returns exactly K values (0 to 478), on demand", "5"},
      {"trigger", "ON:OFF", "trigger periods in ticks of 0.2 ms (default 5000:5000)", "50:50"},
      {"trigger-decay", "on", "decay= restarts at each trigger marker, not at R (alone: on)", "on"},
      {"unplug", "S@K", "slot S (0 to 2) stops answering from its exchange K (from 0)", "0@3"},
      {"latency", "MS", "each exchange takes MS milliseconds more (0 to 60000)", "2"},
      {"log", "PATH", "one line per exchange in the file PATH", "sim.log"},
  };
  return keys;
}

std::string SimulatorKeysText() {
  std::string text;
  for (const SimulatorKey& key : SimulatorKeys()) {
    std::string left = std::string("  ") + key.name + "=" + key.value;
    left.resize(std::max<size_t>(left.size() + 2, 18), ' ');
    text += left + key.meaning + "\n";
  }
  return text;
}

bool ParseSimulatorOptions(const std::string& text, SimulatorOptions& options, std::string& error) {
  SimulatorOptions parsed;
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  uint64_t n = 0;
  if (!ParseUnsigned(items[0], 3, n)) {
    error = "the number of simulated counter-timers must be 0 to 3, not '" + items[0] + "'";
    return false;
  }
  parsed.count = static_cast<int>(n);
  for (size_t i = 1; i < items.size(); ++i) {
    // The one switch without a value: "trigger-decay" alone is "trigger-decay=on".
    const std::string item = items[i] == "trigger-decay" ? "trigger-decay=on" : items[i];
    const size_t eq = item.find('=');
    if (eq == std::string::npos) {
      error = "'" + item + "' is not of the form key=value";
      return false;
    }
    const std::string key = item.substr(0, eq);
    const auto& keys = SimulatorKeys();
    if (std::none_of(keys.begin(), keys.end(), [&key](const SimulatorKey& k) { return key == k.name; })) {
      error = "unknown key '" + key + "'";
      return false;
    }
    const std::string value = item.substr(eq + 1);
    const auto bad = [&](const char* expected) {
      error = "bad value '" + value + "' for " + key + " (" + expected + ")";
      return false;
    };
    uint64_t u = 0;
    if (key == "seed") {
      if (!ParseUnsigned(value, std::numeric_limits<uint64_t>::max(), u)) return bad("an unsigned integer");
      parsed.seed = u;
    } else if (key == "rate") {
      double r = 0;
      if (!ParseRate(value, r)) return bad("counts per second, 0 or more");
      parsed.rate = r;
    } else if (key == "decay") {
      double t = 0;
      if (!ParseRate(value, t) || t <= 0) return bad("a half-life in seconds, more than 0");
      parsed.decay = t;
    } else if (key == "background") {
      double r = 0;
      if (!ParseRate(value, r)) return bad("counts per second, 0 or more");
      parsed.background = r;
    } else if (key == "deadtime") {
      const size_t colon = value.find(':');
      const std::string kind = colon == std::string::npos ? "" : value.substr(colon + 1);
      double t = 0;
      // Longer than a second is no tube: a typing error, most likely.
      if (!ParseRate(value.substr(0, colon), t) || t <= 0 || t > 1 || (colon != std::string::npos && kind != "p")) {
        return bad("seconds, more than 0 and at most 1, with :p if paralysable");
      }
      parsed.deadTime = t;
      parsed.paralysable = kind == "p";
    } else if (key == "sources") {
      std::vector<double> rates;
      size_t from = 0;
      while (true) {
        const size_t colon = value.find(':', from);
        double r = 0;
        if (!ParseRate(value.substr(from, colon == std::string::npos ? std::string::npos : colon - from), r)) {
          return bad("counts per second, 0 or more, separated by ':'");
        }
        rates.push_back(r);
        if (colon == std::string::npos) break;
        from = colon + 1;
      }
      parsed.sources = rates;
    } else if (key == "source") {
      if (value.empty()) return bad("a file path");
      parsed.sourcePath = value;
    } else if (key == "batch") {
      if (!ParseUnsigned(value, kMaxTicksPerReply, u)) return bad("0 to 478 values");
      parsed.batch = static_cast<int>(u);
    } else if (key == "trigger") {
      const size_t colon = value.find(':');
      uint64_t on = 0, off = 0;
      if (colon == std::string::npos || !ParseUnsigned(value.substr(0, colon), UINT32_MAX, on) ||
          !ParseUnsigned(value.substr(colon + 1), UINT32_MAX, off) || on == 0 || off == 0) {
        return bad("ON:OFF, both 1 or more ticks");
      }
      parsed.triggerOn = static_cast<uint32_t>(on);
      parsed.triggerOff = static_cast<uint32_t>(off);
    } else if (key == "trigger-decay") {
      if (value != "on" && value != "off") return bad("on or off");
      parsed.triggerDecay = value == "on";
    } else if (key == "unplug") {
      const size_t at = value.find('@');
      uint64_t slot = 0, exchange = 0;
      if (at == std::string::npos || !ParseUnsigned(value.substr(0, at), 2, slot) ||
          !ParseUnsigned(value.substr(at + 1), std::numeric_limits<uint64_t>::max(), exchange)) {
        return bad("S@K with slot S 0 to 2 and exchange K from 0");
      }
      parsed.unplug.push_back({static_cast<int>(slot), exchange});
    } else if (key == "latency") {
      if (!ParseUnsigned(value, kMaxLatencyMs, u)) return bad("0 to 60000 milliseconds");
      parsed.latencyMs = static_cast<int>(u);
    } else if (key == "log") {
      if (value.empty()) return bad("a file path");
      parsed.logPath = value;
    } else {
      error = "unknown key '" + key + "'";
      return false;
    }
  }
  options = parsed;
  return true;
}

namespace {

class SteadyClock : public SimulatorClock {
 public:
  int64_t NowMicros() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void SleepMillis(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace

std::shared_ptr<SimulatorClock> MakeSteadyClock() { return std::make_shared<SteadyClock>(); }

namespace {
// Continuous discharge: far more than any plateau, and still a finite mean
// for the pulse generator.
constexpr double kSaturatedRate = 250000.0;
}  // namespace

double DetectorModelRate(uint16_t highVoltage, uint16_t discriminatorLevel) {
  // A Geiger-Mueller-like tube: pulses pass the threshold from a starting
  // voltage on that rises with the threshold; the rate climbs over an edge
  // of some 100 V (the knee), runs on a plateau that rises by about 5 % per
  // 100 V, and some 450 V above the start the tube goes into continuous
  // discharge and the rate shoots up until the counter saturates.
  const double startVoltage = 300.0 + 0.05 * discriminatorLevel;
  const double v = highVoltage;
  if (v <= startVoltage) return 0.0;
  const double above = v - startVoltage;
  const double edge = 1.0 - std::exp(-(above / 50.0) * (above / 50.0));
  const double plateau = 1500.0 * (1.0 + 0.0005 * above);
  const double discharge = std::min(1500.0 * std::exp((above - 450.0) / 25.0), kSaturatedRate);
  const double thresholdLoss = std::exp(-(static_cast<double>(discriminatorLevel) - 870.0) / 4000.0);
  return (plateau * edge + discharge) * thresholdLoss;
}

namespace {

constexpr int64_t kTickMicros = 200;
constexpr uint16_t kLargestCount = 0xFFFD;  // below both markers in triggered readings

uint64_t Scramble(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Each instrument's generator starts from its own scrambled state: states
// that differ by the generator's own step would give the same values one
// draw apart, and two instruments would count almost alike.
uint64_t InstrumentState(uint64_t seed, int slot) {
  return Scramble(Scramble(seed) + static_cast<uint64_t>(slot) + 1);
}

// The system's entropy, the clock, the process and a count of the seeds
// drawn: two backends made in the same clock tick, in one process or in
// two, differ even where random_device is a fixed sequence (as it has been
// on MinGW).
uint64_t FreshSeed() {
  static std::atomic<uint64_t> drawn{0};
  std::random_device device;
  const uint64_t entropy = (static_cast<uint64_t>(device()) << 32) ^ device();
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  const uint64_t process = static_cast<uint64_t>(ProcessId()) << 32;
  return Scramble(Scramble(entropy ^ static_cast<uint64_t>(now)) ^ process ^ drawn.fetch_add(1));
}

// splitmix64: small, fast and the same on every platform, so a seed means
// the same values everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }  // [0,1)

  uint32_t Poisson(double mean) {
    if (mean <= 0) return 0;
    if (mean < 30) {
      // Multiplication method: exact, and quick for the small means of one tick.
      const double limit = std::exp(-mean);
      uint32_t k = 0;
      double product = Uniform();
      while (product > limit) {
        ++k;
        product *= Uniform();
      }
      return k;
    }
    // Large means: the normal approximation is close enough for a simulation.
    const double u1 = std::max(Uniform(), 1e-300);
    const double u2 = Uniform();
    const double normal = std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    const double x = std::floor(mean + std::sqrt(mean) * normal + 0.5);
    return x <= 0 ? 0u : static_cast<uint32_t>(std::min(x, 4294967295.0));
  }

 private:
  uint64_t state_;
};

class SimulationLog {
 public:
  explicit SimulationLog(const std::string& path) {
    if (path.empty()) return;
    file_ = OpenFile(path, "ab");  // "\n" alone on every platform
    if (file_ == nullptr) LogError(CantOpenMessage(path, errno));
  }
  ~SimulationLog() {
    if (file_ != nullptr) std::fclose(file_);
  }
  void Line(const std::string& text) {
    if (file_ == nullptr) return;
    std::fputs(text.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }

 private:
  std::FILE* file_ = nullptr;
};

std::string Hex2(uint8_t b) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", b);
  return text;
}

class Instrument {
 public:
  Instrument(int slot, const SimulatorOptions& options, uint64_t seed, SimulatorClock& clock,
             SimulationLog& log)
      : slot_(slot),
        options_(options),
        clock_(clock),
        log_(log),
        random_(InstrumentState(seed, slot)) {}

  uint64_t lost() const { return lost_; }
  int slot() const { return slot_; }

  bool Write(const uint8_t* report, size_t length) {
    const uint64_t exchange = exchanges_++;
    const char letter = length > kLetterOffset ? static_cast<char>(report[kLetterOffset]) : '?';
    std::string line = std::to_string(slot_) + ' ' + Printable(letter) + ' ';
    const bool carriesSettings =
        letter == kSettingsCommand || letter == kRunCommand || letter == kStopCommand;
    std::string payload;
    if (carriesSettings) {
      for (size_t i = kPayloadOffset; i < kCommandReportSize; ++i) {
        payload += ' ';
        payload += Hex2(i < length ? report[i] : 0);
      }
    }
    if (Unplugged(exchange)) {
      // Gone from the bus: nothing it had queued can be read any more.
      unplugged_ = true;
      pending_.clear();
    }
    if (unplugged_ || length != kCommandReportSize) {
      log_.Line(line + '-' + payload);
      return false;
    }
    clock_.SleepMillis(options_.latencyMs);

    CommandReport command;
    std::copy(report, report + kCommandReportSize, command.begin());
    Produce();  // with the settings that were in force until now
    ReplyReport reply{};
    reply[kLetterOffset] = static_cast<uint8_t>(letter);
    if (carriesSettings) {
      settings_ = ParseSettingsBlock(command);
      if (letter == kRunCommand) Start();
      if (letter == kStopCommand) {
        counting_ = false;
        waiting_.clear();
      }
      log_.Line(line + Printable(letter) + payload);
    } else if (letter == kGetCountsCommand) {
      uint16_t values[kMaxTicksPerReply];
      const size_t count = TakeValues(values);
      EncodeTicksReply(reply, values, count);
      line += 'G';
      for (size_t i = 0; i < count; ++i) {
        line += ' ';
        line += std::to_string(values[i]);
      }
      log_.Line(line);
    } else {
      log_.Line(line + Printable(letter));
    }
    // A few replies at most wait to be read; older ones fall out as they
    // would from a full input queue.
    if (pending_.size() >= 8) pending_.pop_front();
    pending_.push_back(reply);
    return true;
  }

  int Read(uint8_t* data, size_t length) {
    if (pending_.empty()) return 0;
    const ReplyReport& reply = pending_.front();
    // The host sees the reply without its report identifier.
    const size_t n = std::min(length, kReplyReportSize - 1);
    std::memcpy(data, reply.data() + 1, n);
    pending_.pop_front();
    return static_cast<int>(n);
  }

  bool unplugged() const { return unplugged_; }

 private:
  static std::string Printable(char c) {
    if (c > ' ' && c < 127) return std::string(1, c);
    return "\\x" + Hex2(static_cast<uint8_t>(c));
  }

  bool Unplugged(uint64_t exchange) const {
    for (const SimulatorOptions::Unplug& u : options_.unplug) {
      if (u.slot == slot_ && exchange >= u.exchange) return true;
    }
    return false;
  }

  void Start() {
    counting_ = true;
    waiting_.clear();
    tick_ = 0;
    startMicros_ = clock_.NowMicros();
    ++runs_;
    if (!options_.sourcePath.empty()) ReadSourceFile();
    // A new count starts with a tube that has rested since the last one.
    deadUntil_ = -std::numeric_limits<double>::infinity();
    budget_ = -1;
  }

  // The rate the source file gives now; without one that can be read, the
  // rate it gave before (or rate=, or the model), said in the log.
  void ReadSourceFile() {
    std::FILE* file = OpenFile(options_.sourcePath, "rb");
    if (file == nullptr) {
      LogError(CantOpenMessage(options_.sourcePath, errno));
      return;
    }
    char text[64] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    std::string value(text, n);
    // A hand-edited file: blanks and a line end around the number.
    const size_t first = value.find_first_not_of(" \t\r\n");
    value = first == std::string::npos ? "" : value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
    double rate = 0;
    if (!ParseRate(value, rate)) {
      LogError(options_.sourcePath + ": '" + value + "' is not a rate in counts per second");
      return;
    }
    sourceRate_ = rate;
  }

  double SourceRate() const {
    if (sourceRate_) return *sourceRate_;
    if (!options_.sources.empty()) {
      const size_t k = static_cast<size_t>(std::max<uint64_t>(runs_, 1) - 1);
      return options_.sources[std::min(k, options_.sources.size() - 1)];
    }
    return options_.rate ? *options_.rate : DetectorModelRate(settings_.highVoltage, settings_.discriminatorLevel);
  }

  // The counted pulses of tick `tick` that expects `mean` pulses, with the
  // dead time: the pulses arrive as a Poisson process whose rate is constant
  // within a tick (exponential gaps measured in expected pulses, carried
  // across ticks), and a pulse counts only once the tube has recovered from
  // the last counted one (from the last one at all, if paralysable).
  uint32_t DeadTimePulses(uint64_t tick, double mean) {
    const double deadTicks = options_.deadTime * 1e6 / static_cast<double>(kTickMicros);
    if (budget_ < 0) budget_ = UnitExponential();
    uint32_t counted = 0;
    double position = 0;  // part of the tick gone by
    while (mean > 0 && budget_ < mean * (1 - position)) {
      position += budget_ / mean;
      const double arrival = static_cast<double>(tick) + position;
      if (arrival >= deadUntil_) {
        ++counted;
        deadUntil_ = arrival + deadTicks;
      } else if (options_.paralysable) {
        deadUntil_ = arrival + deadTicks;
      }
      budget_ = UnitExponential();
    }
    if (mean > 0) budget_ -= mean * (1 - position);
    return counted;
  }

  double UnitExponential() { return -std::log1p(-random_.Uniform()); }

  bool Triggered() const { return settings_.triggerMode != '0'; }

  // The expected pulses of tick `tick` after R: with decay=, the rate
  // integrated exactly over the tick, so that a channel of whole ticks
  // expects exactly the integral a decay fit assumes.
  double MeanPerTick(uint64_t tick) const {
    const double rate = SourceRate();
    const double seconds = static_cast<double>(kTickMicros) / 1e6;
    double source = rate * seconds;
    if (options_.decay) {
      const double lambda = std::log(2.0) / *options_.decay;
      const double t = static_cast<double>(DecayTick(tick));
      source = rate * std::exp(-lambda * t * seconds) * -std::expm1(-lambda * seconds) / lambda;
    }
    return source + options_.background * seconds;
  }

  // Ticks of the decay's time at tick `tick` after R: from R, or with
  // trigger-decay from the last trigger marker (the marker's own tick is 0,
  // as the period's first tick), so that each period holds the same decay.
  uint64_t DecayTick(uint64_t tick) const {
    if (!options_.triggerDecay || !Triggered()) return tick;
    const uint64_t period = static_cast<uint64_t>(options_.triggerOff) + options_.triggerOn;
    const uint64_t phase = tick % period;
    if (phase >= options_.triggerOff) return phase - options_.triggerOff;
    // Between the periods, before the first: the decay of the period before goes on.
    return phase + options_.triggerOn;
  }

  // The value of the next tick; advances the tick counter.
  uint16_t NextValue(double mean) {
    const uint64_t t = tick_++;
    // Without a dead time the pulses of a tick are one Poisson draw, as they
    // always were: a seed keeps its values.
    const uint32_t pulses = options_.deadTime > 0 ? DeadTimePulses(t, mean) : random_.Poisson(mean);
    if (!Triggered()) return static_cast<uint16_t>(std::min<uint32_t>(pulses, 0xFFFF));
    const uint64_t period = static_cast<uint64_t>(options_.triggerOff) + options_.triggerOn;
    const uint64_t phase = t % period;
    if (phase == options_.triggerOff) return kTriggerMarker;
    if (phase == 0 && t > 0) return kTriggerRemovedMarker;
    return static_cast<uint16_t>(std::min<uint32_t>(pulses, kLargestCount));
  }

  // Real time: brings the buffer up to the present, one value per 0.2 ms
  // since R. Values are made only when an exchange looks, which gives the
  // same buffer as making them as time passes.
  void Produce() {
    if (!counting_ || options_.batch) return;
    const int64_t elapsed = clock_.NowMicros() - startMicros_;
    const uint64_t due = elapsed > 0 ? static_cast<uint64_t>(elapsed / kTickMicros) : 0;
    while (tick_ < due && waiting_.size() < kMaxTicksPerReply) waiting_.push_back(NextValue(MeanPerTick(tick_)));
    if (tick_ < due) {
      // The buffer is full: whatever the rest of this time brought is lost.
      lost_ += due - tick_;
      tick_ = due;
    }
  }

  size_t TakeValues(uint16_t* values) {
    if (!counting_) return 0;
    if (options_.batch) {
      const size_t count = static_cast<size_t>(*options_.batch);
      for (size_t i = 0; i < count; ++i) values[i] = NextValue(MeanPerTick(tick_));
      return count;
    }
    const size_t count = waiting_.size();
    std::copy(waiting_.begin(), waiting_.end(), values);
    waiting_.clear();
    return count;
  }

  int slot_;
  const SimulatorOptions& options_;
  SimulatorClock& clock_;
  SimulationLog& log_;
  Random random_;
  uint64_t exchanges_ = 0;
  bool unplugged_ = false;
  DeviceSettings settings_;
  bool counting_ = false;
  int64_t startMicros_ = 0;
  uint64_t tick_ = 0;  // ticks produced since R
  uint64_t runs_ = 0;  // R commands so far: the index into `sources`
  std::optional<double> sourceRate_;  // from the source file at the last R
  double deadUntil_ = 0;  // in ticks since R: the tube counts again from here
  double budget_ = -1;    // expected pulses until the next arrival; < 0: draw anew
  std::vector<uint16_t> waiting_;
  uint64_t lost_ = 0;
  std::deque<ReplyReport> pending_;
};

class SimulatedDevice : public HidDevice {
 public:
  explicit SimulatedDevice(Instrument& instrument) : instrument_(instrument) {}
  bool Write(const uint8_t* report, size_t length) override { return instrument_.Write(report, length); }
  int Read(uint8_t* data, size_t length, int) override {
    if (instrument_.unplugged()) return -1;
    return instrument_.Read(data, length);
  }

 private:
  Instrument& instrument_;
};

const std::string kPathPrefix = "simulated:";

class SimulatedBackend : public HidBackend {
 public:
  SimulatedBackend(const SimulatorOptions& options, std::shared_ptr<SimulatorClock> clock)
      : options_(options), clock_(clock ? std::move(clock) : MakeSteadyClock()), log_(options_.logPath) {
    const uint64_t seed = options_.seed ? *options_.seed : FreshSeed();
    for (int slot = 0; slot < options_.count; ++slot) {
      instruments_.push_back(std::make_unique<Instrument>(slot, options_, seed, *clock_, log_));
    }
  }

  std::vector<HidDeviceInfo> Enumerate() override {
    std::vector<HidDeviceInfo> infos;
    for (const auto& instrument : instruments_) {
      HidDeviceInfo info;
      info.path = kPathPrefix + std::to_string(instrument->slot());
      info.product = std::u16string(kProductString, kProductString + kProductPrefixLength);
      info.productKnown = true;
      infos.push_back(info);
    }
    return infos;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override {
    for (const auto& instrument : instruments_) {
      if (path == kPathPrefix + std::to_string(instrument->slot())) {
        return std::make_unique<SimulatedDevice>(*instrument);
      }
    }
    error = "No such device";
    return nullptr;
  }

  void OnDevicesReleased() override {
    for (const auto& instrument : instruments_) {
      log_.Line(std::to_string(instrument->slot()) + " lost " + std::to_string(instrument->lost()));
    }
  }

 private:
  SimulatorOptions options_;
  std::shared_ptr<SimulatorClock> clock_;
  SimulationLog log_;
  std::vector<std::unique_ptr<Instrument>> instruments_;
};

}  // namespace

std::unique_ptr<HidBackend> MakeSimulatedBackend(const SimulatorOptions& options,
                                                 std::shared_ptr<SimulatorClock> clock) {
  return std::make_unique<SimulatedBackend>(options, std::move(clock));
}

std::unique_ptr<HidBackend> MakeBackendFromEnvironment() {
  // UTF-8 like every path: the value may name a log file.
  const std::string value = EnvironmentValue("COUNTER_TIMER_SIMULATE");
  if (value.empty()) return MakeHidapiBackend();
  SimulatorOptions options;
  std::string error;
  if (!ParseSimulatorOptions(value, options, error)) {
    LogError("COUNTER_TIMER_SIMULATE: " + error + "; no counter-timer is simulated");
    return MakeSimulatedBackend(SimulatorOptions{});
  }
  return MakeSimulatedBackend(options);
}

}  // namespace ct
