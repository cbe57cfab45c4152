#pragma once
// Simulated counter-timers behind the same transport seam as hidapi, so the
// demo and the end-to-end tests run the programs' whole data path without
// hardware. Selected by COUNTER_TIMER_SIMULATE="N[,key=value...]".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandReports.h"
#include "HidTransport.h"

namespace ct {

struct SimulatorOptions {
  int count = 0;                    // instruments attached, 0..3
  // The pulses' pseudo-random seed; without one, every run (and every
  // instrument) counts differently, as real detectors do.
  std::optional<uint64_t> seed;
  std::optional<double> rate;       // counts per second; default: detector model
  std::optional<double> decay;      // half-life of that rate in seconds of instrument time from R
  double background = 0;            // counts per second added to the (decaying) rate
  // The tube's dead time in seconds after each counted pulse (0: none);
  // paralysable: a pulse within it, counted or not, starts it anew.
  double deadTime = 0;
  bool paralysable = false;
  // Source rates in counts per second in place of `rate`, the k-th taken at
  // the k-th R and the last one kept after: a scripted series.
  std::vector<double> sources;
  // A file whose content, one rate in counts per second, is read at each R
  // and taken in place of `rate`: a series scripted across processes
  // (each `ct_probe count` starts its own simulator).
  std::string sourcePath;
  std::optional<int> batch;         // values per G while counting, 0..478
  uint32_t triggerOn = 5000;        // ticks
  uint32_t triggerOff = 5000;       // ticks
  // decay= counts its time from each trigger marker instead of R: each
  // trigger period holds the same decay, as a source activated again and again.
  bool triggerDecay = false;
  struct Unplug { int slot; uint64_t exchange; };
  std::vector<Unplug> unplug;       // slot behaves as unplugged from its exchange K on
  int latencyMs = 0;
  std::string logPath;
};

// A key of COUNTER_TIMER_SIMULATE as the help texts and manual pages show it:
// the programs' --help and the pages are made from this one table, and the
// parser takes no key that is missing from it.
struct SimulatorKey {
  const char* name;     // "seed"
  const char* value;    // "U", as in seed=U
  const char* meaning;  // one line
  const char* example;  // a value the parser takes
};
const std::vector<SimulatorKey>& SimulatorKeys();

// The keys, one line each ("  seed=U  ..."), for a --help text.
std::string SimulatorKeysText();

// Parses "N" or "N,key=value,...". Keys: seed=U, rate=X, decay=T (the rate
// falls as 2^(-t/T) from R, t in seconds of instrument time), background=X
// (a constant rate added to it), deadtime=T or T:p, sources=X1:X2:...,
// source=PATH,
// batch=K, trigger=ON:OFF, trigger-decay[=on|off], unplug=S@K, latency=MS, log=PATH. On failure returns false with a message
// naming the offending part.
bool ParseSimulatorOptions(const std::string& text, SimulatorOptions& options, std::string& error);

// Time source of the simulation; tests step it instead of sleeping.
class SimulatorClock {
 public:
  virtual ~SimulatorClock() = default;
  virtual int64_t NowMicros() = 0;
  virtual void SleepMillis(int ms) = 0;
};
std::shared_ptr<SimulatorClock> MakeSteadyClock();

// Mean pulse rate of the default detector model, in counts per second.
double DetectorModelRate(uint16_t highVoltage, uint16_t discriminatorLevel);

// A backend whose Enumerate lists `options.count` instruments with the product
// string above. The instruments keep their state across discoveries; their
// "<slot> lost <n>" log lines are written by OnDevicesReleased.
std::unique_ptr<HidBackend> MakeSimulatedBackend(const SimulatorOptions& options,
                                                 std::shared_ptr<SimulatorClock> clock = nullptr);

}  // namespace ct
