#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceLink.h"
#include "SimulatedCounterTimer.h"
#include "PortableTest.h"
#include "TestSupport.h"

namespace ct {
namespace {

using test::ReadWholeFile;
using test::ScratchFolder;

class SteppedClock : public SimulatorClock {
 public:
  int64_t NowMicros() override { return now; }
  void SleepMillis(int ms) override {
    sleeps.push_back(ms);
    now += int64_t{ms} * 1000;
  }
  void AdvanceMillis(int64_t ms) { now += ms * 1000; }
  int64_t now = 1000000;
  std::vector<int> sleeps;
};

DeviceSettings Plain(uint16_t hv = 500, char trigger = '0') {
  return test::MakeRecord('S', hv, 1740, 100, 1, 's', trigger);
}

// A device link over simulated counter-timers driven by a stepped clock.
struct Rig {
  explicit Rig(const std::string& switches) {
    std::string error;
    EXPECT_TRUE(ParseSimulatorOptions(switches, options, error)) << error;
    link = std::make_unique<DeviceLink>(MakeSimulatedBackend(options, clock));
    link->FindDevices();
    for (auto& s : link->settings) s = Plain();
  }
  void Command(int d, char letter) {
    link->BuildCommand(d, letter);
    link->ExchangeReport(d);
  }
  std::vector<uint16_t> Get(int d) {
    Command(d, 'G');
    EXPECT_TRUE(link->EchoIs(d, 'G'));
    uint16_t values[kMaxTicksPerReply];
    return std::vector<uint16_t>(values, values + link->DecodeReplyTicks(d, values));
  }
  SimulatorOptions options;
  std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
  std::unique_ptr<DeviceLink> link;
};

TEST(SimulatorOptions, ParsesEveryKey) {
  SimulatorOptions o;
  std::string error;
  ASSERT_TRUE(ParseSimulatorOptions(
      "2,seed=42,rate=1500.5,batch=478,trigger=10:20,unplug=1@7,unplug=0@0,latency=3,log=/tmp/a b.log,"
      "decay=2.5,background=0.75,deadtime=0.0002:p,sources=10:0:2.5,source=/tmp/r.txt",
      o,
      error))
      << error;
  EXPECT_EQ(o.count, 2);
  EXPECT_EQ(o.seed, 42u);
  EXPECT_DOUBLE_EQ(o.rate.value(), 1500.5);
  EXPECT_EQ(o.batch.value(), 478);
  EXPECT_EQ(o.triggerOn, 10u);
  EXPECT_EQ(o.triggerOff, 20u);
  ASSERT_EQ(o.unplug.size(), 2u);
  EXPECT_EQ(o.unplug[0].slot, 1);
  EXPECT_EQ(o.unplug[0].exchange, 7u);
  EXPECT_EQ(o.unplug[1].slot, 0);
  EXPECT_EQ(o.latencyMs, 3);
  EXPECT_EQ(o.logPath, "/tmp/a b.log");
  EXPECT_DOUBLE_EQ(o.decay.value(), 2.5);
  EXPECT_DOUBLE_EQ(o.background, 0.75);
  EXPECT_DOUBLE_EQ(o.deadTime, 0.0002);
  EXPECT_TRUE(o.paralysable);
  EXPECT_EQ(o.sources, (std::vector<double>{10, 0, 2.5}));
  EXPECT_EQ(o.sourcePath, "/tmp/r.txt");
  EXPECT_FALSE(o.triggerDecay);
  ASSERT_TRUE(ParseSimulatorOptions("1,trigger-decay", o, error)) << error;
  EXPECT_TRUE(o.triggerDecay);
  ASSERT_TRUE(ParseSimulatorOptions("1,trigger-decay=off", o, error)) << error;
  EXPECT_FALSE(o.triggerDecay);
  ASSERT_TRUE(ParseSimulatorOptions("1,deadtime=0.001", o, error)) << error;
  EXPECT_DOUBLE_EQ(o.deadTime, 0.001);
  EXPECT_FALSE(o.paralysable);

  SimulatorOptions d;
  ASSERT_TRUE(ParseSimulatorOptions("3", d, error));
  EXPECT_EQ(d.count, 3);
  EXPECT_FALSE(d.seed);
  EXPECT_FALSE(d.rate);
  EXPECT_FALSE(d.batch);
  EXPECT_FALSE(d.decay);
  EXPECT_EQ(d.background, 0.0);
  EXPECT_EQ(d.deadTime, 0.0);
  EXPECT_TRUE(d.sources.empty());
  EXPECT_EQ(d.triggerOn, 5000u);
  EXPECT_EQ(d.triggerOff, 5000u);
}

// The help texts' table and the parser know the same keys: each listed key
// is taken with its example and shown on a line of its own; one not listed
// is refused.
TEST(SimulatorOptions, TheKeysOfTheHelpTextsAreTheParsersKeys) {
  const std::string text = SimulatorKeysText();
  for (const SimulatorKey& key : SimulatorKeys()) {
    SCOPED_TRACE(key.name);
    SimulatorOptions o;
    std::string error;
    EXPECT_TRUE(ParseSimulatorOptions(std::string("1,") + key.name + "=" + key.example, o, error)) << error;
    EXPECT_NE(("\n" + text).find(std::string("\n  ") + key.name + "=" + key.value + " "), std::string::npos)
        << text;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(SimulatorKeys().size()));
  for (const char* key : {"decay", "background", "deadtime", "sources"}) EXPECT_NE(text.find(key), std::string::npos);
}

TEST(SimulatorOptions, RejectsMalformedValuesNamingThePart) {
  const struct {
    const char* text;
    const char* named;  // must appear in the message
  } cases[] = {
      {"4", "'4'"},           {"-1", "'-1'"},           {"x", "'x'"},
      {"", "''"},             {"1,", "''"},             {"1,seed", "'seed'"},
      {"1,colour=red", "'colour'"}, {"1,seed=-3", "'-3'"}, {"1,seed=12x", "'12x'"},
      {"1,rate=fast", "'fast'"}, {"1,rate=-5", "'-5'"},  {"1,batch=479", "'479'"},
      {"1,trigger=5", "'5'"},  {"1,trigger=0:5", "'0:5'"}, {"1,trigger=5:", "'5:'"},
      {"1,unplug=3@1", "'3@1'"}, {"1,unplug=1", "'1'"},  {"1,unplug=a@1", "'a@1'"},
      {"1,latency=60001", "'60001'"}, {"1,log=", "log"},
      {"1,decay=0", "'0'"},    {"1,decay=-2", "'-2'"},    {"1,decay=soon", "'soon'"},
      {"1,background=-1", "'-1'"}, {"1,background=", "background"},
      {"1,deadtime=0", "'0'"},  {"1,deadtime=2", "'2'"},   {"1,deadtime=0.001:q", "'0.001:q'"},
      {"1,deadtime=:p", "':p'"}, {"1,sources=", "sources"}, {"1,sources=5::6", "'5::6'"},
      {"1,sources=5:-1", "'5:-1'"}, {"1,source=", "source"}, {"1,trigger-decay=yes", "'yes'"},
  };
  for (const auto& c : cases) {
    SimulatorOptions o;
    o.count = 99;
    std::string error;
    EXPECT_FALSE(ParseSimulatorOptions(c.text, o, error)) << c.text;
    EXPECT_NE(error.find(c.named), std::string::npos) << c.text << " -> " << error;
    EXPECT_EQ(o.count, 99) << "options changed by a failed parse: " << c.text;
  }
}

TEST(SimulatedCounterTimer, DiscoveryKeepsAtMostTwo) {
  const struct {
    const char* switches;
    uint8_t kept;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 2}};
  for (const auto& c : cases) {
    Rig rig(c.switches);
    EXPECT_EQ(rig.link->deviceCount(), c.kept) << c.switches;
    EXPECT_EQ(rig.link->table.infoSetHeld, c.kept > 0) << c.switches;
    for (int d = 0; d < c.kept; ++d) {
      rig.Command(d, 'H');
      EXPECT_TRUE(rig.link->EchoIs(d, 'H')) << c.switches;
    }
  }
}

TEST(SimulatedCounterTimer, EchoesAndGetWhileNotCounting) {
  Rig rig("1,batch=5");
  for (char letter : {'H', 'S', 'G'}) {
    rig.Command(0, letter);
    EXPECT_TRUE(rig.link->EchoIs(0, letter)) << letter;
  }
  EXPECT_EQ(rig.link->table.replyBuffers[0][2], 4);  // length 4: nothing counted yet
  EXPECT_EQ(rig.link->table.replyBuffers[0][3], 0);
}

TEST(SimulatedCounterTimer, BatchGivesExactlyKValuesWhileCounting) {
  Rig rig("1,batch=5,rate=5000");
  rig.Command(0, 'R');
  ASSERT_TRUE(rig.link->EchoIs(0, 'R'));
  rig.clock->AdvanceMillis(1000);  // time does not matter with batch=
  EXPECT_EQ(rig.Get(0).size(), 5u);
  EXPECT_EQ(rig.Get(0).size(), 5u);
  rig.Command(0, 'S');
  EXPECT_TRUE(rig.Get(0).empty());
}

TEST(SimulatedCounterTimer, TriggerMarkersFollowOnOffPeriods) {
  // off 4 ticks, on 3: marker at tick 4, removed at 7, marker at 11, removed at 14 ...
  Rig rig("1,batch=10,trigger=3:4,rate=1e12");
  rig.link->settings[0] = Plain(500, '1');
  rig.Command(0, 'R');
  std::vector<uint16_t> all;
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint16_t> part = rig.Get(0);
    all.insert(all.end(), part.begin(), part.end());
  }
  ASSERT_EQ(all.size(), 30u);
  for (size_t t = 0; t < all.size(); ++t) {
    const uint16_t expected = (t % 7 == 4) ? 0xFFFF : (t % 7 == 0 && t > 0) ? 0xFFFE : 0xFFFD;
    EXPECT_EQ(all[t], expected) << "tick " << t;
  }

