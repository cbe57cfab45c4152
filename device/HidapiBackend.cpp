#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "HidTransport.h"
#include "Log.h"

namespace ct {

namespace {

// hidapi hands out wchar_t text: UTF-32 on Linux and macOS, UTF-16 on Windows.
std::u16string ToUtf16(const wchar_t* text) {
  std::u16string out;
  for (; *text != 0; ++text) {
    const uint32_t c = static_cast<uint32_t>(*text);
    if (sizeof(wchar_t) > 2 && c > 0xFFFF && c <= 0x10FFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) {
    out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
  }
  return out;
}

class HidapiDevice : public HidDevice {
 public:
  explicit HidapiDevice(hid_device* device) : device_(device) {}
  ~HidapiDevice() override { hid_close(device_); }

  bool Write(const uint8_t* report, size_t length) override {
    return hid_write(device_, report, length) == static_cast<int>(length);
  }

  // The instrument's reports are unnumbered. hidraw hands them over as they
  // are; on Windows, ReadFile puts a report identifier 0 in front, and
  // hidapi's Windows backend (hid_read_timeout in windows/hid.c) skips a
  // leading 0 byte, so both give the 960 report bytes alone. hid_write pads
  // the 17 bytes to the output report length on Windows.
  int Read(uint8_t* data, size_t length, int timeoutMs) override {
    const int n = hid_read_timeout(device_, data, length, timeoutMs);
    return n < 0 ? -1 : n;
  }

 private:
  hid_device* device_;
};

class HidapiBackend : public HidBackend {
 public:
  HidapiBackend() {
    static std::once_flag once;
    std::call_once(once, [] {
      if (hid_init() != 0) LogError("the HID library could not start: " + Narrow(hid_error(nullptr)));
    });
  }

  std::vector<HidDeviceInfo> Enumerate() override {
    std::vector<HidDeviceInfo> infos;
    hid_device_info* list = hid_enumerate(0, 0);
    // hidraw lists a device once per top-level usage, every time with the same path.
    std::set<std::string> seen;
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
      if (d->path == nullptr || !seen.insert(d->path).second) continue;
      HidDeviceInfo info;
      info.path = d->path;
      info.productKnown = d->product_string != nullptr;
      if (info.productKnown) info.product = ToUtf16(d->product_string);
      infos.push_back(std::move(info));
    }
    hid_free_enumeration(list);
    return infos;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override {
    errno = 0;
    hid_device* device = hid_open_path(path.c_str());
    if (device != nullptr) return std::make_unique<HidapiDevice>(device);
    const int savedErrno = errno;
    const std::string text = Narrow(hid_error(nullptr));
    if (savedErrno != 0) {
      error = std::strerror(savedErrno);
    } else {
      error = text.empty() ? "the device could not be opened" : text;
    }
    return nullptr;
  }
};

}  // namespace

std::unique_ptr<HidBackend> MakeHidapiBackend() { return std::make_unique<HidapiBackend>(); }

}  // namespace ct
