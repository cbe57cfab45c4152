// ct_vm_check: drives the device link's exchange code against whatever
// backend the environment selects, so the same sequence can run once on the
// simulated backend directly and once through the kernel (hidapi, hidraw,
// uhid, ct_virtual). Its standard output is meant to be compared between the
// two; timings go to standard error.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DeviceLink.h"
#include "SimulatedCounterTimer.h"

namespace {

double ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Notes the sizes that cross the transport seam, to show what the kernel
// path does to report identifiers and lengths.
struct Traffic {
  size_t written = 0;
  int writeId = -1;
  bool writeOk = false;
  int read = 0;  // the last Read's result
};

class RecordingDevice : public ct::HidDevice {
 public:
  RecordingDevice(std::unique_ptr<ct::HidDevice> inner, Traffic& traffic)
      : inner_(std::move(inner)), traffic_(traffic) {}
  bool Write(const uint8_t* report, size_t length) override {
    traffic_.written = length;
    traffic_.writeId = length > 0 ? report[0] : -1;
    traffic_.writeOk = inner_->Write(report, length);
    return traffic_.writeOk;
  }
  int Read(uint8_t* data, size_t length, int timeoutMs) override {
    traffic_.read = inner_->Read(data, length, timeoutMs);
    return traffic_.read;
  }

 private:
  std::unique_ptr<ct::HidDevice> inner_;
  Traffic& traffic_;
};

class RecordingBackend : public ct::HidBackend {
 public:
  RecordingBackend(std::unique_ptr<ct::HidBackend> inner, Traffic& traffic)
      : inner_(std::move(inner)), traffic_(traffic) {}
  std::vector<ct::HidDeviceInfo> Enumerate() override { return inner_->Enumerate(); }
  std::unique_ptr<ct::HidDevice> Open(const std::string& path, std::string& error) override {
    auto device = inner_->Open(path, error);
    if (!device) return nullptr;
    return std::make_unique<RecordingDevice>(std::move(device), traffic_);
  }
  void OnDevicesReleased() override { inner_->OnDevicesReleased(); }