  // Untriggered readings carry counts up to 0xFFFF and no markers.
  rig.link->settings[0] = Plain(500, '0');
  rig.Command(0, 'R');
  for (uint16_t v : rig.Get(0)) EXPECT_EQ(v, 0xFFFF);
}

TEST(SimulatedCounterTimer, UnpluggedSlotFailsFromItsKthExchange) {
  Rig rig("2,batch=1,unplug=1@2");
  const SettingsOutcomes sent = rig.link->SendSettings();  // exchange 0 of both
  ASSERT_EQ(sent.count, 2);
  EXPECT_TRUE(sent.of[0].echoed);
  EXPECT_TRUE(sent.of[1].echoed);
  rig.Command(0, 'R');
  rig.Command(1, 'R');           // exchange 1: still there
  EXPECT_TRUE(rig.link->EchoIs(1, 'R'));
  for (int tick = 0; tick < 3; ++tick) {
    EXPECT_EQ(rig.Get(0).size(), 1u);
    rig.Command(1, 'G');         // exchange 2 on: gone
    EXPECT_FALSE(rig.link->EchoIs(1, 'G'));
  }
  EXPECT_FALSE(rig.link->SendSettings().of[1].echoed);
}

TEST(SimulatedCounterTimer, RealTimeKeeps478AndCountsTheLost) {
  ScratchFolder folder;
  Rig rig("1,rate=0,log=" + folder.File("sim.log"));
  rig.Command(0, 'R');
  rig.clock->AdvanceMillis(100);  // 500 ticks
  EXPECT_EQ(rig.Get(0).size(), 478u);
  rig.clock->AdvanceMillis(1);    // 5 more, none lost
  EXPECT_EQ(rig.Get(0).size(), 5u);
  rig.clock->AdvanceMillis(10);
  rig.Command(0, 'S');            // values waiting at S are dropped, not lost
  EXPECT_TRUE(rig.Get(0).empty());
  rig.link->ReleaseDevices();
  const std::string log = ReadWholeFile(folder.File("sim.log"));
  EXPECT_NE(log.find("\n0 lost 22\n"), std::string::npos) << log;
}

