// Reading a plateau scan back from CSV: the scan's own file gives back its
// steps, a typed file without the rate columns is read alike, and a line
// that cannot be a step is named with what is wrong.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "PlateauCsvInput.h"
#include "PlateauFile.h"
#include "TestSupport.h"

namespace ct {
namespace {

PlateauCsvResult Read(const std::string& text, std::vector<PlateauStep>& steps) {
  std::istringstream in(text);
  return ReadPlateauCsv(in, steps);
}

TEST(PlateauCsvInput, TheScansOwnFileAndATypedOneGiveTheSteps) {
  const std::vector<PlateauStep> scanned = {MakePlateauStep(450, 9903, 50000), MakePlateauStep(500, 12673, 50000),
                                            MakePlateauStep(550, 0, 617)};
  std::vector<PlateauStep> read;
  ASSERT_TRUE(Read(PlateauCsv(scanned), read).ok);
  ASSERT_EQ(read.size(), scanned.size());
  for (std::size_t k = 0; k < read.size(); ++k) {
    EXPECT_EQ(read[k].voltage, scanned[k].voltage);
    EXPECT_EQ(read[k].counts, scanned[k].counts);
    // The file's seconds are %.6g: 617 ticks are 0.1234 s exactly.
    EXPECT_DOUBLE_EQ(read[k].seconds, scanned[k].seconds);
    EXPECT_DOUBLE_EQ(read[k].rate, scanned[k].rate);
    EXPECT_DOUBLE_EQ(read[k].rateSd, scanned[k].rateSd);
  }
  // Typed: LF, spaces, no header, no rate columns, blank lines, a
  // capitalised header.
  const char* const typed[] = {"450,9903,10\n500, 12673 ,10\n\n", "Voltage,Counts,Seconds\r\n450,9903,10\r\n500,12673,10",
                               "\xEF\xBB\xBFvoltage,counts,seconds\r\n450,9903,10\r\n500,12673,10\r\n",  // a spreadsheet's UTF-8
                               "\n  \nvoltage,counts,seconds,rate,rate_sd\n450,9903,10\n500,12673,10,1,2\n"};
  for (const char* text : typed) {
    read.clear();
    const PlateauCsvResult r = Read(text, read);
    ASSERT_TRUE(r.ok) << text << r.reason;
    ASSERT_EQ(read.size(), 2u) << text;
    EXPECT_EQ(read[1].voltage, 500);
    EXPECT_EQ(read[1].counts, 12673u);
    EXPECT_EQ(read[1].rate, 1267.3);
  }
  // A scan stopped before its first step: a header alone, no steps.
  read.clear();
  EXPECT_TRUE(Read("voltage,counts,seconds,rate,rate_sd\r\n", read).ok);
  EXPECT_TRUE(read.empty());
}

TEST(PlateauCsvInput, TheFirstWrongLineIsNamed) {
  struct Wrong {
    std::string text;
    uint64_t line;
    const char* reason;
  };
  std::string tooMany = "voltage,counts,seconds\n";
  for (int v = 1; v <= 201; ++v) tooMany += std::to_string(v) + ",10,1\n";
  const Wrong wrong[] = {
      {"", 1, "empty"},
      {"voltage,counts,seconds\n450,99,10\n500,99\n", 3, "found 2 fields"},
      {"450,99,10\n500,99,10,1\n", 2, "found 4 fields"},
      {"volts,counts,seconds\n", 1, "the voltage 'volts'"},
      {"450,99,10\n10000,99,10\n", 2, "from 0 to 9999"},
      {"450.5,99,10\n", 1, "the voltage '450.5'"},
      {"450,-1,10\n", 1, "the counts '-1'"},
      {"450,9.5,10\n", 1, "the counts '9.5'"},
      {"450,99,0\n", 1, "the seconds '0'"},
      {"450,99,ten\n", 1, "the seconds 'ten'"},
      {"450,99,10,x,1\n", 1, "the rate column 'x'"},
      {"450,99,10\r\n\r\n450,99,10\r\n", 3, "does not rise above the line before's 450"},
      {"500,99,10\n450,99,10\n", 2, "does not rise"},
      {"450,99,10\nvoltage,counts,seconds\n", 2, "the voltage 'voltage'"},
      {tooMany, 202, "more than 200 steps"},
  };
  for (const Wrong& w : wrong) {
    std::vector<PlateauStep> read;
    const PlateauCsvResult r = Read(w.text, read);
    EXPECT_FALSE(r.ok) << w.text;
    EXPECT_EQ(r.badLine, w.line) << w.text;
    EXPECT_NE(r.reason.find(w.reason), std::string::npos) << w.text << " -> " << r.reason;
  }
}

TEST(PlateauCsvInput, AFileThatCannotBeReadIsNamed) {
  test::ScratchFolder folder;
  std::vector<PlateauStep> steps;
  std::string error;
  const std::string missing = folder.File("no such scan.csv");
  EXPECT_FALSE(ReadPlateauCsvFile(missing, steps, error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  const std::string bad = folder.File("bad.csv");
  test::WriteWholeFile(bad, "450,99,10\n500,x,10\n");
  EXPECT_FALSE(ReadPlateauCsvFile(bad, steps, error));
  EXPECT_EQ(error, bad + ": line 2: the counts 'x' are not a whole number");
  EXPECT_TRUE(steps.empty());
}

}  // namespace
}  // namespace ct
