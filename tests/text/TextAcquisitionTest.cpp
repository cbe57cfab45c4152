// ct_text's reading logic driven through the settings files, with a scripted
// instrument where exact tick values matter and the simulator where the
// whole data path does.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandReports.h"
#include "DataFolder.h"
#include "DeviceLink.h"
#include "Log.h"
#include "OutputFile.h"
#include "JournalFormat.h"
#include "ReadingJournal.h"
#include "SettingsFile.h"
#include "SimulatedCounterTimer.h"
#include "TextAcquisition.h"
#include "ScriptedInstrument.h"
#include "TestSupport.h"
#include "DataFolderFiles.h"

namespace fs = std::filesystem;

namespace {

using ct::DeviceSettings;
using ct::test::ReadWholeFile;
using Script = ct::test::ScriptedInstrument;

// Settings file `slot` from the sample with the given record poured in.
void WriteSettings(int slot, const DeviceSettings& record) {
  std::string image = ReadWholeFile(std::string(CT_SAMPLE_DATA_DIR) + "/Settings_1.txt");
  char text[ct::kValueCharacterCount + 1];
  ASSERT_TRUE(ct::FormatSettingsValues(record, text));
  ct::PourSettingsValues(reinterpret_cast<uint8_t*>(&image[0]), image.size(), text);
  const std::string path = ct::SettingsFilePath(slot);
  const std::string tmp = path + ".tmp";
  std::ofstream(tmp, std::ios::binary) << image;
  fs::rename(tmp, path);
}

DeviceSettings Record(char letter, uint16_t width = 4, char unit = 'm', char trigger = '0') {
  // 3 channels reach the instrument only: ct_text never ends a reading by itself.
  return ct::test::MakeRecord(letter, 500, 1740, 3, width, unit, trigger);
}

std::string Lines(const std::vector<uint32_t>& counts) {
  std::string out;
  for (uint32_t c : counts) out += std::to_string(c) + "\r\n";
  return out;
}

class RecordingView : public ct::TextView {
 public:
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void ShowCount(int device, const std::string& text) override {
    boxes[device].push_back(text);
  }
  void StartReadingTimer(int periodMs) override { timerPeriod = periodMs; ++timerStarts; }
  void StopReadingTimer() override { timerPeriod = 0; }
  std::string status() const { return statuses.empty() ? "<none>" : statuses.back(); }
  std::string box(int d) const { return boxes[d].empty() ? "<none>" : boxes[d].back(); }

  std::vector<std::string> statuses;
  std::vector<std::string> boxes[2];
  int timerPeriod = 0;
  int timerStarts = 0;
};

class TextAcquisitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(ct::test::testDataFolder);
    fs::create_directories(ct::OutputFolder());
    WriteSettings(0, Record('S'));
    WriteSettings(1, Record('S'));
    view = RecordingView();
    log.messages.clear();
    width0 = 4;
    unit0 = 'm';
    trigger0 = '0';
  }

  // Attaches `count` scripted instruments.
  void Attach(int count, uint32_t capacity = 1000) {
    std::vector<std::shared_ptr<Script>> scripts;
    for (int i = 0; i < 2; ++i) scripts.push_back(std::make_shared<Script>());
    script = scripts;
    bus = std::make_shared<ct::test::ScriptedBus>();
    for (int i = 0; i < 2; ++i) {
      const std::string path = "scripted" + std::to_string(i);
      if (i < count) {
        bus->Attach(path, scripts[i]);
      } else {
        bus->instruments[path] = scripts[i];
      }
    }
    Make(std::make_unique<ct::test::ScriptedBackend>(bus), capacity);
  }

  // Attaches simulated instruments, e.g. "2,batch=20,rate=4000".
  void Simulate(const std::string& options, uint32_t capacity = 1000) {
    ct::SimulatorOptions parsed;
    std::string error;
    ASSERT_TRUE(ct::ParseSimulatorOptions(options, parsed, error)) << error;
    parsed.logPath = ct::test::testDataFolder + "/sim.log";
    Make(ct::MakeSimulatedBackend(parsed), capacity);
  }

  void Make(std::unique_ptr<ct::HidBackend> backend, uint32_t capacity) {
    link = std::make_unique<ct::DeviceLink>(std::move(backend));
    link->FindDevices();
    acq = std::make_unique<ct::TextAcquisition>(*link, view, capacity);
  }

  // Writes `first` to Settings_1.txt and runs one watch.
  void Watch(const DeviceSettings& first) {
    WriteSettings(0, first);
    acq->OnSettingsPoll();
  }
  // The letter to Settings_1.txt; both files get width0, unit0 and trigger0.
  void Watch(char letter) {
    WriteSettings(1, Record('S', width0, unit0, trigger0));
    Watch(Record(letter, width0, unit0, trigger0));
  }

  // One reading tick, as the timer would run it (only while it runs).
  void Tick() {
    if (view.timerPeriod != 0) acq->OnReadingTick();
  }

  std::string Output(int slot) const { return ReadWholeFile(ct::TextOutputPath(slot)); }
  bool OutputExists(int slot) const { return fs::exists(ct::TextOutputPath(slot)); }

  uint16_t width0 = 4;   // 2 ticks per channel
  char unit0 = 'm';
  char trigger0 = '0';
  RecordingView view;
  ct::test::LogCapture log;
  std::vector<std::shared_ptr<Script>> script;
  std::shared_ptr<ct::test::ScriptedBus> bus;
  std::unique_ptr<ct::DeviceLink> link;
  std::unique_ptr<ct::TextAcquisition> acq;
};

