// The simulator's option parser on any text: it accepts only values within
// their ranges, an accepted text written out again parses to the same
// options, and simulated instruments made from them answer a short reading
// with well-formed replies.
#include <cstdint>
#include <cstdio>
#include <string>

#include "CommandReports.h"
#include "FuzzCheck.h"
#include "SimulatedCounterTimer.h"

namespace {

std::string Written(const ct::SimulatorOptions& o) {
  std::string text = std::to_string(o.count);
  if (o.seed) text += ",seed=" + std::to_string(*o.seed);
  if (o.rate) {
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.17g", *o.rate);
    text += std::string(",rate=") + rate;
  }
  if (o.batch) text += ",batch=" + std::to_string(*o.batch);
  text += ",trigger=" + std::to_string(o.triggerOn) + ":" + std::to_string(o.triggerOff);
  for (const auto& u : o.unplug) text += ",unplug=" + std::to_string(u.slot) + "@" + std::to_string(u.exchange);
  text += ",latency=" + std::to_string(o.latencyMs);
  if (!o.logPath.empty()) text += ",log=" + o.logPath;
  return text;
}

bool Same(const ct::SimulatorOptions& a, const ct::SimulatorOptions& b) {
  if (a.unplug.size() != b.unplug.size()) return false;
  for (size_t k = 0; k < a.unplug.size(); ++k) {
    if (a.unplug[k].slot != b.unplug[k].slot || a.unplug[k].exchange != b.unplug[k].exchange) return false;
  }
  return a.count == b.count && a.seed == b.seed && a.rate == b.rate && a.batch == b.batch &&
         a.triggerOn == b.triggerOn && a.triggerOff == b.triggerOff && a.latencyMs == b.latencyMs &&
         a.logPath == b.logPath;
}

// R, three G and S on the first instrument; every reply echoes and every G
// carries at most 478 values.
void ShortReading(const ct::SimulatorOptions& options) {
  auto backend = ct::MakeSimulatedBackend(options);
  const auto infos = backend->Enumerate();
  FUZZ_CHECK(static_cast<int>(infos.size()) == options.count);
  std::string error;
  auto device = backend->Open(infos[0].path, error);
  FUZZ_CHECK(device != nullptr);
  ct::DeviceSettings settings;
  settings.commandLetter = 'R';
  settings.highVoltage = 900;
  settings.discriminatorLevel = 870;
  settings.channelWidth = 2;
  settings.unitLetter = 'm';
  settings.triggerMode = static_cast<char>('0' + options.seed.value_or(0) % 2);
  const char letters[] = {'R', 'G', 'G', 'G', 'S'};
  for (char letter : letters) {
    ct::CommandReport command{};
    if (letter == ct::kGetCountsCommand) {
      ct::BuildGetCommand(command);
    } else {
      ct::BuildSettingsCommand(command, letter, settings);
    }
    const bool written = device->Write(command.data(), command.size());
    ct::ReplyReport reply{};
    const int n = written ? device->Read(reply.data() + 1, reply.size() - 1, 0) : -1;
    if (!written || n <= 0) continue;  // unplugged from this exchange on
    FUZZ_CHECK(n == static_cast<int>(reply.size() - 1));
    FUZZ_CHECK(ct::HasEcho(reply, letter));
    uint16_t values[ct::kMaxTicksPerReply];
    const size_t count = ct::DecodeTicks(reply, values);
    if (letter == ct::kGetCountsCommand && options.batch) FUZZ_CHECK(count == static_cast<size_t>(*options.batch));
  }
  backend->OnDevicesReleased();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ct::SimulatorOptions options;
  std::string error;
  if (!ct::ParseSimulatorOptions(text, options, error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(options.count >= 0 && options.count <= 3);
  FUZZ_CHECK(!options.batch || (*options.batch >= 0 && *options.batch <= 478));
  FUZZ_CHECK(!options.rate || *options.rate >= 0);
  FUZZ_CHECK(options.triggerOn > 0 && options.triggerOff > 0);
  FUZZ_CHECK(options.latencyMs >= 0 && options.latencyMs <= 60000);
  for (const auto& u : options.unplug) FUZZ_CHECK(u.slot >= 0 && u.slot <= 2);

  ct::SimulatorOptions again;
  FUZZ_CHECK(ct::ParseSimulatorOptions(Written(options), again, error));
  FUZZ_CHECK(Same(options, again));

  // Files named by the input are not made, and no exchange may sleep.
  if (options.count > 0 && options.logPath.empty() && options.latencyMs == 0) ShortReading(options);
  return 0;
}
