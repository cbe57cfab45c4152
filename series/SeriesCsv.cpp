/*
 * Turns series points into CSV text and back. Writing joins the header, one row per point and the
 * fit's comment lines; reading splits the text into lines and the lines into trimmed fields, and
 * checks each value. There is no quoting in either direction, so a label must pass
 * SeriesLabelIsValid before it is written. The dead time travels in a comment line, which
 * ParseSeriesCsv skips and SeriesCsvDeadTime looks for.
 */
#include "SeriesCsv.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "DeadTimes.h"
#include "NumberText.h"

namespace ct {

const char* const kSeriesCsvHeader = "label,counts,seconds,rate,rate_sd";

namespace {

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Splits at every comma and trims blanks, not tabs, from each field. Empty fields are kept: "a, b
// ," gives "a", "b" and "", so the result has at least one field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    std::string field = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t first = field.find_first_not_of(' ');
    field = first == std::string::npos ? "" : field.substr(first, field.find_last_not_of(' ') - first + 1);
    fields.push_back(field);
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

}  // namespace

bool SeriesLabelIsValid(const std::string& label) {
  // Read back, a label of blanks is no label, one with blanks around it
  // another label, and one beginning with # a comment: its point would drop
  // out of every fit without a word.
  return !label.empty() && label.find_first_of(",\"\r\n") == std::string::npos && label.front() != ' ' &&
         label.back() != ' ' && label.front() != '\t' && label.back() != '\t' && label.front() != '#';
}

std::string SeriesCsvRow(const SeriesPoint& point) {
  const double counts = static_cast<double>(point.counts);
  // 400 counts in 10 s give a rate of 40 and an rate_sd of 20 / 10 = 2. The seconds must not be 0
  // here; nothing checks them before the division.
  return point.label + "," + std::to_string(point.counts) + "," + Number(point.seconds) + "," +
         Number(counts / point.seconds) + "," + Number(std::sqrt(counts) / point.seconds) + "\r\n";
}

const char* const kSeriesDeadTimeKey = "counter_dead_time";

bool SeriesCsvDeadTime(const std::string& text, double& seconds) {
  const std::string key = std::string("# ") + kSeriesDeadTimeKey + "=";
  bool found = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    double value = 0;
    // The key must start the line exactly, with one blank after the #. Parsing into a local keeps
    // the last good value when a later comment does not parse.
    if (line.compare(0, key.size(), key) == 0 && ParseDeadTime(line.substr(key.size()), value)) {
      seconds = value;
      found = true;
    }
  }
  return found;
}

std::string SeriesCsv(const std::vector<SeriesPoint>& points, const SeriesKeyValues& fit) {
  std::string text = std::string(kSeriesCsvHeader) + "\r\n";
  for (const SeriesPoint& p : points) text += SeriesCsvRow(p);
  for (const auto& [key, value] : fit) text += "# " + key + "=" + value + "\r\n";
  return text;
}

bool ParseSeriesCsv(const std::string& text, std::vector<SeriesPoint>& points, std::string& error) {
  // Points collect here and reach the caller only at the end, so a failed read leaves the caller's
  // series as it was.
  std::vector<SeriesPoint> parsed;
  bool header = false;
  size_t start = 0;
  // The number goes up for blank and comment lines too, so an error names the line an editor
  // shows.
  for (size_t number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Returns false itself, so that a check can set the error and leave in one statement.
    const auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (line.find_first_not_of(' ') == std::string::npos || line[line.find_first_not_of(' ')] == '#') continue;
    const std::vector<std::string> fields = Fields(line);
    if (!header) {
      // Only the first three columns are checked; whatever follows them, here and in the rows, is
      // ignored.
      if (fields.size() < 3 || fields[0] != "label" || fields[1] != "counts" || fields[2] != "seconds") {
        return fail("the header must start with label,counts,seconds");
      }
      header = true;
      continue;
    }
    if (fields.size() < 3) return fail("a row needs a label, the counts and the seconds");
    SeriesPoint point;
    point.label = fields[0];
    uint64_t counts = 0;
    if (!ParseUnsigned(fields[1], std::numeric_limits<uint64_t>::max(), counts)) {
      return fail("the counts must be a whole number, 0 or more, not '" + fields[1] + "'");
    }
    point.counts = counts;
    double seconds = 0;
    // The negated comparison refuses NaN as well as 0 and less; infinity needs its own test. The
    // fits divide by this time.
    if (!ParseReal(fields[2], seconds) || !(seconds > 0) || !std::isfinite(seconds)) {
      return fail("the seconds must be a number more than 0, not '" + fields[2] + "'");
    }
    point.seconds = seconds;
    parsed.push_back(point);
  }
  if (!header) {
    error = "no header line label,counts,seconds";
    return false;
  }
  if (parsed.empty()) {
    error = "no points";
    return false;
  }
  points = parsed;
  return true;
}

}  // namespace ct