TEST(SimulatedCounterTimer, SameSeedAndSettingsGiveTheSameValues) {
  const auto run = [](const std::string& switches) {
    Rig rig(switches);
    rig.Command(0, 'R');
    std::vector<uint16_t> all;
    for (int i = 0; i < 4; ++i) {
      const std::vector<uint16_t> part = rig.Get(0);
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  };
  const std::vector<uint16_t> a = run("1,batch=478,seed=7,rate=5000");
  EXPECT_EQ(a, run("1,batch=478,seed=7,rate=5000"));
  EXPECT_NE(a, run("1,batch=478,seed=8,rate=5000"));
  // 5000 counts a second is one a tick on average.
  double sum = 0;
  for (uint16_t v : a) sum += v;
  EXPECT_NEAR(sum / a.size(), 1.0, 0.1);
}

// Values of both instruments after R, 4 G of 478 each.
std::vector<uint16_t> BothInstruments(const std::string& switches, std::vector<uint16_t>& second) {
  Rig rig(switches);
  std::vector<uint16_t> first;
  for (int d = 0; d < 2; ++d) {
    rig.Command(d, 'R');
    std::vector<uint16_t>& all = d == 0 ? first : second;
    for (int i = 0; i < 4; ++i) {
      const std::vector<uint16_t> part = rig.Get(d);
      all.insert(all.end(), part.begin(), part.end());
    }
  }
  return first;
}

// The largest share of equal values of `a` and `b` at a lag of -4 to 4.
// Independent Poisson draws of mean 1 agree at about 0.31 of the places.
double MostAlike(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  double most = 0;
  for (int lag = -4; lag <= 4; ++lag) {
    size_t same = 0, compared = 0;
    for (size_t i = 4; i + 4 < a.size() && i + 4 < b.size(); ++i, ++compared) {
      if (a[i] == b[i + lag]) ++same;
    }
    most = std::max(most, static_cast<double>(same) / compared);
  }
  return most;
}

TEST(SimulatedCounterTimer, InstrumentsAndUnseededRunsCountIndependently) {
  std::vector<uint16_t> seeded2, again2, fresh2, other2;
  const std::vector<uint16_t> seeded = BothInstruments("2,batch=478,seed=7,rate=5000", seeded2);
  EXPECT_EQ(BothInstruments("2,batch=478,seed=7,rate=5000", again2), seeded);
  EXPECT_EQ(again2, seeded2);
  // Not one stream shifted by a draw or two.
  EXPECT_LT(MostAlike(seeded, seeded2), 0.5);
  const std::vector<uint16_t> fresh = BothInstruments("2,batch=478,rate=5000", fresh2);
  const std::vector<uint16_t> other = BothInstruments("2,batch=478,rate=5000", other2);
  EXPECT_LT(MostAlike(fresh, fresh2), 0.5);
  EXPECT_LT(MostAlike(fresh, other), 0.5);
  EXPECT_LT(MostAlike(fresh2, other2), 0.5);
}

// A plateau step's totals: two instruments at 1000/s over 10 G of 478 ticks
// (0.956 s), one backend per seed, seeds 0 to 999. Independent instruments
// give the same total at a step with the chance that two Poisson(956) draws
// agree, 0.00912, and totals at most 1 apart with 0.0274 (sums of the
// Poisson probabilities, computed in Python): about 9 and 27 of 1000. A
// second instrument whose generator ran one draw behind the first's, as it
// once did, or seeds whose slots overlap the next seed's, agree nearly
// always. Fixed seeds: the same figures in every run.
TEST(SimulatedCounterTimer, TwoInstrumentsAgreeOnAStepOnlyAsOftenAsChanceHasIt) {
  constexpr int kSeeds = 1000;
  std::vector<uint64_t> totals[2];
  for (int seed = 0; seed < kSeeds; ++seed) {
    Rig rig("2,batch=478,rate=1000,seed=" + std::to_string(seed));
    for (int d = 0; d < 2; ++d) {
      rig.Command(d, 'R');
      uint64_t total = 0;
      for (int i = 0; i < 10; ++i) {
        for (uint16_t v : rig.Get(d)) total += v;
      }
      totals[d].push_back(total);
    }
  }
  const auto agree = [](const std::vector<uint64_t>& a, const std::vector<uint64_t>& b, size_t shift) {
    int same = 0, near = 0;
    for (size_t i = 0; i + shift < a.size(); ++i) {
      const uint64_t x = a[i + shift], y = b[i];
      same += x == y;
      near += (x > y ? x - y : y - x) <= 1;
    }
    return std::make_pair(same, near);
  };
  // Slot 1 against slot 0 of the same seed, and against slot 0 of the next.
  for (size_t shift : {0, 1}) {
    SCOPED_TRACE(shift);
    const auto [same, near] = agree(totals[0], totals[1], shift);
    EXPECT_LT(same, 30);
    EXPECT_LT(near, 60);
  }
  // The mean of the totals, 956 expected: the draws are Poisson draws at all.
  double sum = 0;
  for (uint64_t t : totals[0]) sum += static_cast<double>(t);
  EXPECT_NEAR(sum / kSeeds, 956, 3);
}

// Backends made in the same moment without seed= (the programs and
// ct_probe started together) draw different seeds.
TEST(SimulatedCounterTimer, UnseededBackendsMadeTogetherCountDifferently) {
  std::vector<std::vector<uint16_t>> first;
  std::vector<std::unique_ptr<Rig>> rigs;
  for (int i = 0; i < 8; ++i) rigs.push_back(std::make_unique<Rig>("1,batch=478,rate=5000"));
  for (auto& rig : rigs) {
    rig->Command(0, 'R');
    first.push_back(rig->Get(0));
  }
  for (size_t i = 0; i < first.size(); ++i) {
    for (size_t j = i + 1; j < first.size(); ++j) EXPECT_NE(first[i], first[j]) << i << " " << j;
  }
}

// decay= halves the rate every half-life of instrument time from R;
// background= adds a constant rate. 50000/s decaying with 0.1 s (500 ticks)
// over 1000/s: 500-tick windows from R expect
// 50000 * 0.1/ln 2 * (2^-k - 2^-(k+1)) + 1000 * 0.1 counts.
TEST(SimulatedCounterTimer, DecayAndBackground) {
  Rig rig("1,batch=478,seed=3,rate=50000,decay=0.1,background=1000");
  rig.Command(0, 'R');
  std::vector<uint16_t> ticks;
  while (ticks.size() < 3000) {
    const std::vector<uint16_t> part = rig.Get(0);
    ticks.insert(ticks.end(), part.begin(), part.end());
  }
  for (int k = 0; k < 6; ++k) {
    double sum = 0;
    for (int t = 500 * k; t < 500 * (k + 1); ++t) sum += ticks[std::size_t(t)];
    const double expected = 50000 * 0.1 / std::log(2.0) * (std::pow(2.0, -k) - std::pow(2.0, -k - 1)) + 100;
    EXPECT_NEAR(sum, expected, 5 * std::sqrt(expected)) << "window " << k;
  }
}

// trigger-decay: the decay starts again at each trigger marker. Periods of
// 500 ticks after 100 off, 50000/s with a half-life of 0.02 s (100 ticks):
// summed over 20 periods, the k-th 100 ticks after the marker expect
// 20 * 50000 * 0.02/ln 2 * (2^-(k + 1/100 [k = 0: the marker's own tick
// counts nothing]) - 2^-(k+1)), integrated by hand from the rate.
TEST(SimulatedCounterTimer, TriggerDecayStartsAgainAtEachMarker) {
  Rig rig("1,batch=478,seed=3,rate=50000,decay=0.02,trigger=500:100,trigger-decay");
  rig.link->settings[0] = Plain(500, '1');
  rig.Command(0, 'R');
  std::vector<uint16_t> ticks;
  while (ticks.size() < 600 * 21) {
    const std::vector<uint16_t> part = rig.Get(0);
    ticks.insert(ticks.end(), part.begin(), part.end());
  }
  double windows[5] = {};
  int periods = 0;
  for (size_t t = 0; t < ticks.size() && periods < 20; ++t) {
    if (ticks[t] != kTriggerMarker) continue;
    ASSERT_LT(t + 500, ticks.size());
    EXPECT_EQ(ticks[t + 500], kTriggerRemovedMarker);
    for (int k = 0; k < 5; ++k) {
      for (size_t i = (k == 0 ? 1 : 0); i < 100; ++i) windows[k] += ticks[t + 100 * k + i];
    }
    ++periods;
  }
  ASSERT_EQ(periods, 20);
  for (int k = 0; k < 5; ++k) {
    const double from = k == 0 ? 0.01 : k;
    const double expected = 20 * 50000 * 0.02 / std::log(2.0) * (std::pow(2.0, -from) - std::pow(2.0, -k - 1));
    EXPECT_NEAR(windows[k], expected, 5 * std::sqrt(expected)) << "window " << k;
  }
}

// The ticks of one count of `ticks` ticks from R, then S.
std::vector<uint16_t> CountTicks(Rig& rig, size_t ticks) {
  rig.Command(0, 'R');
  std::vector<uint16_t> all;
  while (all.size() < ticks) {
    const std::vector<uint16_t> part = rig.Get(0);
    all.insert(all.end(), part.begin(), part.end());
  }
  all.resize(ticks);
  rig.Command(0, 'S');
  return all;
}

double Sum(const std::vector<uint16_t>& values) {
  double sum = 0;
  for (uint16_t v : values) sum += v;
  return sum;
}

// Without deadtime= a seed gives the values it always gave: the first ticks
// of seed 7 at 5000/s, computed by tests/device/simulator_values.py (its own
// splitmix64 and Poisson draws): /usr/bin/python3 tests/device/simulator_values.py
TEST(SimulatedCounterTimer, ASeedKeepsItsValuesWithoutADeadTime) {
  Rig rig("1,batch=478,seed=7,rate=5000");
  const std::vector<uint16_t> ticks = CountTicks(rig, 30);
  const std::vector<uint16_t> expected = {2, 2, 2, 1, 1, 2, 0, 0, 0, 1, 0, 0, 1, 1, 0,
                                          1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 3, 0, 0, 0, 1};
  EXPECT_EQ(ticks, expected);
}

// The observed rate of a counter with dead time tau at true rate n is
// n/(1 + n tau) (non-paralysable) or n e^(-n tau) (paralysable). Both
// counts vary less than a Poisson count of the same mean, so 4 sqrt(mean)
// is a bound that fails by chance less than once in 10^4; the cases lie
// 10 or more such bounds apart from each other and from n itself. A dead
// time of 0.5 ms is 2.5 ticks: a tube that forgot it at each tick boundary
// would count almost once a tick at 20,000/s.
TEST(SimulatedCounterTimer, DeadTimeGivesTheCountersObservedRate) {
  const double seconds = 10;
  const struct {
    const char* switches;
    double n, tau;
    bool paralysable;
  } cases[] = {
      {"1,batch=478,seed=11,rate=5000,deadtime=0.0001", 5000, 1e-4, false},
      {"1,batch=478,seed=11,rate=5000,deadtime=0.0001:p", 5000, 1e-4, true},
      {"1,batch=478,seed=12,rate=20000,deadtime=0.0005", 20000, 5e-4, false},
      {"1,batch=478,seed=12,rate=20000,deadtime=0.0005:p", 20000, 5e-4, true},
      {"1,batch=478,seed=13,rate=800,background=200,deadtime=0.0002", 1000, 2e-4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches);
    Rig rig(c.switches);
    const std::vector<uint16_t> ticks = CountTicks(rig, static_cast<size_t>(seconds * 5000));
    const double m = c.paralysable ? c.n * std::exp(-c.n * c.tau) : c.n / (1 + c.n * c.tau);
    const double expected = m * seconds;
    EXPECT_NEAR(Sum(ticks), expected, 4 * std::sqrt(expected));
    if (c.tau > 4e-4) {
      // 2.5 ticks: no tick counts twice, and no two neighbouring ticks count.
      for (size_t i = 0; i < ticks.size(); ++i) {
        ASSERT_LE(ticks[i], 1) << i;
        if (i > 0) {
          ASSERT_FALSE(ticks[i] == 1 && ticks[i - 1] == 1) << i;
        }
      }
    }
  }
}

// sources= gives the k-th count from R its k-th rate and keeps the last one;
// background= and deadtime= apply to each.
TEST(SimulatedCounterTimer, SourcesChangeAtEachR) {
  Rig rig("1,batch=478,seed=21,sources=5000:0:1000,background=100,deadtime=0.0001");
  const double seconds = 4;
  const double expected[] = {5100 / 1.51, 100 / 1.01, 1100 / 1.11, 1100 / 1.11};
  for (double rate : expected) {
    SCOPED_TRACE(rate);
    const double mean = rate * seconds;
    EXPECT_NEAR(Sum(CountTicks(rig, static_cast<size_t>(seconds * 5000))), mean, 4 * std::sqrt(mean));
  }
  Rig empty("1,batch=478,seed=21,sources=0");
  EXPECT_EQ(Sum(CountTicks(empty, 5000)), 0.0);
}

// source= reads the source's rate from its file at each R: what the file
// says then holds for the whole count; a file that cannot be read leaves the
// rate it gave before.
TEST(SimulatedCounterTimer, SourceFileIsReadAtEachR) {
  ScratchFolder folder;
  const std::string path = folder.File("rate.txt");
  Rig rig("1,batch=478,seed=22,rate=50,source=" + path);
  const double seconds = 4;
  const struct {
    const char* content;  // nullptr: no file
    double rate;
  } steps[] = {{nullptr, 50}, {"3000\n", 3000}, {"0", 0}, {" 800 \r\n", 800}, {"fast", 800}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.rate);
    if (step.content != nullptr) test::WriteWholeFile(path, step.content);
    test::LogCapture log;
    const double sum = Sum(CountTicks(rig, static_cast<size_t>(seconds * 5000)));
    EXPECT_NEAR(sum, step.rate * seconds, 4 * std::sqrt(step.rate * seconds));
    EXPECT_EQ(log.errors().empty(), step.content != nullptr && std::string(step.content) != "fast");
  }
}

