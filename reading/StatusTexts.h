#pragma once
// The texts both programs show in status-bar field 0, made once: a text this
// long would otherwise be allocated at every tick while an instrument stays
// silent.
#include <string>

namespace ct {

inline const std::string kNoStatusText;
inline const std::string kNotConnectedText = "Device not connected";
inline const std::string kTriggeredText = "Triggered";
inline const std::string kTriggerRemovedText = "Trigger Removed";
inline const std::string kDeviceFoundText = "USB Device Found";
inline const std::string kScanRunningText = "A high-voltage plateau scan is running; stop it first";
inline const std::string kSeriesCountingText = "A point of a series is being counted; stop it first";

}  // namespace ct
