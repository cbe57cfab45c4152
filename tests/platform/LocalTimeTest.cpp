#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "LocalTime.h"
#include "PortableTest.h"

namespace ct {
namespace {

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm): an
// independent way back from the printed fields to the moment.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The printed local time minus its printed offset is the moment again, in
// whatever zone the machine is in.
TEST(LocalTimeTest, IsoTextMinusItsOffsetIsTheMoment) {
  for (const std::time_t when : {std::time_t{0}, std::time_t{1797688227}, std::time_t{1782000000}}) {
    const std::string text = LocalIsoTime(when);
    ASSERT_EQ(text.size(), 25u) << text;
    int y, mo, d, h, mi, s, oh, om;
    char sign;
    ASSERT_EQ(std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d", &y, &mo, &d, &h, &mi, &s, &sign, &oh,
                          &om),
              9)
        << text;
    const long long local = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    const long long offset = (sign == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    EXPECT_EQ(local - offset, static_cast<long long>(when)) << text;
  }
}

#ifndef _WIN32
// Zones east and west, with and without daylight saving, and a half hour.
TEST(LocalTimeTest, OffsetFollowsTheZoneAndItsDaylightSaving) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  struct Case {
    const char* zone;
    std::time_t when;
    const char* text;
  };
  const Case cases[] = {
      {"UTC0", 1797688227, "2026-12-19T13:50:27+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1797688227, "2026-12-19T14:50:27+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1782000000, "2026-06-21T02:00:00+02:00"},
      {"EST5EDT,M3.2.0,M11.1.0", 1797688227, "2026-12-19T08:50:27-05:00"},
      {"NST3:30NDT,M3.2.0,M11.1.0", 1797688227, "2026-12-19T10:20:27-03:30"},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(LocalIsoTime(c.when), c.text) << c.zone;
  }
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}
#endif

}  // namespace
}  // namespace ct
