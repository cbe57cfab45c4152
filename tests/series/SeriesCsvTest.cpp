/*
 * Checks a measurement series as CSV in both directions: points go out with derived rate columns
 * and the fit results as trailing comment lines, and the same text must parse back to the same
 * points. Faulty texts must be refused with an error that tells where or what the fault is.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SeriesCsv.h"

namespace ct {
namespace {

TEST(SeriesCsv, WritesRowsAndFitAndReadsThemBack) {
  const std::vector<SeriesPoint> points = {{"1", 16512, 60}, {"2.5 mm", 0, 12.5}};
  const std::string text = SeriesCsv(points, {{"dead_time", "0.0004"}, {"dof", "0"}});
  // The rate is 16512 / 60 = 275.2 and its deviation sqrt(16512) / 60 = 2.14165; 0 counts give 0
  // for both.
  EXPECT_EQ(text,
            "label,counts,seconds,rate,rate_sd\r\n"
            "1,16512,60,275.2,2.141650454\r\n"
            "2.5 mm,0,12.5,0,0\r\n"
            "# dead_time=0.0004\r\n"
            "# dof=0\r\n");
  std::vector<SeriesPoint> read;
  std::string error;
  ASSERT_TRUE(ParseSeriesCsv(text, read, error)) << error;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].label, "2.5 mm");
  EXPECT_EQ(read[1].counts, 0u);
  EXPECT_EQ(read[1].seconds, 12.5);
  // Hand-typed: LF alone, comments and blank lines anywhere, no rate columns.
  ASSERT_TRUE(ParseSeriesCsv("# dead time, Tuesday\nlabel,counts,seconds\n\n1, 100, 10\n12,180,10\n", read, error));
  // Still 2 and not 4: a parse that succeeds replaces the rows read before.
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].label, "12");
  EXPECT_EQ(read[1].counts, 180u);
}

TEST(SeriesCsv, NamesTheLineItCannotRead) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "no header"},
      {"# nothing\r\n", "no header"},
      {"label,counts,seconds\r\n", "no points"},
      {"counts,seconds\r\n1,2\r\n", "line 1: the header"},
      {"label,counts,seconds\r\n1,100,10\r\n2,1e3,10\r\n", "line 3: the counts"},
      {"label,counts,seconds\n1,-4,10\n", "line 2: the counts"},
      {"label,counts,seconds\n\n1,4,0\n", "line 3: the seconds"},
      {"label,counts,seconds\n1,4,ten\n", "'ten'"},
      {"label,counts,seconds\n1,4\n", "line 2: a row needs"},
  };
  for (const auto& c : cases) {
    // The row put in beforehand must survive, as a failed parse may not touch the caller's points.
    std::vector<SeriesPoint> read = {{"kept", 1, 1}};
    std::string error;
    EXPECT_FALSE(ParseSeriesCsv(c.text, read, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    EXPECT_EQ(read.size(), 1u);
  }
  EXPECT_TRUE(SeriesLabelIsValid("2.5 mm"));
  // Each would read back as another label, as no point, or as a comment.
  for (const char* label : {"1,2", "a\"b", "x\ny", "x\r", "", " 2 mm", "2 mm ", "#1", "\t1"}) {
    EXPECT_FALSE(SeriesLabelIsValid(label)) << label;
  }
}

}  // namespace
}  // namespace ct
