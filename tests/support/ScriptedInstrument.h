#pragma once
// The scripted counter-timer of the unit tests: a HID backend whose
// instruments answer as the test says and record what they were sent.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CommandReports.h"
#include "HidTransport.h"

namespace ct::test {

struct ScriptedInstrument {
  std::deque<std::vector<uint16_t>> replies;  // each G takes the next list; none left: no values
  bool echoes = true;      // false: replies come, with no echo
  bool plugged = true;     // false: every write and read fails
  bool replyLate = false;  // the reply turns up only after the exchange gave up waiting
  std::string sent;                    // the letters received, in order
  std::vector<CommandReport> written;  // the command reports received, in order
};

// What the backend enumerates and opens, and what it saw.
struct ScriptedBus {
  std::vector<HidDeviceInfo> infos;  // Enumerate's list, in order
  std::map<std::string, std::shared_ptr<ScriptedInstrument>> instruments;  // by path
  std::map<std::string, std::string> openErrors;                         // path -> reason
  std::vector<std::string> opened;   // every path Open was asked for
  int openHandles = 0;
  int releases = 0;

  // The instrument at `path`, made when there is none yet.
  ScriptedInstrument& At(const std::string& path);
  // Lists `instrument` at `path` with the counter-timer's product string.
  void Attach(const std::string& path, std::shared_ptr<ScriptedInstrument> instrument);
};

HidDeviceInfo Info(const std::string& path, const std::u16string& product, bool known = true);

class ScriptedBackend : public HidBackend {
 public:
  explicit ScriptedBackend(std::shared_ptr<ScriptedBus> bus) : bus_(std::move(bus)) {}
  // The instruments listed in order as "scripted0", "scripted1", ...
  explicit ScriptedBackend(const std::vector<std::shared_ptr<ScriptedInstrument>>& instruments);

  std::vector<HidDeviceInfo> Enumerate() override { return bus_->infos; }
  std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override;
  void OnDevicesReleased() override { ++bus_->releases; }

 private:
  std::shared_ptr<ScriptedBus> bus_;
};

}  // namespace ct::test
