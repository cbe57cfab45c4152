/*
 * Plays the instrument's side of the HID exchange in memory. The backend opens a path on the bus
 * and hands out a device; a write records the command and queues one reply, which a later read
 * delivers. Bus and instruments are held by shared pointers, so a test can change the script while
 * a handle is open and look at the record after it is closed.
 */
#include "ScriptedInstrument.h"

#include <algorithm>

namespace ct::test {

namespace {

// One open handle. The reply queues belong to it, so unread replies vanish when it closes, while
// the script and the record stay with the instrument.
class ScriptedDevice : public HidDevice {
 public:
  ScriptedDevice(std::shared_ptr<ScriptedBus> bus, std::shared_ptr<ScriptedInstrument> instrument)
      : bus_(std::move(bus)), instrument_(std::move(instrument)) {
    ++bus_->openHandles;
  }
  ~ScriptedDevice() override { --bus_->openHandles; }

  bool Write(const uint8_t* report, size_t length) override {
    ScriptedInstrument& in = *instrument_;
    // A refused write records nothing and uses up no list of replies.
    if (!in.plugged || length != kCommandReportSize) return false;
    CommandReport command;
    std::copy(report, report + length, command.begin());
    in.written.push_back(command);
    const char letter = static_cast<char>(command[kLetterOffset]);
    in.sent.push_back(letter);
    ReplyReport reply{};
    if (letter == kGetCountsCommand) {
      std::vector<uint16_t> values;
      if (!in.replies.empty()) {
        values = std::move(in.replies.front());
        in.replies.pop_front();
      }
      EncodeTicksReply(reply, values.data(), values.size());
    }
    // Set after the encoding, so the echo is decided here whatever that left in the byte.
    reply[kLetterOffset] = in.echoes ? static_cast<uint8_t>(letter) : 0;
    (in.replyLate ? late_ : inbox_).push_back(reply);
    return true;
  }

  int Read(uint8_t* data, size_t length, int timeoutMs) override {
    if (!instrument_->plugged) return -1;
    // With a late reply, a read with a positive limit returns 0 at once and the next read delivers
    // it. A limit of 0 leaves it in late_.
    if (inbox_.empty()) {
      if (timeoutMs > 0) {
        // The limit passes, then the late reply turns up.
        inbox_.insert(inbox_.end(), late_.begin(), late_.end());
        late_.clear();
      }
      return 0;
    }
    // Without the report id, as the transport delivers it.
    const size_t n = std::min(length, kReplyReportSize - 1);
    // A buffer shorter than the report gets its first bytes; the rest is lost with the pop.
    std::copy(inbox_.front().begin() + 1, inbox_.front().begin() + 1 + n, data);
    inbox_.pop_front();
    return static_cast<int>(n);
  }

 private:
  std::shared_ptr<ScriptedBus> bus_;
  std::shared_ptr<ScriptedInstrument> instrument_;
  std::deque<ReplyReport> inbox_, late_;
};

}  // namespace

HidDeviceInfo Info(const std::string& path, const std::u16string& product, bool known) {
  return HidDeviceInfo{path, product, known};
}

ScriptedInstrument& ScriptedBus::At(const std::string& path) {
  // A new path gets a null pointer from the map, which the next line fills.
  std::shared_ptr<ScriptedInstrument>& instrument = instruments[path];
  if (!instrument) instrument = std::make_shared<ScriptedInstrument>();
  return *instrument;
}

void ScriptedBus::Attach(const std::string& path, std::shared_ptr<ScriptedInstrument> instrument) {
  instruments[path] = std::move(instrument);
  infos.push_back(Info(path, std::u16string(kProductString, kProductString + kProductPrefixLength)));
}

ScriptedBackend::ScriptedBackend(const std::vector<std::shared_ptr<ScriptedInstrument>>& instruments)
    : bus_(std::make_shared<ScriptedBus>()) {
  for (size_t i = 0; i < instruments.size(); ++i) bus_->Attach("scripted" + std::to_string(i), instruments[i]);
}

std::unique_ptr<HidDevice> ScriptedBackend::Open(const std::string& path, std::string& error) {
  // Recorded before the error lookup, so refused opens are listed too.
  bus_->opened.push_back(path);
  const auto failure = bus_->openErrors.find(path);
  if (failure != bus_->openErrors.end()) {
    error = failure->second;
    return nullptr;
  }
  // Makes the instrument if there is none, so the device never gets a null one, even for a path
  // that isn't listed.
  bus_->At(path);
  return std::make_unique<ScriptedDevice>(bus_, bus_->instruments[path]);
}

}  // namespace ct::test
