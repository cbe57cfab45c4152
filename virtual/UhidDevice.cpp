/*
 * Speaks the uhid protocol over one descriptor: whole uhid_event records are written to the kernel
 * to create the device, deliver input and answer requests, and the kernel's own events are read
 * back from it. The descriptor is the only state; -1 means no device, and writes then fail without
 * a system call.
 */
#include "UhidDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ct {

UhidDevice::~UhidDevice() { Destroy(); }

bool UhidDevice::Create(const UhidIdentity& identity, std::string& error) {
  if (identity.descriptor.size() > HID_MAX_DESCRIPTOR_SIZE) {
    error = "report descriptor too long";
    return false;
  }
  fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    // Kept at once, since building the message may change errno.
    const int reason = errno;
    error = std::string("cannot open /dev/uhid: ") + std::strerror(reason);
    if (reason == ENOENT) error += " (is the uhid module loaded? modprobe uhid)";
    if (reason == EACCES || reason == EPERM) error += " (needs root or write access to /dev/uhid)";
    return false;
  }
  uhid_event event{};
  event.type = UHID_CREATE2;
  auto& request = event.u.create2;
  // Copies at most one byte less than the field holds; the event starts zeroed, so a longer name
  // is cut and still ends in a null.
  std::strncpy(reinterpret_cast<char*>(request.name), identity.name.c_str(),
               sizeof(request.name) - 1);
  std::strncpy(reinterpret_cast<char*>(request.phys), "ct_virtual", sizeof(request.phys) - 1);
  request.rd_size = static_cast<uint16_t>(identity.descriptor.size());
  request.bus = identity.bus;
  request.vendor = identity.vendor;
  request.product = identity.product;
  std::memcpy(request.rd_data, identity.descriptor.data(), identity.descriptor.size());
  if (!WriteEvent(event)) {
    error = std::string("cannot create the uhid device: ") + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

// The -1 left behind makes a second call, such as the destructor's, do nothing.
void UhidDevice::Destroy() {
  if (fd_ < 0) return;
  uhid_event event{};
  event.type = UHID_DESTROY;
  WriteEvent(event);  // closing the descriptor destroys it as well
  ::close(fd_);
  fd_ = -1;
}

bool UhidDevice::ReadEvent(uhid_event& event) {
  std::memset(&event, 0, sizeof(event));  // the kernel may send short events
  ssize_t n;
  do {
    n = ::read(fd_, &event, sizeof(event));
  } while (n < 0 && errno == EINTR);
  // End of file and any error other than an interrupted read give false alike.
  return n > 0;
}

bool UhidDevice::SendInput(const uint8_t* data, size_t size) {
  if (size > UHID_DATA_MAX) return false;
  uhid_event event{};
  event.type = UHID_INPUT2;
  event.u.input2.size = static_cast<uint16_t>(size);
  std::memcpy(event.u.input2.data, data, size);
  return WriteEvent(event);
}

void UhidDevice::RefuseRequest(const uhid_event& request) {
  uhid_event reply{};
  if (request.type == UHID_GET_REPORT) {
    reply.type = UHID_GET_REPORT_REPLY;
    // The kernel matches a reply to its waiting request by this id.
    reply.u.get_report_reply.id = request.u.get_report.id;
    reply.u.get_report_reply.err = EIO;
  } else if (request.type == UHID_SET_REPORT) {
    reply.type = UHID_SET_REPORT_REPLY;
    reply.u.set_report_reply.id = request.u.set_report.id;
    reply.u.set_report_reply.err = EIO;
  } else {
    return;
  }
  WriteEvent(reply);
}

// Tries again when a signal interrupts the write; anything but one whole event written counts as
// failure.
bool UhidDevice::WriteEvent(const uhid_event& event) {
  if (fd_ < 0) return false;
  ssize_t n;
  do {
    n = ::write(fd_, &event, sizeof(event));
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof(event));
}

}  // namespace ct
