// The saved readings the statistics and decay-fit windows open: the K-th
// reading of an appended file as its logbook places it, the whole file of
// one the logbook does not know, and what a window's cursor then takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FollowedReading.h"
#include "SavedReadings.h"
#include "TestSupport.h"

namespace ct {
namespace {

TEST(SavedReadingsTest, TheChosenReadingOfAnAppendedFileOrTheWholeFile) {
  test::ScratchFolder folder;
  const std::string file = folder.File("Output_1.txt");
  test::WriteWholeFile(file, "1\r\n2\r\n30\r\n40\r\n50\r\n6\r\n");
  test::WriteWholeFile(folder.File("Readings.csv"),
                       "file,first_line,lines,instrument,start,ticks_per_channel\r\n"
                       "Output_1.txt,1,2,1,2026-12-19T10:00:00+01:00,5000\r\n"
                       "Output_2.txt,1,9,2,2026-12-19T10:00:00+01:00,5000\r\n"
                       "Output_1.txt,3,3,2,2026-12-19T11:00:00+01:00,10000\r\n"
                       "Output_1.txt,6,2,1,2026-12-19T12:00:00+01:00,0\r\n");
  const std::vector<LogbookEntry> readings = SavedReadingsOf(file);
  ASSERT_EQ(readings.size(), 3u);
  EXPECT_EQ(SavedReadingLabel(readings[1], 1), "2: started 2026-12-19T11:00:00+01:00, 3 channels of 2 s");

  SavedReading saved;
  std::string error;
  ASSERT_TRUE(LoadSavedReading(file, readings, 1, 0, saved, error)) << error;
  EXPECT_EQ(saved.counts, (std::vector<uint32_t>{30, 40, 50}));
  EXPECT_EQ(saved.widthSeconds, 2.0);
  EXPECT_EQ(saved.slot, 1);
  EXPECT_EQ(saved.title, "Output_1.txt, reading 2 of 3");
  // The logbook's line reaches past the file's end: refused, and said.
  EXPECT_FALSE(LoadSavedReading(file, readings, 2, 1, saved, error));
  EXPECT_NE(error.find("holds 6 lines"), std::string::npos) << error;
  // No reading chosen: the whole file with the width given.
  ASSERT_TRUE(LoadSavedReading(file, {}, 0, 0.5, saved, error)) << error;
  EXPECT_EQ(saved.counts.size(), 6u);
  EXPECT_EQ(saved.widthSeconds, 0.5);
  EXPECT_EQ(saved.title, "Output_1.txt");
}

// A window that opens a saved reading starts over, takes all of it at once,
// and starts over again when it goes back to the running reading.
TEST(SavedReadingsTest, OpeningAndGoingBackStartTheNumbersOver) {
  const uint32_t live[] = {5, 5, 5, 5};
  StatisticsSource running{live, 4, 0, 0, 1.0};
  SavedReading saved{{10, 20, 30}, 2.0, 0, "x"};
  FollowedReading followed;
  followed.Take(running, 100);
  EXPECT_EQ(followed.series().total(), 20u);
  EXPECT_TRUE(followed.Take(SavedReadingLook(saved, 1), 100));
  EXPECT_EQ(followed.series().total(), 60u);
  EXPECT_EQ(followed.widthSeconds(), 2.0);
  EXPECT_TRUE(followed.Take(running, 100));
  EXPECT_EQ(followed.series().total(), 20u);
}

}  // namespace
}  // namespace ct