TEST(SimulatedCounterTimer, DetectorModel) {
  EXPECT_EQ(DetectorModelRate(0, 1740), 0.0);
  EXPECT_EQ(DetectorModelRate(300, 870), 0.0);  // below the starting voltage
  const double sample = DetectorModelRate(500, 1740);
  EXPECT_GE(sample, 300.0);
  EXPECT_LE(sample, 5000.0);
  EXPECT_LT(DetectorModelRate(420, 1740), DetectorModelRate(460, 1740));  // rising edge
  const double p550 = DetectorModelRate(550, 1740), p700 = DetectorModelRate(700, 1740);
  EXPECT_GT(p700, p550);
  EXPECT_LT(p700, p550 * 1.2);  // a plateau, only slightly sloped
  EXPECT_GT(DetectorModelRate(900, 1740), 5 * p700);  // continuous discharge
  EXPECT_TRUE(std::isfinite(DetectorModelRate(9999, 870)));
  for (int i = 1; i < 6; ++i) {
    EXPECT_LT(DetectorModelRate(900, kDiscriminatorLevels[i]), DetectorModelRate(900, kDiscriminatorLevels[i - 1]));
  }
}

TEST(SimulatedCounterTimer, LogLinesAndLatency) {
  ScratchFolder folder;
  const std::string logPath = folder.File("sim.log");
  {
    Rig rig("2,batch=2,rate=0,latency=7,unplug=1@1,log=" + logPath);
    rig.link->SendSettings();
    rig.Command(0, 'R');
    rig.Get(0);
    rig.Command(1, 'G');
    rig.Command(0, 'S');
    rig.link->settings[0].highVoltage = 1200;
    rig.link->SendExitSettings();
    EXPECT_EQ(rig.clock->sleeps, std::vector<int>(6, 7));  // every answered exchange takes 7 ms
  }  // the link's destructor releases the devices
  const std::string block = "53 00 f4 01 cc 06 64 00 01 00 73 30 30 30 00";
  const std::string expected =
      "0 H H " + block + "\n"
      "1 H H " + block + "\n"
      "0 R R " + block + "\n"
      "0 G G 0 0\n"
      "1 G -\n"
      "0 S S " + block + "\n"
      "0 H H 53 00 00 00 cc 06 64 00 01 00 73 30 30 30 00\n"
      "1 H - 53 00 00 00 cc 06 64 00 01 00 73 30 30 30 00\n"
      "0 lost 0\n"
      "1 lost 0\n";
  EXPECT_EQ(ReadWholeFile(logPath), expected);
}

