#pragma once
// One HID device made by this process through the kernel's /dev/uhid: the
// kernel shows it as a real HID device (with a /dev/hidraw node) and hands
// us what programs write to it.
#include <linux/uhid.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ct {

struct UhidIdentity {
  std::string name;                 // becomes the product string
  uint16_t bus = 0x03;              // BUS_USB
  uint32_t vendor = 0;
  uint32_t product = 0;
  std::vector<uint8_t> descriptor;  // the report descriptor
};

class UhidDevice {
 public:
  UhidDevice() = default;
  ~UhidDevice();  // destroys the device if it still exists
  UhidDevice(const UhidDevice&) = delete;
  UhidDevice& operator=(const UhidDevice&) = delete;

  // Opens /dev/uhid and asks the kernel to create the device. False with
  // `error` set when that fails (no uhid module, no access).
  bool Create(const UhidIdentity& identity, std::string& error);
  // Removes the device: its hidraw node goes away and readers see a hang-up.
  void Destroy();
  bool Exists() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Reads the next event from the kernel; false when none could be read.
  bool ReadEvent(uhid_event& event);
  // Delivers one input report (without report identifier for a device
  // whose reports are not numbered).
  bool SendInput(const uint8_t* data, size_t size);
  // Refuses a GET_REPORT or SET_REPORT request, so the kernel does not wait
  // for its own time limit: this device has no feature reports.
  void RefuseRequest(const uhid_event& request);

 private:
  bool WriteEvent(const uhid_event& event);
  int fd_ = -1;
};

}  // namespace ct