TEST_F(TextAcquisitionTest, LetterIsObeyedOnceWhenItChanges) {
  struct Case {
    const char* letters;   // successive letters of Settings_1.txt, one per watch
    const char* commands;  // what the first instrument receives (G excluded)
  };
  const Case cases[] = {
      {"S", ""},          // the start-up letter: nothing goes out
      {"SRR", "R"},       // R twice: one start
      {"RXR", "RR"},      // another letter between: two starts
      {"RSRS", "RSRS"},
      {"H", "H"},
      {"HHXH", "HH"},
      {"rsh", ""},        // lower case: no command
      {"RS", "RS"},
  };
  for (const Case& c : cases) {
    SetUp();
    Attach(1);
    for (const char* l = c.letters; *l; ++l) Watch(*l);
    std::string sent;
    for (char k : script[0]->sent) {
      if (k != 'G') sent += k;
    }
    EXPECT_EQ(sent, c.commands) << "letters " << c.letters;
  }
}

TEST_F(TextAcquisitionTest, UnreadableFirstFileHoldsTheReadingAndAnRThenRestarts) {
  Attach(1);
  Watch('R');
  script[0]->replies = {{1, 2, 3, 4}};
  Tick();
  EXPECT_EQ(acq->channels(0).currentChannel, 2u);

  fs::remove(ct::SettingsFilePath(0));  // another program is rewriting it
  acq->OnSettingsPoll();
  EXPECT_EQ(acq->watchedLetter(), '\0');
  script[0]->replies = {{5, 6}};
  Tick();  // held: nothing fetched
  EXPECT_EQ(script[0]->sent, "RG");
  EXPECT_EQ(log.messages.size(), 1u) << "one message per unreadable episode";

  Watch('R');  // readable again: a new reading, the old one appended first
  EXPECT_EQ(script[0]->sent, "RGR");
  EXPECT_EQ(acq->channels(0).currentChannel, 0u);
  EXPECT_EQ(Output(0), Lines({3, 7}));
}

TEST_F(TextAcquisitionTest, SecondFileIsReadOnEveryWatch) {
  Attach(2);
  WriteSettings(1, Record('X', 25, 's', '0'));
  Watch(Record('H'));
  EXPECT_EQ(link->settings[1].channelWidth, 25);
  EXPECT_EQ(link->channelTicks[1], 125000u);
  EXPECT_EQ(script[1]->sent, "H");
}

