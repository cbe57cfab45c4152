#include <cstdio>
#include <string>

#include "DeviceSettings.h"
#include "Log.h"
#include "ProbeCommands.h"
#include "SettingsFile.h"

namespace ct::probe {
namespace {

void PrintRecord(const DeviceSettings& s) {
  uint32_t ticks = 0;
  const std::string channelTicks = DeriveChannelTicks(s, ticks) ? std::to_string(ticks) : "keep";
  std::printf(
      "commandLetter=%s highVoltage=%u discriminatorLevel=%u channelCount=%u channelWidth=%u "
      "unitLetter=%s triggerMode=%s reserved1=%s reserved2=%s channelTicks=%s\n",
      PrintableLetter(s.commandLetter).c_str(), s.highVoltage, s.discriminatorLevel, s.channelCount,
      s.channelWidth, PrintableLetter(s.unitLetter).c_str(), PrintableLetter(s.triggerMode).c_str(),
      PrintableLetter(s.reserved1).c_str(), PrintableLetter(s.reserved2).c_str(), channelTicks.c_str());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One character, or \xNN as read-settings prints letters it cannot show.
bool ParseLetter(const std::string& text, char& letter) {
  if (text.size() == 1) {
    letter = text[0];
    return true;
  }
  if (text.size() == 4 && text[0] == '\\' && text[1] == 'x' && HexDigit(text[2]) >= 0 && HexDigit(text[3]) >= 0) {
    letter = static_cast<char>(HexDigit(text[2]) * 16 + HexDigit(text[3]));
    return true;
  }
  return false;
}

bool ParseNumber(const std::string& text, uint16_t& number) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  number = static_cast<uint16_t>(value);
  return true;
}

// Sets one FIELD=VALUE; false with `error` set when it is not one.
bool SetField(DeviceSettings& s, const std::string& assignment, std::string& error) {
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos) {
    error = "'" + assignment + "' is not of the form FIELD=VALUE";
    return false;
  }
  const std::string field = assignment.substr(0, eq);
  const std::string value = assignment.substr(eq + 1);
  char* letter = nullptr;
  uint16_t* number = nullptr;
  if (field == "commandLetter") letter = &s.commandLetter;
  else if (field == "highVoltage") number = &s.highVoltage;
  else if (field == "discriminatorLevel") number = &s.discriminatorLevel;
  else if (field == "channelCount") number = &s.channelCount;
  else if (field == "channelWidth") number = &s.channelWidth;
  else if (field == "unitLetter") letter = &s.unitLetter;
  else if (field == "triggerMode") letter = &s.triggerMode;
  else if (field == "reserved1") letter = &s.reserved1;
  else if (field == "reserved2") letter = &s.reserved2;
  else {
    error = "unknown field '" + field + "'";
    return false;
  }
  if (letter != nullptr && !ParseLetter(value, *letter)) {
    error = "the value of " + field + " must be one character, not '" + value + "'";
    return false;
  }
  if (number != nullptr && !ParseNumber(value, *number)) {
    error = "the value of " + field + " must be a number from 0 to 65535, not '" + value + "'";
    return false;
  }
  return true;
}

}  // namespace

int RunReadSettings(const Arguments& args) {
  if (args.size() != 1) {
    ArgumentError("read-settings takes one FILE");
    return kExitUsage;
  }
  // A file that cannot be read gives the all-zero record to the programs;
  // a check says so instead of printing it.
  bool unreadable = false;
  SetLogSink([&unreadable](LogLevel level, const std::string& text) {
    if (level == LogLevel::Error) unreadable = true;
    std::fprintf(stderr, "ct_probe: %s\n", text.c_str());
  });
  SettingsFiles files;
  const DeviceSettings record = files.ReadSettings(args[0]);
  SetLogSink(nullptr);
  if (unreadable) return kExitFailed;
  PrintRecord(record);
  return kExitOk;
}

int RunSaveSettings(const Arguments& args) {
  if (args.size() < 2) {
    ArgumentError("save-settings takes TEMPLATE OUT and then FIELD=VALUE pairs");
    return kExitUsage;
  }
  // Check every assignment before touching any file.
  DeviceSettings probe;
  for (size_t i = 2; i < args.size(); ++i) {
    std::string error;
    if (!SetField(probe, args[i], error)) {
      ArgumentError(error);
      return kExitUsage;
    }
  }
  SettingsFiles files;
  DeviceSettings record = files.ReadSettings(args[0]);
  for (size_t i = 2; i < args.size(); ++i) {
    std::string error;
    SetField(record, args[i], error);
  }
  return files.SaveSettings(record, args[1]) ? kExitOk : kExitFailed;
}

}  // namespace ct::probe
