// A confirmed high voltage ("Use recommended voltage", `ct_probe plateau
// --apply`) on scripted counter-timers: the file replaced with only its
// voltage digits changed and its own command letter kept, then one H with the
// voltage; a file that cannot be written gets no H.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CommandReports.h"
#include "DataFolder.h"
#include "DeviceLink.h"
#include "HighVoltageSetting.h"
#include "ScriptedInstrument.h"
#include "TestSupport.h"

namespace ct {
namespace {

using test::ScriptedBackend;
using test::ScriptedInstrument;

class HighVoltageSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample = test::ReadWholeFile(std::string(CT_SAMPLE_DATA_DIR) + "/Settings_1.txt");
    for (int d = 0; d < 2; ++d) instruments.push_back(std::make_shared<ScriptedInstrument>());
    link = std::make_unique<DeviceLink>(std::make_unique<ScriptedBackend>(instruments));
    ASSERT_EQ(link->FindDevices(), 2);
  }

  // The sample file with `voltage` in its four digits and `letter` as its command.
  std::string Sample(const std::string& voltage, char letter) const {
    std::string text = sample;
    text.replace(text.find("0500 "), 4, voltage);
    text[text.find("S     ; command")] = letter;
    return text;
  }

  std::string sample;
  std::vector<std::shared_ptr<ScriptedInstrument>> instruments;
  std::unique_ptr<DeviceLink> link;
};

TEST_F(HighVoltageSettingTest, TheFileTakesTheVoltageThenOneHCarriesIt) {
  struct Case {
    const char* name;
    bool echoes;
    bool send;
  } const cases[] = {{"answered", true, true}, {"no echo", false, true}, {"no H asked for", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& instrument : instruments) *instrument = ScriptedInstrument{};
    instruments[1]->echoes = c.echoes;
    // The user's R stands in the file; the record in memory still says S.
    test::WriteWholeFile(SettingsFilePath(1), Sample("0650", 'R'));
    SettingsFiles files;
    link->settings[1] = files.ReadSettings(SettingsFilePath(1));
    link->settings[1].commandLetter = 'S';

    const HighVoltageSet set = SetHighVoltage(*link, files, 1, 583, c.send);
    EXPECT_TRUE(set.saved);
    EXPECT_EQ(set.sent, c.echoes && c.send);
    EXPECT_EQ(test::ReadWholeFile(SettingsFilePath(1)), Sample("0583", 'R'));
    EXPECT_EQ(link->settings[1].highVoltage, 583);
    EXPECT_EQ(link->settings[1].commandLetter, 'R');
    EXPECT_EQ(instruments[0]->sent, "");
    ASSERT_EQ(instruments[1]->sent, c.send ? "H" : "");
    if (c.send) {
      const DeviceSettings sent = ParseSettingsBlock(instruments[1]->written[0]);
      EXPECT_EQ(sent.highVoltage, 583);
      EXPECT_EQ(sent.discriminatorLevel, 1740);
    }
  }
}

TEST_F(HighVoltageSettingTest, AFileThatCannotBeWrittenGetsNoH) {
  // No settings file read, none to take the layout from: the save is refused.
  std::filesystem::remove(SettingsFilePath(0));
  SettingsFiles files;
  link->settings[0] = test::MakeRecord('S', 650);
  test::LogCapture log;
  const HighVoltageSet set = SetHighVoltage(*link, files, 0, 583);
  EXPECT_FALSE(set.saved);
  EXPECT_FALSE(set.sent);
  EXPECT_FALSE(log.errors().empty());
  EXPECT_FALSE(std::filesystem::exists(SettingsFilePath(0)));
  // File, record and instrument still agree on the old voltage.
  EXPECT_EQ(link->settings[0].highVoltage, 650);
  EXPECT_EQ(instruments[0]->sent, "");
}

}  // namespace
}  // namespace ct