 private:
  std::unique_ptr<ct::HidBackend> inner_;
  Traffic& traffic_;
};

// A fixed record, so both runs send the same payload.
ct::DeviceSettings CheckSettings() {
  ct::DeviceSettings s;
  s.commandLetter = 'S';
  s.highVoltage = 800;
  s.discriminatorLevel = 1740;
  s.channelCount = 100;
  s.channelWidth = 1;
  s.unitLetter = 's';
  s.triggerMode = '0';
  s.reserved1 = '0';
  s.reserved2 = '0';
  return s;
}

struct Link {
  Traffic traffic;
  ct::DeviceLink link;
  Link() : link(std::make_unique<RecordingBackend>(ct::MakeBackendFromEnvironment(), traffic)) {
    link.settings[0] = CheckSettings();
  }
};

struct Outcome {
  char echo = 0;  // 0: none
  std::vector<uint16_t> values;
  double ms = 0;
};

Outcome Exchange(Link& l, char letter) {
  l.traffic = Traffic{};
  l.link.BuildCommand(0, letter);
  const auto start = std::chrono::steady_clock::now();
  l.link.ExchangeReport(0);
  Outcome outcome;
  outcome.ms = ElapsedMs(start);
  if (l.link.EchoIs(0, letter)) outcome.echo = letter;
  uint16_t values[ct::kMaxTicksPerReply];
  if (outcome.echo == ct::kGetCountsCommand) {
    outcome.values.assign(values, values + l.link.DecodeReplyTicks(0, values));
  }
  return outcome;
}

std::string Join(const std::vector<uint16_t>& values) {
  std::string text;
  for (uint16_t v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

bool Find(Link& l) {
  const int count = l.link.FindDevices();
  if (count > 0) return true;
  std::printf("no counter-timer found\n");
  for (const std::string& e : l.link.lastOpenErrors) std::printf("  %s\n", e.c_str());
  return false;
}

// Each letter through ExchangeReport; one line per exchange.
int Sequence(const std::vector<std::string>& letters) {
  Link l;
  if (!Find(l)) return 1;
  for (const std::string& letter : letters) {
    const Outcome o = Exchange(l, letter[0]);
    const auto& reply = l.link.table.replyBuffers[0];
    std::printf("%c echo=%c write=%zu/%02x read=%d reply0=%02x ticks=%zu values=%s\n", letter[0],
                o.echo ? o.echo : '-', l.traffic.written, l.traffic.writeId & 0xFF, l.traffic.read,
                reply[0], o.values.size(), Join(o.values).c_str());
    std::fprintf(stderr, "exchange %c %.1f ms\n", letter[0], o.ms);
  }
  return 0;
}

bool WaitForLine(const std::string& path, const std::string& line, int seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (ElapsedMs(start) < seconds * 1000.0) {
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) {
      if (l == line) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// H, then an R whose reply ct_virtual holds back and sends late (it writes
// "late 0" to TRACE when it has), then G: the G must get its own reply.
int Late(const std::string& tracePath) {
  Link l;
  if (!Find(l)) return 1;
  int failures = 0;
  const auto expect = [&](bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
  };
  expect(Exchange(l, 'H').echo == 'H', "H answered");
  const Outcome r = Exchange(l, 'R');
  std::fprintf(stderr, "unanswered R gave up after %.1f ms\n", r.ms);
  expect(r.echo == 0, "R unanswered: no echo");
  expect(r.ms >= ct::kExchangeTimeoutMs - 5, "R waited for the time limit");
  expect(WaitForLine(tracePath, "late 0 size=960", 60), "late reply sent");
  const Outcome g = Exchange(l, 'G');
  expect(g.echo == 'G', "G after the late reply: echo G, not the late R");
  std::printf("ticks=%zu\n", g.values.size());
  return failures == 0 ? 0 : 1;
}

// H, R, then G until an exchange fails (the instrument was unplugged at its
// exchange K); a further exchange fails at once.
int Unplug(unsigned expectedAt) {
  Link l;
  if (!Find(l)) return 1;
  std::vector<char> letters = {'H', 'R'};
  for (int i = 0; i < 10; ++i) letters.push_back('G');
  for (size_t k = 0; k < letters.size(); ++k) {
    const Outcome o = Exchange(l, letters[k]);
    if (o.echo != 0) continue;
    std::fprintf(stderr, "exchange %zu failed after %.1f ms\n", k, o.ms);
    std::printf("failed_at=%zu\n", k);
    const Outcome again = Exchange(l, 'G');
    std::fprintf(stderr, "next exchange failed after %.1f ms (write %s)\n", again.ms,
                 l.traffic.writeOk ? "went out" : "failed");
    std::printf("next echo=%c write=%s\n", again.echo ? again.echo : '-', l.traffic.writeOk ? "ok" : "failed");
    return k == expectedAt && again.echo == 0 ? 0 : 1;
  }
  std::printf("no exchange failed\n");
  return 1;
}

// The hidraw node itself, without hidapi: what the kernel reports about the
// device and how many bytes go each way.
int Raw(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) {
    std::printf("cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  hidraw_devinfo info{};
  int descriptorSize = 0;
  char name[256] = {};
  ioctl(fd, HIDIOCGRAWINFO, &info);
  ioctl(fd, HIDIOCGRDESCSIZE, &descriptorSize);
  ioctl(fd, HIDIOCGRAWNAME(sizeof name - 1), name);
  std::printf("bus=%u vendor=%04x product=%04x descriptor=%d name=%s\n", info.bustype,
              info.vendor & 0xFFFF, info.product & 0xFFFF, descriptorSize, name);
  uint8_t command[ct::kCommandReportSize] = {0, 'H'};
  const ssize_t written = ::write(fd, command, sizeof command);
  uint8_t reply[4096] = {};
  pollfd pfd{fd, POLLIN, 0};
  ssize_t got = -1;
  if (::poll(&pfd, 1, 5000) > 0) got = ::read(fd, reply, sizeof reply);
  std::printf("wrote=%zd read=%zd first=%02x\n", written, got, reply[0]);
  ::close(fd);
  return written == static_cast<ssize_t>(sizeof command) && got > 0 ? 0 : 1;
}

int Usage() {
  std::fputs(
      "usage: ct_vm_check sequence LETTER...\n"
      "       ct_vm_check late TRACE_FILE\n"
      "       ct_vm_check unplug K\n"
      "       ct_vm_check raw /dev/hidrawN\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "sequence") return Sequence(std::vector<std::string>(argv + 2, argv + argc));
  if (command == "late" && argc == 3) return Late(argv[2]);
  if (command == "unplug" && argc == 3) return Unplug(static_cast<unsigned>(std::stoul(argv[2])));
  if (command == "raw" && argc == 3) return Raw(argv[2]);
  return Usage();
}
