/*
 * Drives DeviceLink against a scripted bus instead of real hardware, covering discovery, command
 * exchange, settings and release. Tests list devices in bus->infos, let the link find them, and
 * compare its tables and echoes with what the bus recorded. Slots follow the order in which
 * devices were kept, and FindDevices has to run before an exchange can reach one. Unplugging a
 * path or delaying its reply on the bus simulates failures.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "DeviceLink.h"
#include "ScriptedInstrument.h"

namespace ct {
namespace {

using test::Info;
using test::ScriptedBackend;
using test::ScriptedBus;

// One letter per instrument: 'H' echoed, '-' not; 'x' marks an unknown unit.
std::string Outcomes(const SettingsOutcomes& outcomes) {
  // The letters run together without separators: "-Hx" means slot 0 gave no echo, while slot 1
  // echoed with an unknown unit.
  std::string text;
  for (int d = 0; d < outcomes.count; ++d) {
    text += outcomes.of[d].echoed ? 'H' : '-';
    if (!outcomes.of[d].unitKnown) text += 'x';
  }
  return text;
}

const std::u16string kCounterTimer = u"VORN: QTX Counter Timer";

DeviceSettings Sample() { return test::MakeRecord(); }

class DeviceLinkTest : public ::testing::Test {
 protected:
  // Built on first use, so a test can script the bus beforehand, and built anew after
  // link.reset().
  DeviceLink& Link() {
    if (!link) link = std::make_unique<DeviceLink>(std::make_unique<ScriptedBackend>(bus));
    return *link;
  }
  // The fixture holds its own reference, so the bus counters can still be read once the link is
  // destroyed.
  std::shared_ptr<ScriptedBus> bus = std::make_shared<ScriptedBus>();
  std::unique_ptr<DeviceLink> link;
};

TEST_F(DeviceLinkTest, DiscoveryMatchesTheFirst23CharactersAndKeepsTwo) {
  bus->infos = {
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
  bus->openErrors["/dev/e"] = "Permission denied";
  DeviceLink& l = Link();
  EXPECT_EQ(l.FindDevices(), 2);
  EXPECT_EQ(l.deviceCount(), 2);
  // /dev/d appears once although listed twice, the failed /dev/e takes no slot, and /dev/h is not
  // tried because two devices are already held.
  EXPECT_EQ(bus->opened, (std::vector<std::string>{"/dev/d", "/dev/e", "/dev/g"}));
  EXPECT_EQ(bus->openHandles, 2);
  EXPECT_EQ(l.lastOpenErrors, std::vector<std::string>{"/dev/e: Permission denied"});
  EXPECT_TRUE(l.table.infoSetHeld);

  l.BuildCommand(1, 'H');
  l.ExchangeReport(1);
  EXPECT_EQ(bus->At("/dev/g").written.size(), 1u);  // slot 1 is the second kept device

  // A repeated discovery closes the earlier handles first.
  bus->infos = {Info("/dev/g", kCounterTimer)};
  EXPECT_EQ(l.FindDevices(), 1);
  EXPECT_EQ(bus->openHandles, 1);
  EXPECT_TRUE(l.lastOpenErrors.empty());
  // Slot 1 was filled by the first discovery; its handle must not linger when only one device is
  // found.
  EXPECT_EQ(l.table.handles[1], nullptr);

  bus->infos = {Info("/dev/a", u"Keyboard")};
  EXPECT_EQ(l.FindDevices(), 0);
  EXPECT_EQ(bus->openHandles, 0);
  EXPECT_FALSE(l.table.infoSetHeld);
  EXPECT_TRUE(l.table.infoSet.empty());
}

TEST_F(DeviceLinkTest, FailedWriteAfterAGoodExchangeLeavesNoEcho) {
  bus->infos = {Info("/dev/a", kCounterTimer)};
  DeviceLink& l = Link();
  l.FindDevices();
  l.settings[0] = Sample();
  const std::string first = Outcomes(l.SendSettings());
  EXPECT_TRUE(l.EchoIs(0, 'H'));
  // The first exchange left an H in the reply buffer; if a failed write kept it, the second send
  // would look echoed.
  bus->At("/dev/a").plugged = false;
  const std::string second = Outcomes(l.SendSettings());
  EXPECT_FALSE(l.EchoIs(0, 'H'));
  EXPECT_EQ(l.table.replyBuffers[0][1], 0);
  EXPECT_EQ(first + second, "H-");
}

TEST_F(DeviceLinkTest, LateReplyIsNotTakenForTheNextCommand) {
  bus->infos = {Info("/dev/a", kCounterTimer)};
  DeviceLink& l = Link();
  l.FindDevices();
  bus->At("/dev/a").replyLate = true;
  l.BuildCommand(0, 'H');
  l.ExchangeReport(0);
  EXPECT_FALSE(l.EchoIs(0, 'H'));  // the limit passed

  bus->At("/dev/a").replyLate = false;
  // The answer to G carries one value, the letter itself, so a leftover H reply would show in the
  // decoded number as well as in the echo.
  bus->At("/dev/a").replies = {{'G'}};
  l.BuildCommand(0, 'G');
  l.ExchangeReport(0);
  EXPECT_TRUE(l.EchoIs(0, 'G'));   // not the late H
  uint16_t values[kMaxTicksPerReply];
  ASSERT_EQ(l.DecodeReplyTicks(0, values), 1u);
  EXPECT_EQ(values[0], 'G');  // the G's own reply
  EXPECT_EQ(l.table.replyBuffers[0][0], 0);
}

TEST_F(DeviceLinkTest, SettingsGoToEachDeviceInOrder) {
  bus->infos = {Info("/dev/a", kCounterTimer), Info("/dev/b", kCounterTimer)};
  DeviceLink& l = Link();
  l.FindDevices();
  l.settings[0] = Sample();
  l.settings[1] = Sample();
  l.settings[1].unitLetter = 'x';  // none of the four
  l.channelTicks[1] = 1234;
  // Slot 0 fails first, which shows that one dead device does not stop the sending to the next.
  bus->At("/dev/a").plugged = false;

  EXPECT_EQ(Outcomes(l.SendSettings()), "-Hx");
  EXPECT_EQ(l.channelTicks[0], 5000u);
  EXPECT_EQ(l.channelTicks[1], 1234u);  // kept
  ASSERT_EQ(bus->At("/dev/b").written.size(), 1u);  // sent anyway
  EXPECT_EQ(bus->At("/dev/b").written[0][kBlockUnitLetter], 'x');

  l.SendExitSettings();
  const CommandReport& exitReport = bus->At("/dev/b").written.back();
  EXPECT_EQ(exitReport[kLetterOffset], 'H');
  // Both voltage bytes go out as zero, while the discriminator level is sent unchanged: the low
  // byte of 1740 is 0xCC.
  EXPECT_EQ(exitReport[kBlockHighVoltage], 0);
  EXPECT_EQ(exitReport[kBlockHighVoltage + 1], 0);
  EXPECT_EQ(exitReport[kBlockDiscriminatorLevel], 1740 & 0xFF);
  EXPECT_EQ(l.settings[1].highVoltage, 500);  // the record keeps the user's value
}

TEST_F(DeviceLinkTest, SlotWithoutDeviceHasNoEchoLeftFromAnEarlierDiscovery) {
  bus->infos = {Info("/dev/a", kCounterTimer), Info("/dev/b", kCounterTimer)};
  DeviceLink& l = Link();
  l.FindDevices();
  for (int d = 0; d < 2; ++d) {
    l.BuildCommand(d, 'R');
    l.ExchangeReport(d);
  }
  EXPECT_TRUE(l.EchoIs(1, 'R'));
  bus->infos.pop_back();
  EXPECT_EQ(l.FindDevices(), 1);
  EXPECT_FALSE(l.EchoIs(1, 'R'));
  // Discovery does not clear slot 0, which has a device again: its earlier echo is still there
  // without a new exchange.
  EXPECT_TRUE(l.EchoIs(0, 'R'));
}

TEST_F(DeviceLinkTest, NoDeviceSendsNothingAndLeavesTheStatus) {
  DeviceLink& l = Link();
  EXPECT_EQ(l.FindDevices(), 0);
  EXPECT_EQ(l.SendSettings().count, 0);
  EXPECT_EQ(l.SendExitSettings().count, 0);
  // Building and exchanging on an empty slot is allowed; it just leaves no echo.
  l.BuildCommand(0, 'G');
  l.ExchangeReport(0);
  EXPECT_FALSE(l.EchoIs(0, 'G'));
}

TEST_F(DeviceLinkTest, ReleaseClosesEverythingOnce) {
  bus->infos = {Info("/dev/a", kCounterTimer)};
  DeviceLink& l = Link();
  l.FindDevices();
  l.ReleaseDevices();
  l.ReleaseDevices();
  // The second release finds nothing held and is not reported to the bus.
  EXPECT_EQ(bus->releases, 1);
  EXPECT_EQ(bus->openHandles, 0);
  EXPECT_EQ(l.deviceCount(), 0);
  EXPECT_FALSE(l.table.infoSetHeld);
  link.reset();
  EXPECT_EQ(bus->releases, 1);  // already released: the destructor does not tell again

  Link().FindDevices();
  EXPECT_EQ(bus->openHandles, 1);
  link.reset();                // not released: the destructor does it
  EXPECT_EQ(bus->releases, 2);
  EXPECT_EQ(bus->openHandles, 0);
}

}  // namespace
}  // namespace ct
