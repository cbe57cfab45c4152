/*
 * Prints settings records, writes changed copies of them and checks that the instruments' settings
 * files can be read. Reading for print and check goes through one helper that turns logged errors
 * into a result. Changes are given as FIELD=VALUE texts, which are parsed strictly and tried on a
 * scratch record before the template is read, so a mistyped one leaves no output file behind.
 */
#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "DataFolder.h"
#include "DeviceSettings.h"
#include "Log.h"
#include "ProbeCommands.h"
#include "SettingsFile.h"

namespace ct::probe {
namespace {

void PrintRecord(const DeviceSettings& s) {
  uint32_t ticks = 0;
  // "keep" stands in for the number when no tick count can be derived from the record.
  const std::string channelTicks = DeriveChannelTicks(s, ticks) ? std::to_string(ticks) : "keep";
  std::printf(
      "commandLetter=%s highVoltage=%u discriminatorLevel=%u channelCount=%u channelWidth=%u "
      "unitLetter=%s triggerMode=%s reserved1=%s reserved2=%s channelTicks=%s\n",
      PrintableLetter(s.commandLetter).c_str(), s.highVoltage, s.discriminatorLevel, s.channelCount,
      s.channelWidth, PrintableLetter(s.unitLetter).c_str(), PrintableLetter(s.triggerMode).c_str(),
      PrintableLetter(s.reserved1).c_str(), PrintableLetter(s.reserved2).c_str(), channelTicks.c_str());
}

// Returns -1 for a character that is no hex digit; ParseLetter tests for that before it
// calculates.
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
  // For example \x41 gives 4 * 16 + 1 = 65, the letter A. A lone backslash has length one and was
  // already taken as itself above.
  if (text.size() == 4 && text[0] == '\\' && text[1] == 'x' && HexDigit(text[2]) >= 0 && HexDigit(text[3]) >= 0) {
    letter = static_cast<char>(HexDigit(text[2]) * 16 + HexDigit(text[3]));
    return true;
  }
  return false;
}

// Accepts plain decimal digits only, without sign or spaces, and leaves `number` alone on failure.
// The limit of five characters keeps the sum at 99999 or less, so it cannot overflow before the
// range check: 65535 passes, 65536 does not. Leading zeros count as characters, so 00870 is 870
// but 000870 is refused.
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
  // The split is at the first equals sign, so a letter field can be set to that character itself:
  // "reserved1==" gives the value "=".
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos) {
    error = "'" + assignment + "' is not of the form FIELD=VALUE";
    return false;
  }
  const std::string field = assignment.substr(0, eq);
  const std::string value = assignment.substr(eq + 1);
  // The chain below points one of these two at the field to change, and the pointer that is set
  // also selects the parser. An unknown name returns before either is used.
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

// A file that cannot be read gives the all-zero record to the programs;
// a check says so, naming the file, instead of using it.
bool ReadSettingsOrSay(SettingsFiles& files, const std::string& path, DeviceSettings& record) {
  bool unreadable = false;
  // ReadSettings returns a record and no status, so a failure is noticed through the log: an entry
  // of level Error marks the file unreadable, while other entries are only printed.
  SetLogSink([&unreadable](LogLevel level, const std::string& text) {
    if (level == LogLevel::Error) unreadable = true;
    std::fprintf(stderr, "ct_probe: %s\n", text.c_str());
  });
  record = files.ReadSettings(path);
  // The sink holds a reference to the local flag and must be gone before this function returns.
  SetLogSink(nullptr);
  return !unreadable;
}

}  // namespace

// record calls this before it starts a reading. The records are thrown away, since only their
// readability matters here, and the loop goes on after a failure so that one run names every
// unreadable file.
bool SettingsFilesReadable(int instruments) {
  SettingsFiles files;
  bool readable = true;
  for (int slot = 0; slot < instruments; ++slot) {
    DeviceSettings record;
    if (!ReadSettingsOrSay(files, SettingsFilePath(slot), record)) readable = false;
  }
  return readable;
}

int RunReadSettings(const Arguments& args) {
  std::string path;
  CLI::App app("print the settings record that FILE holds", "ct_probe read-settings");
  app.add_option("FILE", path, "settings file")->required();
  const int parsed = ParseCommandLine(app, "read-settings", args);
  if (parsed != kRun) return parsed;
  SettingsFiles files;
  DeviceSettings record;
  if (!ReadSettingsOrSay(files, path, record)) return kExitFailed;
  PrintRecord(record);
  return kExitOk;
}

int RunSaveSettings(const Arguments& args) {
  std::string templatePath, outPath;
  std::vector<std::string> assignments;
  CLI::App app("read TEMPLATE, change the named fields and save the record to OUT", "ct_probe save-settings");
  app.add_option("TEMPLATE", templatePath, "settings file to start from")->required();
  app.add_option("OUT", outPath, "settings file to write")->required();
  app.add_option("FIELD=VALUE", assignments, "fields to change (default: none, an unchanged copy)");
  app.footer("FIELD is one of commandLetter, highVoltage (in V), discriminatorLevel (instrument units,\n"
             "870 for each level), channelCount, channelWidth (in the unit of unitLetter: H hours,\n"
             "M minutes, s seconds, m tenths of a millisecond), unitLetter, triggerMode, reserved1,\n"
             "reserved2; letters as one character (or \\xNN), numbers in decimal 0 to 65535.");
  const int parsed = ParseCommandLine(app, "save-settings", args);
  if (parsed != kRun) return parsed;
  // Check every assignment before touching any file.
  DeviceSettings probe;
  // Whether an assignment is accepted depends on its text alone, not on the record, so the scratch
  // record gives the same verdict as the real one.
  for (const std::string& assignment : assignments) {
    std::string error;
    if (!SetField(probe, assignment, error)) {
      ArgumentError(error);
      return kExitUsage;
    }
  }
  SettingsFiles files;
  DeviceSettings record = files.ReadSettings(templatePath);
  // These texts have all passed once, so the result needs no second look. They apply in order: of
  // two for the same field the later one stays.
  for (const std::string& assignment : assignments) {
    std::string error;
    SetField(record, assignment, error);
  }
  return files.SaveSettings(record, outPath) ? kExitOk : kExitFailed;
}

}  // namespace ct::probe
