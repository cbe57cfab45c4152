// The scan on scripted counter-timers, with a clock the test steps: what it
// sends and when, what it counts, its files, and how it ends.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "CommandReports.h"
#include "DataFolder.h"
#include "DeviceLink.h"
#include "PlateauFile.h"
#include "Logbook.h"
#include "PlateauScan.h"
#include "ScriptedInstrument.h"
#include "TestSupport.h"

namespace ct {
namespace {

using test::ScriptedBackend;
using test::ScriptedInstrument;

// The sample settings file with another high voltage and trigger mode.
void WriteSettingsFile(int slot, const std::string& voltage, char triggerMode = '0') {
  std::string text = test::ReadWholeFile(std::string(CT_SAMPLE_DATA_DIR) + "/Settings_1.txt");
  text.replace(text.find("0500 "), 4, voltage);
  text[text.find("0     ; trigger mode")] = triggerMode;
  test::WriteWholeFile(SettingsFilePath(slot), text);
}

class PlateauScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : std::filesystem::directory_iterator(OutputFolder())) {
      std::filesystem::remove(entry.path());
    }
    WriteSettingsFile(0, "0777");
    WriteSettingsFile(1, "0888");
  }

  // A link to `count` scripted instruments, found.
  DeviceLink& Attach(int count) {
    for (int d = 0; d < count; ++d) instruments.push_back(std::make_shared<ScriptedInstrument>());
    link = std::make_unique<DeviceLink>(std::make_unique<ScriptedBackend>(instruments));
    link->FindDevices();
    return *link;
  }

  std::unique_ptr<PlateauScan> MakeScan() {
    auto scan = std::make_unique<PlateauScan>(*link, [this] { return now; });
    scan->onStep = [this](int slot, const PlateauStep& step) { seen[slot].push_back(step); };
    return scan;
  }

  // The high voltage of every H, R or S instrument d received, in order.
  std::vector<int> Voltages(int d) const {
    std::vector<int> v;
    for (const CommandReport& report : instruments[d]->written) {
      if (report[kLetterOffset] != kGetCountsCommand) v.push_back(ParseSettingsBlock(report).highVoltage);
    }
    return v;
  }

  // Runs until the scan is over, a quarter second a poll.
  void RunOut(PlateauScan& scan) {
    for (int i = 0; i < 10000 && scan.Poll(); ++i) now += 250000;
  }

  PlateauPlan Plan() const {
    PlateauPlan plan;
    plan.from = 400;
    plan.to = 500;
    plan.step = 50;
    plan.seconds = 0.002;  // 10 ticks
    plan.settle = 2;
    return plan;
  }

  std::vector<std::shared_ptr<ScriptedInstrument>> instruments;
  std::unique_ptr<DeviceLink> link;
  int64_t now = 1000000;
  std::vector<PlateauStep> seen[kMaxDevices];
};