TEST_F(TextAcquisitionTest, PlainReadingFoldsTicksIntoChannels) {
  struct Case {
    uint16_t width;  // tenths of a millisecond
    std::vector<std::vector<uint16_t>> replies;
    std::vector<uint32_t> channels;
    std::string box;
  };
  const Case cases[] = {
      {1, {{5, 6, 7}}, {5, 6, 7}, "7"},               // 0 ticks: every value its own channel
      {3, {{5, 6, 7}}, {5, 6, 7}, "7"},               // 1 tick
      {4, {{5, 6, 7}}, {11}, "11"},                   // 2 ticks; the channel being filled is not written
      {10, {{1, 1, 1}, {1, 1}, {}, {9}}, {5}, "5"},   // a channel spans replies
      {3, {{0xFFFF, 0xFFFE}}, {65535, 65534}, "65534"},  // markers are counts when untriggered
      {4, {{1}}, {}, "<none>"},
  };
  for (const Case& c : cases) {
    SetUp();
    Attach(1);
    width0 = c.width;
    Watch('R');
    script[0]->replies.assign(c.replies.begin(), c.replies.end());
    for (size_t k = 0; k < c.replies.size(); ++k) Tick();
    EXPECT_EQ(view.box(0), c.box) << "width " << c.width;
    Watch('S');
    EXPECT_EQ(Output(0), Lines(c.channels)) << "width " << c.width;
  }
}

TEST_F(TextAcquisitionTest, ReplyCompletingManyChannelsWritesTheBoxOnceWithTheLast) {
  Attach(1);
  width0 = 1;
  Watch('R');
  script[0]->replies = {{3, 4, 5}};
  Tick();
  EXPECT_EQ(view.boxes[0], std::vector<std::string>{"5"});
}

TEST_F(TextAcquisitionTest, SuccessfulFetchLeavesTheStatusAlone) {
  Attach(2);
  Watch('R');
  script[1]->plugged = false;
  Tick();
  EXPECT_EQ(view.status(), "Device not connected");
  script[1]->plugged = true;
  script[0]->replies = {{1, 1}};
  script[1]->replies = {{2, 2}};
  Tick();
  EXPECT_EQ(view.status(), "Device not connected");
  EXPECT_EQ(view.box(0), "2");
  EXPECT_EQ(view.box(1), "4");
}

TEST_F(TextAcquisitionTest, CountsWrapAndShowAsUnsigned) {
  Attach(1, 10);
  width0 = 1;  // 0 ticks: every value a channel
  Watch('R');
  // Channels near the top of 32 bits: one stays above 2^31, one wraps.
  acq->channels(0).channelTotals()[0] = 0xFFFFFFF0u;
  acq->channels(0).channelTotals()[1] = 0xFFFFFFFEu;
  script[0]->replies = {{5}, {5}};
  Tick();
  EXPECT_EQ(view.box(0), "4294967285");
  Tick();
  EXPECT_EQ(view.box(0), "3");
  Watch('S');
  EXPECT_EQ(Output(0), "4294967285\r\n3\r\n");
}

TEST_F(TextAcquisitionTest, FullChannelArrayStopsTakingValuesAndIsAppendedAtTheStop) {
  Attach(1, 4);
  width0 = 3;
  Watch('R');
  script[0]->replies = {{1, 2, 3}, {4, 5, 6}, {7}};
  Tick();
  Tick();
  Tick();
  EXPECT_EQ(acq->channels(0).currentChannel, 4u);
  EXPECT_EQ(view.box(0), "4");
  ASSERT_EQ(log.messages.size(), 1u) << "reported once per reading";
  EXPECT_NE(log.texts()[0].find("channels are filled"), std::string::npos) << log.texts()[0];
  Watch('S');
  EXPECT_EQ(Output(0), Lines({1, 2, 3, 4}));
}

TEST_F(TextAcquisitionTest, HeldReadingTicksDoNothing) {
  Attach(1);
  Watch('R');
  Watch('H');  // the timer still runs, the file's letter is no longer 'R'
  script[0]->replies = {{1, 2}};
  Tick();
  EXPECT_EQ(script[0]->sent, "RH");
  EXPECT_NE(view.timerPeriod, 0);
}

TEST_F(TextAcquisitionTest, TriggeredReadingCountsOnlyInsideTriggerPeriods) {
  Attach(1);
  trigger0 = '1';
  width0 = 4;  // 2 ticks
  Watch('R');
  // Values before the first marker are dropped; the marker is a tick of 0;
  // the removed marker and what follows up to the next marker are dropped;
  // channels carry over from one period to the next.
  script[0]->replies = {{9, 9, 0xFFFF, 3, 4}, {5, 0xFFFE, 7, 7}, {0xFFFF, 1, 2, 2}};
  Tick();
  EXPECT_EQ(view.status(), "Triggered");
  EXPECT_TRUE(acq->triggerActive());
  Tick();
  EXPECT_EQ(view.status(), "Trigger Removed");
  EXPECT_EQ(view.box(0), "") << "the removed marker clears the upper box";
  EXPECT_FALSE(acq->triggerActive());
  EXPECT_FALSE(OutputExists(0)) << "nothing is written at the end of a period";
  Tick();
  Watch('S');
  EXPECT_EQ(Output(0), Lines({3, 9, 1, 4}));
  EXPECT_FALSE(acq->triggerActive());
}

