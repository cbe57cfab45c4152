#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "DeviceLink.h"

namespace ct {
namespace {

// What the fake devices share with the test: opens, writes and replies.
struct FakeBus {
  std::vector<HidDeviceInfo> infos;
  std::map<std::string, std::string> openErrors;  // path -> reason
  std::vector<std::string> opened;
  int openHandles = 0;
  int releases = 0;
  std::map<std::string, std::vector<CommandReport>> written;
  std::map<std::string, bool> writeFails;
  std::map<std::string, bool> replyLate;  // the reply comes only after the exchange gave up
};

class FakeDevice : public HidDevice {
 public:
  FakeDevice(FakeBus& bus, std::string path) : bus_(bus), path_(std::move(path)) { ++bus_.openHandles; }
  ~FakeDevice() override { --bus_.openHandles; }

  bool Write(const uint8_t* report, size_t length) override {
    if (length != kCommandReportSize || bus_.writeFails[path_]) return false;
    CommandReport command;
    std::copy(report, report + length, command.begin());
    bus_.written[path_].push_back(command);
    std::vector<uint8_t> reply(kReplyReportSize - 1, 0);
    reply[0] = command[kLetterOffset];  // the echo, without the report id
    reply[1] = 6;                       // length 6: one tick value
    reply[3] = command[kLetterOffset];
    if (bus_.replyLate[path_]) {
      late_.push_back(reply);
    } else {
      inbox_.push_back(reply);
    }
    return true;
  }

  int Read(uint8_t* data, size_t length, int timeoutMs) override {
    if (inbox_.empty()) {
      if (timeoutMs > 0) {
        // The limit passes, then the late reply turns up.
        inbox_.insert(inbox_.end(), late_.begin(), late_.end());
        late_.clear();
      }
      return 0;
    }
    const size_t n = std::min(length, inbox_.front().size());
    std::copy(inbox_.front().begin(), inbox_.front().begin() + n, data);
    inbox_.pop_front();
    return static_cast<int>(n);
  }

 private:
  FakeBus& bus_;
  std::string path_;
  std::deque<std::vector<uint8_t>> inbox_, late_;
};

class FakeBackend : public HidBackend {
 public:
  explicit FakeBackend(FakeBus& bus) : bus_(bus) {}
  std::vector<HidDeviceInfo> Enumerate() override { return bus_.infos; }
  std::unique_ptr<HidDevice> Open(const std::string& path, std::string& error) override {
    bus_.opened.push_back(path);
    auto failure = bus_.openErrors.find(path);
    if (failure != bus_.openErrors.end()) {
      error = failure->second;
      return nullptr;
    }
    return std::make_unique<FakeDevice>(bus_, path);
  }
  void OnDevicesReleased() override { ++bus_.releases; }

