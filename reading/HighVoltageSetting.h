#pragma once
// A high voltage put to use on one instrument as a confirmed setting: what
// ct_graph's plateau window does with "Use recommended voltage" and
// `ct_probe plateau --apply` does after a scan. Plain C++ on the device link
// and the settings files.
#include <cstdint>

#include "DeviceLink.h"
#include "SettingsFile.h"

namespace ct {

struct HighVoltageSet {
  bool saved = false;      // the instrument's settings file holds the voltage
  bool sent = false;       // H went out with it and the instrument echoed it
  bool unitKnown = true;   // the record's unit letter is one of the four (for the H)
};

// Instrument `slot`'s record (link.settings[slot], as its owner read it from
// the settings file) takes `volts` and is saved into SettingsFilePath(slot)
// with SaveConfirmedSettings (the file keeps its layout and its command
// letter, and is replaced whole); then, when `send`, H carries the record to
// the instrument. A file that cannot be written keeps the old voltage in the
// record and gets no H, so that file, record and instrument still agree.
HighVoltageSet SetHighVoltage(DeviceLink& link, SettingsFiles& files, int slot, uint16_t volts, bool send = true);

}  // namespace ct