TEST_F(TextAcquisitionTest, TriggerFlagIsSharedAndRemovedMarkerAlwaysClearsTheUpperBox) {
  Attach(2);
  trigger0 = '1';
  width0 = 3;  // 1 tick
  Watch('R');
  script[0]->replies = {{5, 6}, {8}};
  script[1]->replies = {{0xFFFF, 2}, {0xFFFE, 3}};
  Tick();  // slot 0 drops 5, 6; slot 1 opens the period for both
  EXPECT_EQ(view.box(0), "<none>");
  EXPECT_EQ(view.box(1), "2");
  Tick();  // slot 0 counts 8; slot 1 closes the period and clears the upper box
  EXPECT_EQ(view.boxes[0], (std::vector<std::string>{"8", ""}));
  EXPECT_EQ(view.box(1), "2");
  Watch('S');
  EXPECT_EQ(Output(0), Lines({8}));
  EXPECT_EQ(Output(1), Lines({0, 2}));
}

TEST_F(TextAcquisitionTest, TriggerModeSwitchesBetweenTicksWithoutANewStart) {
  Attach(1);
  width0 = 3;
  Watch('R');
  script[0]->replies = {{0xFFFF, 1}, {2, 0xFFFE, 3}, {0xFFFE, 4}};
  Tick();                              // plain: the marker is a count
  Watch(Record('R', 3, 'm', '1'));      // same letter: no command, new mode
  Tick();                              // triggered, no period open: 2 dropped, 3 dropped
  Watch(Record('R', 3, 'm', '0'));
  Tick();                              // plain again
  EXPECT_EQ(script[0]->sent, "RGGG");
  Watch('S');
  EXPECT_EQ(Output(0), Lines({65535, 1, 65534, 4}));
}

TEST_F(TextAcquisitionTest, StopAppendsEachReadingAfterTheLast) {
  Attach(2);
  width0 = 3;
  Watch('R');
  script[0]->replies = {{1, 2}};
  script[1]->replies = {{7}};
  Tick();
  Watch('S');
  EXPECT_EQ(view.box(0), "");
  EXPECT_EQ(view.box(1), "");
  EXPECT_EQ(view.status(), "");
  EXPECT_EQ(view.timerPeriod, 0);
  Watch('R');
  script[0]->replies = {{3}};
  script[1]->replies = {{8, 9}};
  Tick();
  Watch('S');
  EXPECT_EQ(Output(0), Lines({1, 2, 3}));
  EXPECT_EQ(Output(1), Lines({7, 8, 9}));
}

// The journal holds, while a reading runs, what the stop will append; the
// stop appends, then the journal goes.
TEST_F(TextAcquisitionTest, JournalHoldsWhatTheStopAppendsAndGoesWithTheStop) {
  Attach(2);
  width0 = 2;  // one tick per channel
  ct::ReadingJournal journal("ct_text", ct::OutputFolder());
  acq = std::make_unique<ct::TextAcquisition>(*link, view, 1000, &journal);  // as Attach made it
  const auto body = [&](int slot) {
    const std::string text = ReadWholeFile(journal.JournalPath(slot));
    const ct::JournalContents c = ct::ParseJournal(text);
    return text.substr(c.bodyOffset, c.bodyLength);
  };
  Watch('R');
  script[0]->replies = {{1, 2}, {3}};
  script[1]->replies = {{7}, {}};
  Tick();
  journal.Drain();
  EXPECT_EQ(body(0), Lines({1, 2}));
  EXPECT_EQ(body(1), Lines({7}));
  Tick();
  journal.Drain();
  EXPECT_EQ(body(0), Lines({1, 2, 3}));
  EXPECT_EQ(body(1), Lines({7}));
  Watch('S');
  journal.Drain();
  EXPECT_EQ(Output(0), Lines({1, 2, 3}));
  EXPECT_EQ(Output(1), Lines({7}));
  EXPECT_FALSE(fs::exists(journal.JournalPath(0)));
  EXPECT_FALSE(fs::exists(journal.JournalPath(1)));

  // A stop whose file cannot be written keeps that journal.
  Watch('R');
  script[0]->replies = {{4}};
  script[1]->replies = {{8}};
  Tick();
  fs::remove(ct::TextOutputPath(0));
  fs::create_directory(ct::TextOutputPath(0));
  Watch('S');
  journal.Drain();
  EXPECT_EQ(body(0), Lines({4}));
  EXPECT_FALSE(fs::exists(journal.JournalPath(1)));
}

