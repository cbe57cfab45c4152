// ct_virtual: presents simulated counter-timers as real HID devices through
// /dev/uhid, so the programs' hidapi path, the kernel's hidraw driver and an
// installation's access rights can be checked before the hardware arrives.
// Every command a program writes goes to the same simulated instrument that
// COUNTER_TIMER_SIMULATE uses, through the same transport calls.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommandReports.h"
#include "SimulatedCounterTimer.h"
#include "UhidDevice.h"

namespace {

// The descriptor declares no report ids, so the data crossing uhid has one byte less than the
// hidapi-style buffers, which lead with an id byte.
constexpr size_t kInputReportSize = ct::kReplyReportSize - 1;    // 960, no report id
constexpr size_t kOutputReportSize = ct::kCommandReportSize - 1; // 16, no report id
// Applies to each device separately, as WaitForStart sets a new deadline on every call.
constexpr int kStartTimeoutMs = 10000;

// Vendor-defined: one 960-byte input report and one 16-byte output report,
// without report identifiers, like the instrument's.
const std::vector<uint8_t> kReportDescriptor = {
    0x06, 0x00, 0xFF,        // Usage Page (vendor defined 0xFF00)
    0x09, 0x01,              // Usage (1)
    0xA1, 0x01,              // Collection (Application)
    0x15, 0x00,              //   Logical Minimum (0)
    0x26, 0xFF, 0x00,        //   Logical Maximum (255)
    0x75, 0x08,              //   Report Size (8)
    0x96, kInputReportSize & 0xFF, kInputReportSize >> 8,  // Report Count (960)
    0x09, 0x01,              //   Usage (1)
    0x81, 0x02,              //   Input (Data, Variable, Absolute)
    0x95, kOutputReportSize, //   Report Count (16)
    0x09, 0x01,              //   Usage (1)
    0x91, 0x02,              //   Output (Data, Variable, Absolute)
    0xC0,                    // End Collection
};
// Every slot presents the same name, vendor and product, so a program can tell the devices apart
// only by the order in which they were made.
constexpr uint32_t kVendorId = 0x1209;
constexpr uint32_t kProductId = 0x0001;

const char kUsageLine[] =
    "usage: ct_virtual [--name-suffix TEXT] [--name TEXT] [--late-reply S@K[:MS]] [--trace]\n"
    "                  N[,key=value...]\n";

// The keys come from the simulator's own table, as in the manual page.
std::string Usage() {
  return std::string(kUsageLine) +
         "Presents N simulated counter-timers (1 to 3) as HID devices through /dev/uhid\n"
         "(needs root or write access to /dev/uhid) until interrupted. The keys are those\n"
         "of COUNTER_TIMER_SIMULATE (unplug=S@K really removes the device):\n" +
         ct::SimulatorKeysText() +
         "Options:\n"
         "  --name-suffix TEXT  product name \"VORN: QTX Counter Timer\" followed by TEXT\n"
         "  --name TEXT         another product name altogether (a device that is no\n"
         "                      counter-timer)\n"
         "  --late-reply S@K[:MS]  hold back the reply to exchange K (from 0) of slot S\n"
         "                      and send it MS milliseconds later, or never without MS\n"
         "  --trace             also print open, close, output and input events\n"
         "  -h, --help          print this text and exit\n"
         "  --version           print the version and exit\n";
}

void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);  // scripts wait for these lines
}

// Steady clock, so a change of the system time moves neither the start deadline nor the due time
// of a held reply. The value has meaning only in comparison with another NowMs result.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The default slot of -1 equals no device's slot, so without --late-reply nothing is held back.
// The exchange number counts within that one slot.
struct LateReply {
  int slot = -1;
  uint64_t exchange = 0;
  int delayMs = -1;  // -1: never sent
};

// "S@K" or "S@K:MS".
bool ParseLateReply(const std::string& text, LateReply& late) {
  unsigned slot = 0;
  unsigned long long exchange = 0;
  // Keeps this value when the text has no ":MS" part, which makes the reply one that is never
  // sent.
  int delay = -1;
  int used = 0;
  // %n stores how many characters were consumed and does not count towards the result, so 2 means
  // both numbers were read. For "1@3:250" used becomes 3, the index of the colon; the second scan
  // sets more to 3 and used ends at 7, the terminating null.
  if (std::sscanf(text.c_str(), "%u@%llu%n", &slot, &exchange, &used) != 2) return false;
  if (text[used] == ':') {
    int more = 0;
    if (std::sscanf(text.c_str() + used + 1, "%d%n", &delay, &more) != 1 || delay < 0) return false;
    used += 1 + more;
  }
  // Anything left over, as in "1@3x", is refused, as is a slot beyond the three that can exist.
  // The caller's value is written only after all checks have passed.
  if (text[used] != '\0' || slot > 2) return false;
  late = LateReply{static_cast<int>(slot), exchange, delay};
  return true;
}

