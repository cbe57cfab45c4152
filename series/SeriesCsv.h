#pragma once
// The series file: what `ct_probe count --append` writes and `ct_probe
// series` reads, and the format of Output/Series_<n> <stamp>.csv. One
// header line, one row per point, CR LF line ends:
//
//   label,counts,seconds,rate,rate_sd
//   12,41873,60,697.883,3.41045
//
// rate = counts/seconds and rate_sd = sqrt(counts)/seconds are for the
// reader's eye: the fits read the counts and the seconds alone, so a
// hand-typed file may stop after `seconds`. Lines starting with '#' are
// comments (a fit's results, "# key=value"), blank lines are skipped. A
// label holds no comma, quote or line end.
#include <string>
#include <vector>

#include "SeriesFit.h"

namespace ct {

extern const char* const kSeriesCsvHeader;  // "label,counts,seconds,rate,rate_sd"

// A label the file can hold: no ',', '"', CR or LF; false otherwise.
bool SeriesLabelIsValid(const std::string& label);

// "label,counts,seconds,rate,rate_sd" of one point, with CR LF; seconds and
// rates as "%.10g".
std::string SeriesCsvRow(const SeriesPoint& point);

// The header line, the rows and "# key=value" lines of a fit, with CR LF.
std::string SeriesCsv(const std::vector<SeriesPoint>& points, const SeriesKeyValues& fit);

// The comment of the counter-timer's dead time (seconds) that the curve fits
// of a series took in, "# counter_dead_time=0.0002": kept by the Series
// window with the series it counted, read by `ct_probe series`.
extern const char* const kSeriesDeadTimeKey;  // "counter_dead_time"

// The dead time a series file's comment keeps (the last, if several); false
// when it has none that ParseDeadTime reads.
bool SeriesCsvDeadTime(const std::string& text, double& seconds);

// Reads a series file; false with "line N: ..." naming the first line it
// cannot read (or "no points" for a file without rows).
bool ParseSeriesCsv(const std::string& text, std::vector<SeriesPoint>& points, std::string& error);

}  // namespace ct