TEST_F(TextAcquisitionTest, StopWritesAFileOnlyForAReadingThatRan) {
  // No reading at all: neither a stop nor the shutdown's stop makes a file.
  Attach(2);
  Watch('X');
  Watch('S');
  acq->StopForShutdown();
  EXPECT_EQ(script[0]->sent, "SS");
  EXPECT_FALSE(OutputExists(0));
  EXPECT_FALSE(OutputExists(1));
  // A reading that ran without completing a channel: an empty file each.
  Watch('R');
  Tick();
  Watch('S');
  ASSERT_TRUE(OutputExists(0));
  ASSERT_TRUE(OutputExists(1));
  EXPECT_EQ(Output(0), "");
  EXPECT_EQ(Output(1), "");
}

TEST_F(TextAcquisitionTest, OneInstrumentWritesOnlyTheFirstFile) {
  Attach(1);
  width0 = 3;
  Watch('R');
  script[0]->replies = {{4}};
  Tick();
  Watch('S');
  EXPECT_EQ(Output(0), Lines({4}));
  EXPECT_FALSE(OutputExists(1));
  EXPECT_EQ(view.box(1), "");  // cleared by the stop, never written
  EXPECT_EQ(view.boxes[1].size(), 1u);
}

// A new reading never clears counts that are in no file: R, X, R appends the
// first reading before the second begins, and so does an R after a stop that
// the deciding instrument did not answer, for every instrument.
TEST_F(TextAcquisitionTest, NewReadingAppendsTheReadingNoStopWrote) {
  Attach(1);
  width0 = 3;
  Watch('R');
  script[0]->replies = {{1, 2}};
  Tick();
  Watch('X');
  Watch('R');
  EXPECT_EQ(Output(0), Lines({1, 2}));
  script[0]->replies = {{3}};
  Tick();
  Watch('S');
  EXPECT_EQ(Output(0), Lines({1, 2}) + Lines({3}));
}

// A sleep stops the reading on its own while the file still says R: that R
// starts nothing, and the controlling program's S writes nothing twice; only
// a letter that changes to R starts the next reading.
TEST_F(TextAcquisitionTest, StopForSleepIsNotUndoneByTheRStillInTheFile) {
  Attach(1);
  width0 = 3;
  Watch('R');
  script[0]->replies = {{1, 2}};
  Tick();
  acq->StopForShutdown();  // what the sleep does
  acq->ForgetRunRequests();
  for (int i = 0; i < 5; ++i) acq->OnSettingsPoll();
  Tick();
  EXPECT_EQ(script[0]->sent, "RGS");
  EXPECT_EQ(view.timerPeriod, 0);
  Watch('S');
  EXPECT_EQ(script[0]->sent, "RGS");
  EXPECT_EQ(Output(0), Lines({1, 2}));
  Watch('R');
  script[0]->replies = {{3}};
  Tick();
  Watch('S');
  EXPECT_EQ(script[0]->sent, "RGSRGS");
  EXPECT_EQ(Output(0), Lines({1, 2}) + Lines({3}));
}

TEST_F(TextAcquisitionTest, RAfterAnUnansweredStopAppendsEveryInstrumentsReading) {
  Attach(2);
  width0 = 3;
  Watch('R');
  script[0]->replies = {{1}};
  script[1]->replies = {{4, 5}};
  Tick();
  script[0]->echoes = false;  // the deciding instrument does not answer S
  Watch('S');
  EXPECT_FALSE(OutputExists(1));
  script[0]->echoes = true;
  Watch('R');
  EXPECT_EQ(Output(0), Lines({1}));
  EXPECT_EQ(Output(1), Lines({4, 5}));
  script[1]->replies = {{6}};
  Tick();
  Watch('S');
  EXPECT_EQ(Output(1), Lines({4, 5}) + Lines({6}));
}