// Ties one kernel-side device to the simulated instrument behind it. A single buffer is enough for
// held replies: there is one LateReply setting and it matches one exchange number, so a device
// holds back at most one reply in a run.
struct VirtualCounterTimer {
  int slot = 0;
  ct::UhidDevice uhid;
  std::unique_ptr<ct::HidDevice> instrument;
  uint64_t exchanges = 0;
  bool holding = false;
  // Only meaningful while holding is true.
  int64_t heldDueMs = -1;  // -1: never
  std::array<uint8_t, kInputReportSize> held{};
};

struct Options {
  std::string simulate;
  std::string name = ct::kProductString;
  LateReply late;
  bool trace = false;
};

// Runs everything on one thread: Run creates the devices, then alternates between polling and
// serving them. Both constructor arguments are kept as references, so they must outlive the bench.
class VirtualBench {
 public:
  VirtualBench(const Options& options, const ct::SimulatorOptions& simulator)
      : options_(options), simulator_(simulator) {}

  int Run(int signalFd);

 private:
  bool CreateAll(int signalFd);
  bool WaitForStart(VirtualCounterTimer& device, int signalFd);
  void HandleEvent(VirtualCounterTimer& device);
  void HandleOutput(VirtualCounterTimer& device, const uhid_output_req& output);
  void SendHeldReplies();
  int NextDueMs() const;
  void Shutdown();

  const Options& options_;
  const ct::SimulatorOptions& simulator_;
  // Declared before devices_, so it is destroyed after them and the instruments it opened never
  // outlive it.
  std::unique_ptr<ct::HidBackend> backend_;
  std::vector<std::unique_ptr<VirtualCounterTimer>> devices_;
  bool stopping_ = false;
};

int VirtualBench::Run(int signalFd) {
  if (!CreateAll(signalFd)) {
    Shutdown();
    return stopping_ ? 0 : 1;  // a stop while the devices were made is no failure
  }
  while (!stopping_) {
    // Built anew on each pass because a device can disappear between passes. owners runs parallel
    // to fds; index 0 belongs to the signal descriptor and has no owner, which is why the event
    // loop below starts at 1.
    std::vector<pollfd> fds{{signalFd, POLLIN, 0}};
    std::vector<VirtualCounterTimer*> owners{nullptr};
    for (auto& device : devices_) {
      // A removed device stays in devices_ and is merely left out here. Even with all of them gone
      // the loop goes on waiting for the stop signal.
      if (!device->uhid.Exists()) continue;
      fds.push_back({device->uhid.fd(), POLLIN, 0});
      owners.push_back(device.get());
    }
    int ready = ::poll(fds.data(), fds.size(), NextDueMs());
    if (ready < 0 && errno != EINTR) {
      std::perror("ct_virtual: poll");
      break;
    }
    // Held replies go first, also after a timeout or an interrupted poll, so one that is due
    // leaves before the answers to commands handled in this pass. The revents are not looked at
    // unless poll reported something ready.
    SendHeldReplies();
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN) break;
    for (size_t i = 1; i < fds.size(); ++i) {
      // Tested before the error flags, so an event that is still readable is handled before the
      // device is given up.
      if (fds[i].revents & POLLIN) {
        HandleEvent(*owners[i]);
      } else if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        std::fprintf(stderr, "ct_virtual: slot %d: uhid closed\n", owners[i]->slot);
        owners[i]->uhid.Destroy();
      }
    }
  }
  Shutdown();
  return 0;
}

bool VirtualBench::CreateAll(int signalFd) {
  backend_ = ct::MakeSimulatedBackend(simulator_);
  std::vector<ct::HidDeviceInfo> found = backend_->Enumerate();
  for (size_t slot = 0; slot < found.size(); ++slot) {
    auto device = std::make_unique<VirtualCounterTimer>();
    // Slot numbers follow the order of Enumerate, and --late-reply refers to them.
    device->slot = static_cast<int>(slot);
    std::string error;
    device->instrument = backend_->Open(found[slot].path, error);
    if (!device->instrument) {
      std::fprintf(stderr, "ct_virtual: cannot open simulated instrument %zu: %s\n", slot, error.c_str());
      return false;
    }
    ct::UhidIdentity identity;
    identity.name = options_.name;
    identity.vendor = kVendorId;
    identity.product = kProductId;
    identity.descriptor = kReportDescriptor;
    if (!device->uhid.Create(identity, error)) {
      std::fprintf(stderr, "ct_virtual: %s\n", error.c_str());
      return false;
    }
    // Stored before the wait, so that Shutdown also removes a device that never started.
    devices_.push_back(std::move(device));
    // One at a time, so the kernel numbers the devices, and hidapi finds
    // them, in slot order.
    if (!WaitForStart(*devices_.back(), signalFd)) return false;
    // Printed only after the kernel has started the device, so a script may take this line as the
    // sign that a driver has it.
    Say("created %zu %s\n", slot, options_.name.c_str());
  }
  return true;
}