 private:
  FakeBus& bus_;
};

// One letter per instrument: 'H' echoed, '-' not; 'x' marks an unknown unit.
std::string Outcomes(const SettingsOutcomes& outcomes) {
  std::string text;
  for (int d = 0; d < outcomes.count; ++d) {
    text += outcomes.of[d].echoed ? 'H' : '-';
    if (!outcomes.of[d].unitKnown) text += 'x';
  }
  return text;
}

HidDeviceInfo Info(const std::string& path, const std::u16string& product, bool known = true) {
  return HidDeviceInfo{path, product, known};
}

const std::u16string kCounterTimer = u"VORN: QTX Counter Timer";

DeviceSettings Sample() {
  DeviceSettings s;
  s.commandLetter = 'S';
  s.highVoltage = 500;
  s.discriminatorLevel = 1740;
  s.channelCount = 100;
  s.channelWidth = 1;
  s.unitLetter = 's';
  s.triggerMode = '0';
  s.reserved1 = '0';
  s.reserved2 = '0';
  return s;
}

class DeviceLinkTest : public ::testing::Test {
 protected:
  DeviceLink& Link() {
    if (!link) link = std::make_unique<DeviceLink>(std::make_unique<FakeBackend>(bus));
    return *link;
  }
  FakeBus bus;
  std::unique_ptr<DeviceLink> link;
};

TEST_F(DeviceLinkTest, DiscoveryMatchesTheFirst23CharactersAndKeepsTwo) {
  bus.infos = {
      Info("/dev/a", u"Keyboard"),
      Info("/dev/b", u"VORN: QTX Counter Time"),       // one character short
      Info("/dev/c", kCounterTimer, false),             // product could not be read
      Info("/dev/d", u"VORN: QTX Counter Timer Two"),   // starts with the 23 characters
      Info("/dev/e", kCounterTimer),                    // cannot be opened
      Info("/dev/d", kCounterTimer),                    // same path again
      Info("/dev/f", u"vorn: qtx counter timer"),
      Info("/dev/g", kCounterTimer),
      Info("/dev/h", kCounterTimer),                    // a third: never opened
  };
  bus.openErrors["/dev/e"] = "Permission denied";
  DeviceLink& l = Link();
  EXPECT_EQ(l.FindDevices(), 2);
  EXPECT_EQ(l.deviceCount(), 2);
  EXPECT_EQ(bus.opened, (std::vector<std::string>{"/dev/d", "/dev/e", "/dev/g"}));
  EXPECT_EQ(bus.openHandles, 2);
  EXPECT_EQ(l.lastOpenErrors, std::vector<std::string>{"/dev/e: Permission denied"});
  EXPECT_TRUE(l.table.infoSetHeld);

  l.BuildCommand(1, 'H');
  l.ExchangeReport(1);
  EXPECT_EQ(bus.written["/dev/g"].size(), 1u);  // slot 1 is the second kept device

  // A repeated discovery closes the earlier handles first.
  bus.infos = {Info("/dev/g", kCounterTimer)};
  EXPECT_EQ(l.FindDevices(), 1);
  EXPECT_EQ(bus.openHandles, 1);
  EXPECT_TRUE(l.lastOpenErrors.empty());
  EXPECT_EQ(l.table.handles[1], nullptr);

  bus.infos = {Info("/dev/a", u"Keyboard")};
  EXPECT_EQ(l.FindDevices(), 0);
  EXPECT_EQ(bus.openHandles, 0);
  EXPECT_FALSE(l.table.infoSetHeld);
  EXPECT_TRUE(l.table.infoSet.empty());
}

TEST_F(DeviceLinkTest, FailedWriteAfterAGoodExchangeLeavesNoEcho) {
  bus.infos = {Info("/dev/a", kCounterTimer)};
  DeviceLink& l = Link();
  l.FindDevices();
  l.settings[0] = Sample();
  const std::string first = Outcomes(l.SendSettings());
  EXPECT_TRUE(l.EchoIs(0, 'H'));
  bus.writeFails["/dev/a"] = true;
  const std::string second = Outcomes(l.SendSettings());
  EXPECT_FALSE(l.EchoIs(0, 'H'));
  EXPECT_EQ(l.table.replyBuffers[0][1], 0);
  EXPECT_EQ(first + second, "H-");
}

TEST_F(DeviceLinkTest, LateReplyIsNotTakenForTheNextCommand) {
  bus.infos = {Info("/dev/a", kCounterTimer)};
  DeviceLink& l = Link();
  l.FindDevices();
  bus.replyLate["/dev/a"] = true;
  l.BuildCommand(0, 'H');
  l.ExchangeReport(0);
  EXPECT_FALSE(l.EchoIs(0, 'H'));  // the limit passed

  bus.replyLate["/dev/a"] = false;
  l.BuildCommand(0, 'G');
  l.ExchangeReport(0);
  EXPECT_TRUE(l.EchoIs(0, 'G'));   // not the late H
  uint16_t values[kMaxTicksPerReply];
  ASSERT_EQ(l.DecodeReplyTicks(0, values), 1u);
  EXPECT_EQ(values[0], 'G');  // the fake puts the echo into the tick value too
  EXPECT_EQ(l.table.replyBuffers[0][0], 0);
}

TEST_F(DeviceLinkTest, SettingsGoToEachDeviceInOrder) {
  bus.infos = {Info("/dev/a", kCounterTimer), Info("/dev/b", kCounterTimer)};
  DeviceLink& l = Link();
  l.FindDevices();
  l.settings[0] = Sample();
  l.settings[1] = Sample();
  l.settings[1].unitLetter = 'x';  // none of the four
  l.channelTicks[1] = 1234;
  bus.writeFails["/dev/a"] = true;

  EXPECT_EQ(Outcomes(l.SendSettings()), "-Hx");
  EXPECT_EQ(l.channelTicks[0], 5000u);
  EXPECT_EQ(l.channelTicks[1], 1234u);  // kept
  ASSERT_EQ(bus.written["/dev/b"].size(), 1u);  // sent anyway
  EXPECT_EQ(bus.written["/dev/b"][0][kBlockUnitLetter], 'x');

  l.SendExitSettings();
  const CommandReport& exitReport = bus.written["/dev/b"].back();
  EXPECT_EQ(exitReport[kLetterOffset], 'H');
  EXPECT_EQ(exitReport[kBlockHighVoltage], 0);
  EXPECT_EQ(exitReport[kBlockHighVoltage + 1], 0);
  EXPECT_EQ(exitReport[kBlockDiscriminatorLevel], 1740 & 0xFF);
  EXPECT_EQ(l.settings[1].highVoltage, 500);  // the record keeps the user's value
}

TEST_F(DeviceLinkTest, SlotWithoutDeviceHasNoEchoLeftFromAnEarlierDiscovery) {
  bus.infos = {Info("/dev/a", kCounterTimer), Info("/dev/b", kCounterTimer)};
  DeviceLink& l = Link();
  l.FindDevices();
  for (int d = 0; d < 2; ++d) {
    l.BuildCommand(d, 'R');
    l.ExchangeReport(d);
  }
  EXPECT_TRUE(l.EchoIs(1, 'R'));
  bus.infos.pop_back();
  EXPECT_EQ(l.FindDevices(), 1);
  EXPECT_FALSE(l.EchoIs(1, 'R'));
  EXPECT_TRUE(l.EchoIs(0, 'R'));
}

TEST_F(DeviceLinkTest, NoDeviceSendsNothingAndLeavesTheStatus) {
  DeviceLink& l = Link();
  EXPECT_EQ(l.FindDevices(), 0);
  EXPECT_EQ(l.SendSettings().count, 0);
  EXPECT_EQ(l.SendExitSettings().count, 0);
  l.BuildCommand(0, 'G');
  l.ExchangeReport(0);
  EXPECT_FALSE(l.EchoIs(0, 'G'));
}

TEST_F(DeviceLinkTest, ReleaseClosesEverythingOnce) {
  bus.infos = {Info("/dev/a", kCounterTimer)};
  DeviceLink& l = Link();
  l.FindDevices();
  l.ReleaseDevices();
  l.ReleaseDevices();
  EXPECT_EQ(bus.releases, 1);
  EXPECT_EQ(bus.openHandles, 0);
  EXPECT_EQ(l.deviceCount(), 0);
  EXPECT_FALSE(l.table.infoSetHeld);
  link.reset();
  EXPECT_EQ(bus.releases, 1);  // already released: the destructor does not tell again

  Link().FindDevices();
  EXPECT_EQ(bus.openHandles, 1);
  link.reset();                // not released: the destructor does it
  EXPECT_EQ(bus.releases, 2);
  EXPECT_EQ(bus.openHandles, 0);
}

}  // namespace
}  // namespace ct