TEST_F(TextAcquisitionTest, UnacknowledgedStopWritesNothingAndLeavesTheTimer) {
  Attach(2);
  width0 = 3;
  Watch('R');
  script[0]->replies = {{1}};
  Tick();
  script[0]->echoes = false;  // only the second acknowledges: the first decides
  Watch('S');
  EXPECT_EQ(script[1]->sent, "RGS");
  EXPECT_EQ(view.status(), "Device not connected");
  EXPECT_NE(view.timerPeriod, 0);
  EXPECT_FALSE(OutputExists(0));
  EXPECT_EQ(view.box(0), "1");
  script[0]->echoes = true;
  Watch('X');
  Watch('S');
  EXPECT_EQ(Output(0), Lines({1}));
}

TEST_F(TextAcquisitionTest, EachReadingIsAppendedOnce) {
  // Later stops of a reading already appended, the shutdown's included,
  // append nothing: a reader of the file would see readings that never were.
  Attach(1);
  width0 = 3;
  Watch('R');
  script[0]->replies = {{1, 2}};
  Tick();
  Watch('S');
  Watch('X');
  Watch('S');
  acq->StopForShutdown();
  EXPECT_EQ(script[0]->sent, "RGSSS");
  EXPECT_EQ(Output(0), Lines({1, 2}));
  // The next reading follows it.
  Watch('R');
  script[0]->replies = {{3}};
  Tick();
  Watch('S');
  acq->StopForShutdown();
  EXPECT_EQ(Output(0), Lines({1, 2, 3}));
}

TEST_F(TextAcquisitionTest, OutputFolderMissingKeepsTheCountsForTheNextStop) {
  Attach(1);
  width0 = 3;
  Watch('R');
  script[0]->replies = {{1, 2}};
  Tick();
  fs::remove_all(ct::OutputFolder());
  Watch('S');
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_NE(log.texts()[0].find("Output_1.txt"), std::string::npos) << log.texts()[0];
  EXPECT_EQ(view.status(), "");  // no message of its own
  fs::create_directories(ct::OutputFolder());
  Watch('X');
  Watch('S');
  EXPECT_EQ(Output(0), Lines({1, 2}));
}