TEST_F(PlateauScanTest, EachStepCountsExactlyItsTicksOnEveryInstrument) {
  Attach(2);
  // Ten ticks a step; the reply that passes them holds values that are not counted.
  const std::vector<std::vector<uint16_t>> first = {{1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 1000}};  // 55
  const std::vector<std::vector<uint16_t>> second = {{10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 99}};  // 100
  const std::vector<std::vector<uint16_t>> third = {{0, 0, 0, 0, 0}, {}, {0, 0, 0, 0, 7, 500}};  // 7
  for (const auto* replies : {&first, &second, &third}) {
    for (const auto& r : *replies) instruments[0]->replies.push_back(r);
  }
  for (int k = 0; k < 3; ++k) instruments[1]->replies.push_back(std::vector<uint16_t>(12, 2));  // 20

  auto scan = MakeScan();
  std::string error;
  ASSERT_TRUE(scan->Begin(Plan(), error)) << error;
  EXPECT_EQ(instruments[0]->sent, "H");
  const PlateauProgress p = scan->progress();
  EXPECT_EQ(p.step, 1u);
  EXPECT_EQ(p.steps, 3u);
  EXPECT_EQ(p.voltage, 400);
  EXPECT_DOUBLE_EQ(p.secondsLeft, 3 * 2.002);
  // R only once the settle time has passed.
  now += 1999999;
  scan->Poll();
  EXPECT_EQ(instruments[1]->sent, "H");
  now += 1;
  scan->Poll();
  EXPECT_EQ(instruments[1]->sent.substr(0, 3), "HRG");
  RunOut(*scan);

  EXPECT_EQ(scan->end(), PlateauEnd::Completed);
  EXPECT_EQ(instruments[0]->sent, "HRGGGSHRGSHRGGGSH");
  EXPECT_EQ(instruments[1]->sent, "HRGSHRGSHRGSH");
  // The scan voltage in H, R and S; at the end the file's own.
  EXPECT_EQ(Voltages(0), (std::vector<int>{400, 400, 400, 450, 450, 450, 500, 500, 500, 777}));
  EXPECT_EQ(Voltages(1), (std::vector<int>{400, 400, 400, 450, 450, 450, 500, 500, 500, 888}));
  // Every other field as the file has it.
  DeviceSettings sent = ParseSettingsBlock(instruments[0]->written[0]);
  EXPECT_EQ(sent.discriminatorLevel, 1740);
  EXPECT_EQ(sent.channelCount, 100);
  EXPECT_EQ(sent.unitLetter, 's');

  std::vector<uint64_t> counts;
  for (const PlateauStep& s : scan->steps(0)) counts.push_back(s.counts);
  EXPECT_EQ(counts, (std::vector<uint64_t>{55, 100, 7}));
  for (const PlateauStep& s : scan->steps(1)) EXPECT_EQ(s.counts, 20u);
  EXPECT_EQ(seen[0].size(), 3u);
  EXPECT_EQ(seen[1].size(), 3u);
  EXPECT_DOUBLE_EQ(scan->steps(0)[0].seconds, 0.002);
  EXPECT_DOUBLE_EQ(scan->steps(0)[0].rate, 27500);

  const std::string path = scan->filePath(0);
  EXPECT_EQ(std::filesystem::u8path(path).filename().u8string().substr(0, 10), "Plateau_1 ");
  EXPECT_EQ(test::ReadWholeFile(path),
            "voltage,counts,seconds,rate,rate_sd\r\n"
            "400,55,0.002,27500,3708.1\r\n"
            "450,100,0.002,50000,5000\r\n"
            "500,7,0.002,3500,1322.88\r\n");
  EXPECT_EQ(test::ReadWholeFile(scan->filePath(1)).substr(0, 63),
            "voltage,counts,seconds,rate,rate_sd\r\n400,20,0.002,10000,2236.07");
}

