// The Series window's model without a display: the labels it makes of what
// is typed, the experiment held while a series has points, and the series'
// file, made without replacing another and following every change.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DataFolder.h"
#include "FileSystem.h"
#include "Logbook.h"
#include "OutputFile.h"
#include "SeriesCsv.h"
#include "SeriesFile.h"
#include "SeriesModel.h"
#include "TestSupport.h"

namespace ct {
namespace {

void EmptyOutputFolder() {
  std::filesystem::create_directories(OutputFolder());
  for (const auto& entry : std::filesystem::directory_iterator(OutputFolder())) {
    std::filesystem::remove_all(entry.path());
  }
}

std::vector<std::string> SeriesFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(OutputFolder())) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::vector<SeriesPoint> FileRows(const std::string& path) {
  std::vector<SeriesPoint> points;
  std::string error;
  EXPECT_TRUE(ParseSeriesCsv(test::ReadWholeFile(path), points, error)) << error;
  return points;
}

TEST(SeriesPointLabelTest, MakesTheLabelsTheFitsReadOrSaysWhyNot) {
  struct Case {
    SeriesExperiment experiment;
    int sources;
    const char* value;
    const char* unit;
    const char* label;  // nullptr: refused
  };
  const Case cases[] = {
      {SeriesExperiment::DeadTime, 0, "", "", "1"},
      {SeriesExperiment::DeadTime, 1, "", "", "12"},
      {SeriesExperiment::DeadTime, 2, "", "", "2"},
      {SeriesExperiment::DeadTime, 3, "", "", "b"},
      {SeriesExperiment::DeadTime, -1, "", "", nullptr},
      {SeriesExperiment::Absorption, 0, " 2.5 ", "mm", "2.5 mm"},
      {SeriesExperiment::Absorption, 0, "0", "mg/cm2", "0 mg/cm2"},
      {SeriesExperiment::Absorption, 0, "2.5", "", nullptr},     // a thickness has a unit
      {SeriesExperiment::Absorption, 0, "2.5 mm", "mm", nullptr},  // the unit has its own box
      {SeriesExperiment::Distance, 0, "x", "cm", nullptr},
      {SeriesExperiment::Distance, 0, "5", "c,m", nullptr},      // no comma in the file's label
      {SeriesExperiment::Distance, 0, "12", "cm", "12 cm"},
      {SeriesExperiment::Free, 0, "3", "", "3"},
      {SeriesExperiment::Free, 0, "", "", nullptr},
  };
  for (const Case& c : cases) {
    std::string label, error;
    const bool made = SeriesPointLabel(c.experiment, c.sources, c.value, c.unit, label, error);
    SCOPED_TRACE(std::string(c.value) + " / " + c.unit);
    EXPECT_EQ(made, c.label != nullptr) << label;
    if (c.label != nullptr) {
      EXPECT_EQ(label, c.label);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(SeriesFileTest, NeverReplacesAnotherFileAndReplacesItsOwnWhole) {
  EmptyOutputFolder();
  const std::string path = SeriesFilePath(0, "Sat Dec 19 10_00_00 2026");
  test::WriteWholeFile(path, "someone else's\r\n");
  SeriesFile file;
  std::vector<SeriesPoint> points = {{"1", 100, 10}};
  ASSERT_TRUE(file.Write(path, points, {}));
  EXPECT_EQ(FileNameOf(file.path()), "Series_1 Sat Dec 19 10_00_00 2026 (2).csv");
  EXPECT_EQ(test::ReadWholeFile(path), "someone else's\r\n");
  // Later writes go to the file it made, whatever name the caller has now.
  points.push_back({"12", 150, 10});
  ASSERT_TRUE(file.Write(SeriesFilePath(0, "Sat Dec 19 10_00_05 2026"), points, {{"dead_time", "0.0002"}}));
  EXPECT_EQ(test::ReadWholeFile(file.path()),
            "label,counts,seconds,rate,rate_sd\r\n1,100,10,10,1\r\n12,150,10,15,1.224744871\r\n"
            "# dead_time=0.0002\r\n");
  EXPECT_EQ(SeriesFiles().size(), 2u);
  file.Forget();
  ASSERT_TRUE(file.Write(path, points, {}));
  EXPECT_EQ(FileNameOf(file.path()), "Series_1 Sat Dec 19 10_00_00 2026 (3).csv");
}

TEST(SeriesModelTest, KeepsItsExperimentWhileItHasPointsAndItsFileFollowsEveryChange) {
  EmptyOutputFolder();
  SeriesModel model;
  EXPECT_TRUE(model.SetExperiment(SeriesExperiment::Absorption));
  EXPECT_TRUE(model.path().empty());
  ASSERT_TRUE(model.Add(1, {"0 mm", 4000, 10}));
  EXPECT_EQ(model.slot(), 1);
  EXPECT_EQ(FileNameOf(model.path()).rfind("Series_2 ", 0), 0u) << model.path();
  EXPECT_FALSE(model.SetExperiment(SeriesExperiment::Distance));
  EXPECT_EQ(model.experiment(), SeriesExperiment::Absorption);
  EXPECT_FALSE(model.fit().failure.empty());  // one point fits nothing
  for (const SeriesPoint& p : std::vector<SeriesPoint>{{"1 mm", 2500, 10}, {"2 mm", 1600, 10}, {"4 mm", 700, 10},
                                                       {"8 mm", 250, 10}, {"1 mm", 9000, 10}}) {
    ASSERT_TRUE(model.Add(1, p));
  }
  EXPECT_TRUE(model.fit().failure.empty()) << model.fit().failure;
  ASSERT_FALSE(model.fit().curveX.empty());
  EXPECT_EQ(model.fit().curveX.front(), 0);
  EXPECT_EQ(model.fit().curveX.back(), 8);
  const std::string mu = model.fit().keys[0].second;

  // The mistyped last row deleted: the fit and the file follow.
  EXPECT_FALSE(model.Delete(6));
  ASSERT_TRUE(model.Delete(5));
  EXPECT_NE(model.fit().keys[0].second, mu);
  const std::vector<SeriesPoint> rows = FileRows(model.path());
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows.back().label, "8 mm");
  const std::string text = test::ReadWholeFile(model.path());
  EXPECT_NE(text.find("# mu=" + model.fit().keys[0].second + "\r\n"), std::string::npos) << text;

  model.NewSeries();
  EXPECT_TRUE(model.points().empty());
  EXPECT_TRUE(model.path().empty());
  EXPECT_TRUE(model.SetExperiment(SeriesExperiment::Distance));
  EXPECT_EQ(SeriesFiles().size(), 1u);
}

TEST(SeriesModelTest, APointWhoseFileCannotBeWrittenStaysAndTheNextChangeWritesBoth) {
  EmptyOutputFolder();
  std::filesystem::remove_all(OutputFolder());
  SeriesModel model;
  EXPECT_FALSE(model.Add(0, {"1", 100, 10}));
  EXPECT_NE(model.fileError().find(OutputFolder()), std::string::npos) << model.fileError();
  EXPECT_EQ(model.points().size(), 1u);
  std::filesystem::create_directories(OutputFolder());
  ASSERT_TRUE(model.Add(0, {"12", 180, 10}));
  EXPECT_TRUE(model.fileError().empty());
  EXPECT_EQ(FileRows(model.path()).size(), 2u);
}

// With the counter's kept dead time the absorption fit is the one of true
// rates (FitAbsorption with it, as `ct_probe series --dead-time`), the file
// keeps the dead time, and a change of it refits; its one logbook line comes
// when the series ends, with the rows it ended with, never a second.
TEST(SeriesModelTest, TheCurveFitsTakeTheKeptDeadTimeAndTheSeriesGetsOneLogbookLine) {
  EmptyOutputFolder();
  const std::vector<SeriesPoint> points = {{"0 mm", 60000, 10}, {"1 mm", 41000, 10}, {"2 mm", 29000, 10},
                                           {"4 mm", 14500, 10}, {"8 mm", 4300, 10},  {"9 mm", 999, 10}};
  std::string series;
  {
    SeriesModel model;
    model.KeepLogbook("ct_graph");
    ASSERT_TRUE(model.SetExperiment(SeriesExperiment::Absorption));
    model.SetDeadTime(0.0002);
    for (const SeriesPoint& p : points) ASSERT_TRUE(model.Add(0, p));
    ASSERT_TRUE(model.Delete(5));
    const std::vector<SeriesPoint> kept(points.begin(), points.end() - 1);
    const AbsorptionResult told = FitAbsorption(kept, 0.0002);
    ASSERT_TRUE(told.failure.empty()) << told.failure;
    ASSERT_NE(told.mu, FitAbsorption(kept).mu);
    EXPECT_EQ(model.fit().keys, SeriesFitKeys(told));
    series = model.path();
    EXPECT_NE(test::ReadWholeFile(series).find("# counter_dead_time=0.0002\r\n"), std::string::npos);
    double read = 0;
    EXPECT_TRUE(SeriesCsvDeadTime(test::ReadWholeFile(series), read));
    EXPECT_EQ(read, 0.0002);
    model.SetDeadTime(0);
    EXPECT_EQ(model.fit().keys, SeriesFitKeys(FitAbsorption(kept)));
    EXPECT_EQ(test::ReadWholeFile(series).find("counter_dead_time"), std::string::npos);
    model.SetDeadTime(0.0002);
    EXPECT_TRUE(ReadLogbook(LogbookPath()).entries.empty());  // the series goes on
    model.NewSeries();
    model.NewSeries();  // nothing counted since: no line
  }  // the window closes with no series: no line either
  const LogbookContents book = ReadLogbook(LogbookPath());
  ASSERT_EQ(book.entries.size(), 1u);
  const LogbookEntry& e = book.entries[0];
  EXPECT_EQ(e.file, FileNameOf(series));
  EXPECT_EQ(e.firstLine, 2u);
  EXPECT_EQ(e.lines, 5u);
  EXPECT_EQ(e.instrument, 1);
  EXPECT_EQ(e.program, "ct_graph");
  EXPECT_EQ(e.ticks, 5u * 50000);
  EXPECT_EQ(e.ticksPerChannel, 50000u);
  EXPECT_EQ(e.end, kEndSeries);
  EXPECT_EQ(e.deadTime, "0.0002");
  EXPECT_EQ(e.start.size(), 25u) << e.start;

  // Closing the window ends a series too.
  {
    SeriesModel model;
    model.KeepLogbook("ct_graph");
    ASSERT_TRUE(model.Add(1, {"12", 100, 2}));
  }
  const LogbookContents after = ReadLogbook(LogbookPath());
  ASSERT_EQ(after.entries.size(), 2u);
  EXPECT_EQ(after.entries[1].lines, 1u);
  EXPECT_EQ(after.entries[1].instrument, 2);
  EXPECT_EQ(after.entries[1].deadTime, "");  // a dead-time series finds it, takes none in
}

}  // namespace
}  // namespace ct