bool VirtualBench::WaitForStart(VirtualCounterTimer& device, int signalFd) {
  const int64_t deadline = NowMs() + kStartTimeoutMs;
  for (;;) {
    // Recomputed on every round, so unrelated events or interruptions cannot stretch the wait
    // beyond the deadline.
    int64_t left = deadline - NowMs();
    if (left <= 0) {
      std::fprintf(stderr,
                   "ct_virtual: slot %d: no HID driver took the device (is hid-generic loaded?)\n",
                   device.slot);
      return false;
    }
    // Initialised inside the loop: after an interrupted poll the revents are still zero and the
    // round simply repeats.
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {device.uhid.fd(), POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    if (fds[0].revents & POLLIN) {
      // Tells Run that this false is a requested stop, giving exit status 0 instead of 1.
      stopping_ = true;
      return false;
    }
    if (!(fds[1].revents & POLLIN)) continue;
    uhid_event event;
    if (!device.uhid.ReadEvent(event)) return false;
    if (event.type == UHID_START) return true;
  }
}

// Handles one event per call. If more are queued, the descriptor stays readable and the next poll
// returns at once.
void VirtualBench::HandleEvent(VirtualCounterTimer& device) {
  uhid_event event;
  if (!device.uhid.ReadEvent(event)) return;
  switch (event.type) {
    case UHID_OPEN:
      if (options_.trace) Say("open %d\n", device.slot);
      break;
    case UHID_CLOSE:
      if (options_.trace) Say("close %d\n", device.slot);
      break;
    case UHID_OUTPUT:
      HandleOutput(device, event.u.output);
      break;
    // The kernel keeps the requester waiting for an answer to these, so they are refused rather
    // than ignored.
    case UHID_GET_REPORT:
    case UHID_SET_REPORT:
      device.uhid.RefuseRequest(event);
      break;
    default:
      break;
  }
}

// Carries one command through the instrument and sends its reply as an input report, at once or
// later through SendHeldReplies.
void VirtualBench::HandleOutput(VirtualCounterTimer& device, const uhid_output_req& output) {
  const size_t size = output.size;
  if (options_.trace) {
    Say("output %d size=%zu first=%02x\n", device.slot, size, size > 0 ? output.data[0] : 0);
  }
  // hidraw hands over what the program wrote: the report id 0 and the 16
  // bytes, or only the 16 bytes if a kernel strips the id on the way.
  ct::CommandReport command{};
  // Only the 16 payload bytes are copied, to position 1 onwards; byte 0 keeps the zero from the
  // initialisation, so the instrument sees the same 17-byte layout in both cases.
  if (size == ct::kCommandReportSize) {
    std::memcpy(command.data() + 1, output.data + 1, kOutputReportSize);
  } else if (size == kOutputReportSize) {
    std::memcpy(command.data() + 1, output.data, kOutputReportSize);
  } else {
    std::fprintf(stderr, "ct_virtual: slot %d: ignored an output report of %zu bytes\n",
                 device.slot, size);
    return;
  }
  // Counted after the size check, so an ignored report does not shift the numbers used by
  // --late-reply. The first accepted command is exchange 0.
  const uint64_t exchange = device.exchanges++;
  if (!device.instrument->Write(command.data(), command.size())) {
    // The instrument is unplugged: take its device away for real.
    device.uhid.Destroy();
    Say("unplugged %d\n", device.slot);
    return;
  }
  std::array<uint8_t, kInputReportSize> reply{};
  // The limit lies a second above the configured latency, so the simulated delay alone is not
  // taken for a missing reply. Other slots are not served while this call waits.
  const int read = device.instrument->Read(reply.data(), reply.size(), simulator_.latencyMs + 1000);
  if (read <= 0) {
    std::fprintf(stderr, "ct_virtual: slot %d: the simulated instrument gave no reply\n", device.slot);
    return;
  }
  const LateReply& late = options_.late;
  // Later exchanges are still answered immediately, so their replies can overtake the held one.
  if (late.slot == device.slot && late.exchange == exchange) {
    device.holding = true;
    device.held = reply;
    // With MS 250 at time 10000 the reply is due at 10250.
    device.heldDueMs = late.delayMs < 0 ? -1 : NowMs() + late.delayMs;
    if (options_.trace) Say("held %d %llu\n", device.slot, static_cast<unsigned long long>(exchange));
    return;
  }
  device.uhid.SendInput(reply.data(), reply.size());
  if (options_.trace) Say("input %d size=%zu\n", device.slot, reply.size());
}

void VirtualBench::SendHeldReplies() {
  const int64_t now = NowMs();
  for (auto& device : devices_) {
    if (!device->holding || device->heldDueMs < 0 || device->heldDueMs > now) continue;
    // Cleared before the existence check, so a reply whose device has been removed is dropped
    // instead of coming due on every pass.
    device->holding = false;
    if (!device->uhid.Exists()) continue;
    device->uhid.SendInput(device->held.data(), device->held.size());
    if (options_.trace) Say("late %d size=%zu\n", device->slot, device->held.size());
  }
}

// Gives poll its timeout: the shortest wait among the held replies, or -1, which makes poll wait
// without limit, when none has a due time.
int VirtualBench::NextDueMs() const {
  int64_t next = -1;
  const int64_t now = NowMs();
  for (auto& device : devices_) {
    if (!device->holding || device->heldDueMs < 0) continue;
    // A due time of 10250 at 10100 gives 150. An overdue reply gives 0, since poll would take a
    // negative number as an endless wait.
    int64_t wait = std::max<int64_t>(0, device->heldDueMs - now);
    if (next < 0 || wait < next) next = wait;
  }
  return static_cast<int>(next);
}

// Also runs after a partly failed CreateAll and for devices unplugged earlier, so Destroy can be
// called twice on one device. The instruments are released before the backend is told so.
void VirtualBench::Shutdown() {
  for (auto& device : devices_) {
    device->uhid.Destroy();
    device->instrument.reset();
  }
  // Writes the simulator's "<slot> lost <n>" lines, as a program's release does.
  if (backend_) backend_->OnDevicesReleased();
}

// A wrong argument: the one line that says what, and where to read more.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "ct_virtual: %s (ct_virtual --help describes the options)\n", message.c_str());
  // Status 2 marks a wrong command line; failures while starting up give 1.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Kept apart until all arguments are read, so the order of the two name options does not matter:
  // --name-suffix B --name A still gives "AB".
  std::string suffix;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value matches none of the value branches and falls through to the
    // error branches at the end.
    const bool hasValue = i + 1 < argc;
    if (arg == "--name-suffix" && hasValue) {
      suffix = argv[++i];
    } else if (arg == "--name" && hasValue) {
      options.name = argv[++i];
    } else if (arg == "--late-reply" && hasValue) {
      if (!ParseLateReply(argv[++i], options.late)) return UsageError("bad --late-reply value: " + std::string(argv[i]));
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(Usage().c_str(), stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("ct_virtual %s\n", CT_VERSION);
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && options.simulate.empty()) {
      // Only the first argument without a dash is taken; a second one ends as unexpected.
      options.simulate = arg;
    } else if (!arg.empty() && arg[0] == '-') {
      // A last "--name" reports that it needs a value, whereas "--foo" is reported as unknown in
      // any position.
      return UsageError(hasValue || (arg != "--name-suffix" && arg != "--name" && arg != "--late-reply")
                            ? "unknown option '" + arg + "'"
                            : arg + " needs a value");
    } else {
      return UsageError("unexpected argument '" + arg + "'");
    }
  }
  if (options.simulate.empty()) {
    // No arguments at all: the usage, as a reminder.
    std::fputs(kUsageLine, stderr);
    std::fputs("(ct_virtual --help describes the options)\n", stderr);
    return 2;
  }
  options.name += suffix;

  ct::SimulatorOptions simulator;
  std::string error;
  if (!ct::ParseSimulatorOptions(options.simulate, simulator, error)) return UsageError(error);
  if (simulator.count < 1) return UsageError("nothing to present: N must be 1 to 3");

  // Signals arrive through a descriptor in the poll loop, so a stop never
  // falls between a check and a wait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must come before the bench starts: unblocked, either signal would end the process by default
  // and Shutdown would not run. Blocked, it stays pending and makes signalFd readable.
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signalFd < 0) {
    std::perror("ct_virtual: signalfd");
    return 1;
  }
  VirtualBench bench(options, simulator);
  const int status = bench.Run(signalFd);
  ::close(signalFd);
  return status;
}