TEST_F(PlateauScanTest, EachStepIsInItsFileBeforeTheNextBegins) {
  Attach(1);
  for (int k = 0; k < 3; ++k) instruments[0]->replies.push_back({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  auto scan = MakeScan();
  std::vector<std::string> filed;
  scan->onStep = [&](int, const PlateauStep&) { filed.push_back(test::ReadWholeFile(scan->filePath(0))); };
  std::string error;
  ASSERT_TRUE(scan->Begin(Plan(), error));
  RunOut(*scan);
  ASSERT_EQ(filed.size(), 3u);
  EXPECT_EQ(filed[0], "voltage,counts,seconds,rate,rate_sd\r\n400,10,0.002,5000,1581.14\r\n");
  EXPECT_NE(filed[1].find("\r\n450,10,"), std::string::npos);
}

// Each scan file gets its logbook line at the scan's end: its steps are the
// lines after the header, each of the step's ticks; a scan stopped before
// its first step has no file and no line.
TEST_F(PlateauScanTest, EachScanFileGetsItsLogbookLine) {
  Attach(1);
  for (int k = 0; k < 3; ++k) instruments[0]->replies.push_back({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  auto scan = MakeScan();
  scan->KeepLogbook("ct_probe");
  std::string error;
  ASSERT_TRUE(scan->Begin(Plan(), error));
  RunOut(*scan);
  auto empty = MakeScan();
  empty->KeepLogbook("ct_probe");
  ASSERT_TRUE(empty->Begin(Plan(), error));
  empty->Stop();
  const LogbookContents book = ReadLogbook(LogbookPath());
  ASSERT_EQ(book.entries.size(), 1u);
  const LogbookEntry& e = book.entries[0];
  EXPECT_EQ(e.file, std::filesystem::u8path(scan->filePath(0)).filename().u8string());
  EXPECT_EQ(e.firstLine, 2u);
  EXPECT_EQ(e.lines, 3u);
  EXPECT_EQ(e.ticksPerChannel, 10u);
  EXPECT_EQ(e.ticks, 30u);
  EXPECT_EQ(e.highVoltage, 400u);
  EXPECT_EQ(e.discriminator, 1740u);
  EXPECT_EQ(e.end, kEndScan);
  EXPECT_EQ(e.program, "ct_probe");
}

// Scans started within one second share a time stamp; neither file replaces the other.
TEST_F(PlateauScanTest, AScanNeverReplacesAnEarlierScansFile) {
  const std::string path = PlateauFilePath(0, "Wed Dec 16 10_00_00 2026");
  PlateauFile first;
  ASSERT_TRUE(first.Open(path));
  ASSERT_TRUE(first.Append(PlateauStep{500, 10, 1.0, 10.0, std::sqrt(10.0)}));
  first.Close();
  const std::string earlier = test::ReadWholeFile(path);
  std::vector<std::unique_ptr<PlateauFile>> later;
  for (const char* name : {" (2).csv", " (3).csv"}) {
    later.push_back(std::make_unique<PlateauFile>());
    ASSERT_TRUE(later.back()->Open(path));
    EXPECT_EQ(later.back()->path(), path.substr(0, path.size() - 4) + name);
  }
  EXPECT_EQ(test::ReadWholeFile(path), earlier);
}

// A scan leaves no file that holds its header alone: one stopped before its
// first step ends removes it.
TEST_F(PlateauScanTest, AScanStoppedBeforeItsFirstStepLeavesNoFile) {
  Attach(1);
  auto scan = MakeScan();
  std::string error;
  ASSERT_TRUE(scan->Begin(Plan(), error));
  EXPECT_TRUE(std::filesystem::exists(scan->filePath(0)));
  scan->Stop();
  EXPECT_TRUE(std::filesystem::is_empty(OutputFolder()));
}

// A file that cannot be made refuses the scan before anything is sent; a
// step that cannot be written stops it, leaves the instrument at its file's
// voltage, keeps the steps already in the file whole, and says why.
TEST_F(PlateauScanTest, AFileThatCannotBeWrittenEndsTheScanAndSaysWhy) {
  Attach(1);
  std::filesystem::remove_all(OutputFolder());
  {
    test::LogCapture log;
    std::string error;
    EXPECT_FALSE(MakeScan()->Begin(Plan(), error));
    EXPECT_NE(error.find(OutputFolder()), std::string::npos) << error;
    EXPECT_EQ(log.errors(), std::vector<std::string>{error});
    EXPECT_EQ(instruments[0]->sent, "");
  }
  std::filesystem::create_directory(OutputFolder());
#ifndef _WIN32
  for (int k = 0; k < 3; ++k) instruments[0]->replies.push_back(std::vector<uint16_t>(10, 1));
  auto scan = MakeScan();
  std::string error;
  const std::string header = "voltage,counts,seconds,rate,rate_sd\r\n";
  const std::string firstStep = "400,10,0.002,5000,1581.14\r\n";
  test::LogCapture log;
  {
    test::FileSizeLimit limit(header.size() + firstStep.size() + 10);  // the second step's line is cut
    ASSERT_TRUE(limit.set());
    ASSERT_TRUE(scan->Begin(Plan(), error));
    RunOut(*scan);
  }
  EXPECT_EQ(scan->end(), PlateauEnd::FileFailed);
  EXPECT_NE(scan->fileError().find(scan->filePath(0)), std::string::npos) << scan->fileError();
  EXPECT_NE(scan->fileError().find("File too large"), std::string::npos) << scan->fileError();
  EXPECT_EQ(log.errors(), std::vector<std::string>{scan->fileError()});
  EXPECT_EQ(test::ReadWholeFile(scan->filePath(0)), header + firstStep);
  EXPECT_EQ(scan->steps(0).size(), 2u);
  EXPECT_EQ(instruments[0]->sent, "HRGSHRGSSH");
  EXPECT_EQ(Voltages(0).back(), 777);
#endif
}

TEST_F(PlateauScanTest, RefusedBeforeAnythingIsSent) {
  {
    Attach(0);
    std::string error;
    EXPECT_FALSE(MakeScan()->Begin(Plan(), error));
    EXPECT_EQ(error, "no counter-timer answered");
  }
  Attach(2);
  WriteSettingsFile(1, "0888", '1');
  std::string error;
  auto scan = MakeScan();
  EXPECT_FALSE(scan->Begin(Plan(), error));
  EXPECT_NE(error.find("Settings_2.txt"), std::string::npos) << error;
  EXPECT_NE(error.find("triggered"), std::string::npos) << error;
  PlateauPlan wrong = Plan();
  wrong.step = 0;
  WriteSettingsFile(1, "0888");
  EXPECT_FALSE(scan->Begin(wrong, error));
  EXPECT_NE(error, "");
  EXPECT_EQ(instruments[0]->sent + instruments[1]->sent, "");
  EXPECT_TRUE(std::filesystem::is_empty(OutputFolder()));
}

TEST_F(PlateauScanTest, StopMidStepLeavesTheFileVoltageAndKeepsTheStepsDone) {
  Attach(1);
  instruments[0]->replies.push_back(std::vector<uint16_t>(10, 3));
  instruments[0]->replies.push_back({3, 3});
  auto scan = MakeScan();
  std::string error;
  ASSERT_TRUE(scan->Begin(Plan(), error));
  now += 2000000;
  scan->Poll();  // first step done, second settling
  now += 2000000;
  scan->Poll();  // second step counting: 2 of 10 ticks
  EXPECT_TRUE(scan->running());
  // The file's voltage changed meanwhile: the instrument is left at the new one.
  WriteSettingsFile(0, "0650");
  scan->Stop();
  EXPECT_FALSE(scan->running());
  EXPECT_EQ(scan->end(), PlateauEnd::Stopped);
  EXPECT_EQ(instruments[0]->sent, "HRGSHRGSH");
  EXPECT_EQ(Voltages(0).back(), 650);
  ASSERT_EQ(scan->steps(0).size(), 1u);
  EXPECT_EQ(scan->steps(0)[0].counts, 30u);
  scan->Stop();  // once only
  EXPECT_EQ(instruments[0]->sent, "HRGSHRGSH");
}

TEST_F(PlateauScanTest, AnInstrumentThatStopsAnsweringEndsTheScan) {
  Attach(2);
  for (int d = 0; d < 2; ++d) instruments[d]->replies.push_back(std::vector<uint16_t>(10, 1));
  auto scan = MakeScan();
  scan->onStep = [this](int, const PlateauStep&) { instruments[1]->plugged = false; };
  std::string error;
  ASSERT_TRUE(scan->Begin(Plan(), error));
  RunOut(*scan);
  EXPECT_EQ(scan->end(), PlateauEnd::Lost);
  EXPECT_EQ(scan->lostSlot(), 1);
  EXPECT_EQ(scan->steps(0).size(), 1u);
  EXPECT_EQ(scan->steps(1).size(), 1u);
  // The one still there is stopped and left at its file's voltage.
  EXPECT_EQ(instruments[0]->sent, "HRGSHSH");
  EXPECT_EQ(Voltages(0).back(), 777);
}

}  // namespace
}  // namespace ct