TEST(SimulatedCounterTimer, InstrumentsKeepTheirStateAcrossDiscoveries) {
  Rig rig("1,batch=3,unplug=0@3");
  rig.Command(0, 'R');  // exchange 0
  EXPECT_EQ(rig.link->FindDevices(), 1);
  EXPECT_EQ(rig.Get(0).size(), 3u);  // still counting
  rig.link->FindDevices();
  rig.Get(0);                        // exchange 2
  rig.Command(0, 'G');               // exchange 3: unplugged, counted across discoveries
  EXPECT_FALSE(rig.link->EchoIs(0, 'G'));
}

}  // namespace
}  // namespace ct

namespace ct {
namespace {

TEST(SimulatedCounterTimer, BackendFromEnvironment) {
  const struct {
    const char* value;
    size_t devices;
    size_t errors;
  } cases[] = {{"2", 2, 0}, {"3,seed=5", 3, 0}, {"2,unplug=4@1", 0, 1}, {"two", 0, 1}};
  for (const auto& c : cases) {
    test::LogCapture log;
    test::SetEnvironment("COUNTER_TIMER_SIMULATE", c.value);
    std::unique_ptr<HidBackend> backend = MakeBackendFromEnvironment();
    test::SetEnvironment("COUNTER_TIMER_SIMULATE", nullptr);
    EXPECT_EQ(backend->Enumerate().size(), c.devices) << c.value;
    ASSERT_EQ(log.messages.size(), c.errors) << c.value;
    if (c.errors > 0) {
      EXPECT_EQ(log.messages[0].first, LogLevel::Error);
      EXPECT_NE(log.messages[0].second.find("COUNTER_TIMER_SIMULATE"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace ct
