/*
 * Sends one command to one counter-timer and prints what came back. The arguments are checked
 * before the backend is made, so a usage error never reaches a device. After that the order
 * matters: the slot's settings are stored in the link, the command is built, and the exchange
 * leaves the reply in the link's buffer for printing.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CommandLine.h"
#include "CommandReports.h"
#include "DeviceLink.h"
#include "ProbeCommands.h"
#include "SettingsFile.h"

namespace ct::probe {

// One command through the programs' own exchange code, so the whole path
// from the command buffer to the decoded reply can be driven from a script.
int RunExchange(const Arguments& args) {
  std::string numberText, letter, settingsPath;
  CLI::App app("send one command (H, R or S with the file's record, or G) to counter-timer N "
               "and print its echo and, for G, the tick values", "ct_probe exchange");
  app.add_option("N", numberText, "the counter-timer, 1 or 2 as scan lists them")->required();
  app.add_option("LETTER", letter, "H, R, S or G")->required();
  CLI::Option* settingsOption = app.add_option("SETTINGS_FILE", settingsPath, "the record for H, R and S");
  const int parsed = ParseCommandLine(app, "exchange", args);
  if (parsed != kRun) return parsed;
  if (numberText != "1" && numberText != "2") {
    ArgumentError("exchange: counter-timers are numbered 1 and 2 (as scan lists them), not '" + numberText + "'");
    return kExitUsage;
  }
  // The text is exactly "1" or "2" here, so "2" gives slot 1.
  const int slot = numberText[0] - '1';
  if (letter != "H" && letter != "R" && letter != "S" && letter != "G") {
    ArgumentError("LETTER must be H, R, S or G, not '" + letter + "'");
    return kExitUsage;
  }
  const bool carriesSettings = letter != "G";
  // Refuses both mismatches at once: H without a file (true against false) and G with one (false
  // against true).
  if (carriesSettings != (settingsOption->count() > 0)) {
    ArgumentError(carriesSettings ? "H, R and S take a SETTINGS_FILE" : "G takes no SETTINGS_FILE");
    return kExitUsage;
  }

  std::unique_ptr<HidBackend> backend = BackendFromEnvironment();
  if (!backend) return kExitFailed;
  DeviceLink link(std::move(backend));
  // Slots count from 0, so with one device found, slot 1 fails as 1 <= 1.
  if (link.FindDevices() <= slot) {
    std::fprintf(stderr, "ct_probe: no counter-timer %d\n", slot + 1);
    return kExitFailed;
  }
  if (carriesSettings) {
    SettingsFiles files;
    link.settings[slot] = files.ReadSettings(settingsPath);
  }
  link.BuildCommand(slot, letter[0]);
  link.ExchangeReport(slot);
  const char echo = static_cast<char>(link.table.replyBuffers[slot][kLetterOffset]);
  // A dash means the letter sent was not echoed; the exit status is still kExitOk, so a script has
  // to read this line.
  std::printf("echo=%s\n", link.EchoIs(slot, letter[0]) ? std::string(1, echo).c_str() : "-");
  if (!carriesSettings && link.EchoIs(slot, kGetCountsCommand)) {
    uint16_t values[kMaxTicksPerReply];
    const size_t n = link.DecodeReplyTicks(slot, values);
    std::printf("ticks=%zu\nvalues=", n);
    for (size_t i = 0; i < n; ++i) std::printf(i == 0 ? "%u" : " %u", values[i]);
    std::printf("\n");
  }
  std::fflush(stdout);
  link.ReleaseDevices();
  return kExitOk;
}

}  // namespace ct::probe
