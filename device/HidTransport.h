#pragma once
// The transport seam. Everything above it (discovery by product string, the
// exchange, the command set) is the same for hidapi and for the simulated
// counter-timer; nothing above it knows which one is there.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ct {

// One open HID device.
class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // Writes one output report: `report[0]` is the report identifier (0).
  // Returns true when the whole report went out, false on failure.
  virtual bool Write(const uint8_t* report, size_t length) = 0;
  // Reads one input report, without its report identifier, into `data`.
  // Waits at most `timeoutMs` (0: only what is already waiting).
  // Returns the number of bytes read (> 0), 0 on timeout, -1 on failure.
  virtual int Read(uint8_t* data, size_t length, int timeoutMs) = 0;
};

struct HidDeviceInfo {
  std::string path;          // unique per device; what Open takes
  std::u16string product;    // the USB product string
  bool productKnown = false; // false when it could not be read: never matches
};

// Finds and opens devices. Enumerate lists every HID device once, in the
// platform's order, without opening any.
class HidBackend {
 public:
  virtual ~HidBackend() = default;
  virtual std::vector<HidDeviceInfo> Enumerate() = 0;
  // Null on failure; `error` then says why (for example "Permission denied").
  virtual std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) = 0;
  // Called once when the program releases its devices at shutdown.
  virtual void OnDevicesReleased() {}
};

// hidapi (hidraw backend on Linux).
std::unique_ptr<HidBackend> MakeHidapiBackend();

// The simulated counter-timers when COUNTER_TIMER_SIMULATE is set and not
// empty, else hidapi. A malformed simulator value is logged as an error and
// gives a backend with no devices.
std::unique_ptr<HidBackend> MakeBackendFromEnvironment();

}  // namespace ct