TEST_F(TextAcquisitionTest, UnsavedReadingIsWrittenAtTheNextStartOrReportedLost) {
  const struct {
    const char* name;
    bool folderBack;  // the user makes the Output folder again before R
  } cases[] = {{"folder made again", true}, {"folder still missing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Attach(1);
    width0 = 3;
    Watch('R');
    script[0]->replies = {{1, 2}};
    Tick();
    fs::remove_all(ct::OutputFolder());
    Watch('S');
    if (c.folderBack) fs::create_directories(ct::OutputFolder());
    log.messages.clear();
    Watch('X');
    Watch('R');  // the new reading resets the channels
    if (c.folderBack) {
      EXPECT_EQ(Output(0), Lines({1, 2}));
      EXPECT_TRUE(log.messages.empty()) << log.texts()[0];
    } else {
      ASSERT_EQ(log.errors().size(), 2u);  // the file, then what is lost
      EXPECT_EQ(log.errors()[1], "Counter-timer 1: 2 channels of the last reading could not be written to '" +
                                     ct::OutputFolder() + "' and are lost.");
      fs::create_directories(ct::OutputFolder());
    }
    script[0]->replies = {{3}};
    Tick();
    Watch('S');
    EXPECT_EQ(Output(0), c.folderBack ? Lines({1, 2, 3}) : Lines({3}));
  }
}

TEST_F(TextAcquisitionTest, ShutdownAppendsEvenWhenTheStopIsNotAcknowledged) {
  Attach(2);
  width0 = 3;
  Watch('R');
  script[0]->replies = {{5, 6}};
  script[1]->replies = {{7}};
  Tick();
  script[0]->plugged = false;
  acq->StopForShutdown();
  EXPECT_EQ(view.status(), "Device not connected");
  EXPECT_EQ(Output(0), Lines({5, 6}));
  EXPECT_EQ(Output(1), Lines({7}));
}

TEST_F(TextAcquisitionTest, UnacknowledgedStartDoesNotStartTheTimer) {
  Attach(1);
  script[0]->plugged = false;
  Watch('R');
  EXPECT_EQ(view.status(), "Device not connected");
  EXPECT_EQ(view.timerStarts, 0);
  EXPECT_EQ(acq->watchedLetter(), 'R');
}

TEST_F(TextAcquisitionTest, NoInstrumentStartAndStopFailWhileSettingsAndTicksShowNothing) {
  Attach(1);
  Watch('R');  // the first reply buffer now holds the echo 'R'
  bus->infos.clear();
  link->FindDevices();
  ASSERT_EQ(link->deviceCount(), 0);
  view.statuses.clear();
  acq->OnReadingTick();
  Watch('H');
  EXPECT_TRUE(view.statuses.empty());
  Watch('R');  // an old echo is never taken for an answer
  EXPECT_EQ(view.status(), "Device not connected");
  Watch('S');
  EXPECT_EQ(view.status(), "Device not connected");
  EXPECT_FALSE(OutputExists(0));
  EXPECT_EQ(view.timerStarts, 1);
  EXPECT_EQ(script[0]->sent, "R");
}

TEST_F(TextAcquisitionTest, SendSettingsLeavesTheSecondInstrumentsOutcome) {
  Attach(2);
  script[0]->plugged = false;
  Watch('H');
  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Device not connected", ""}));
  script[0]->plugged = true;
  script[1]->plugged = false;
  Watch('X');
  Watch('H');
  EXPECT_EQ(view.status(), "Device not connected");
}

TEST_F(TextAcquisitionTest, UnknownUnitKeepsTheTicksAndShowsNothing) {
  Attach(1);
  width0 = 10;  // 5 ticks
  Watch('H');
  EXPECT_EQ(link->channelTicks[0], 5u);
  unit0 = 'S';  // case matters: not seconds
  Watch('R');
  EXPECT_EQ(link->channelTicks[0], 5u);
  EXPECT_EQ(view.status(), "");
}

TEST_F(TextAcquisitionTest, SimulatedReadingMatchesAFoldOfTheLoggedValues) {
  Simulate("2,batch=37,rate=20000,seed=7");
  width0 = 50;  // 25 ticks
  Watch('R');
  for (int k = 0; k < 20; ++k) Tick();
  Watch('S');
  link->ReleaseDevices();

  const std::string logPath = ct::test::testDataFolder + "/sim.log";
  const std::vector<uint32_t> expected[2] = {ct::test::FoldPlain(ct::test::LoggedTicks(logPath, 0), 25),
                                             ct::test::FoldPlain(ct::test::LoggedTicks(logPath, 1), 25)};
  ASSERT_EQ(expected[0].size(), 20u * 37 / 25);
  EXPECT_EQ(Output(0), Lines(expected[0]));
  EXPECT_EQ(Output(1), Lines(expected[1]));
  EXPECT_EQ(view.status(), "");
}

TEST_F(TextAcquisitionTest, SimulatedTriggerPeriodsStartWithAZeroTick) {
  // Trigger 4 ticks on, 6 off: markers at ticks 6, 10, 16, 20, ...
  Simulate("1,batch=10,rate=0,trigger=4:6");
  trigger0 = '1';
  width0 = 3;  // 1 tick
  Watch('R');
  for (int k = 0; k < 3; ++k) Tick();
  Watch('S');
  // Each period: the marker as 0, then 3 counted ticks of rate 0.
  EXPECT_EQ(Output(0), Lines({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(TextAcquisitionTest, SimulatedUnpluggedInstrumentShowsDeviceNotConnectedOnEveryTick) {
  Simulate("2,batch=5,unplug=1@2");  // slot 1: R and one G work, then nothing
  width0 = 3;
  Watch('R');
  Tick();
  EXPECT_EQ(view.status(), "");
  for (int k = 0; k < 3; ++k) {
    view.statuses.clear();
    Tick();
    EXPECT_EQ(view.statuses, std::vector<std::string>{"Device not connected"});
  }
  Watch('S');  // the first one decides: the stop completes
  const std::string first = Output(0), second = Output(1);
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 20);
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 5);
}

}  // namespace
