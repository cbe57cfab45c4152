/*
 * Puts a new high voltage into the record and its settings file first, and only then, if asked,
 * sends it and checks the instrument's echo.
 */
#include "HighVoltageSetting.h"

#include "CommandReports.h"
#include "DataFolder.h"

namespace ct {

HighVoltageSet SetHighVoltage(DeviceLink& link, SettingsFiles& files, int slot, uint16_t volts, bool send) {
  HighVoltageSet set;
  DeviceSettings& record = link.settings[slot];
  const uint16_t before = record.highVoltage;
  record.highVoltage = volts;
  set.saved = files.SaveConfirmedSettings(record, SettingsFilePath(slot));
  if (!set.saved) {
    record.highVoltage = before;
    return set;
  }
  // unitKnown keeps its default of true here, as no unit was checked.
  if (!send) return set;
  set.unitKnown = link.DeriveChannelTicks(slot);
  link.BuildCommand(slot, kSettingsCommand);
  link.ExchangeReport(slot);
  set.sent = link.EchoIs(slot, kSettingsCommand);
  return set;
}

}  // namespace ct
