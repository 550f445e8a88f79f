// Tests of the local-time texts: the zone rules read from TZ, the daylight
// saving changes, and a sweep against the C library under equivalent POSIX
// TZ strings.
#include "report/local_time.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_tz.h"

namespace {

// Seconds since 1970 of a UTC date and time.
std::int32_t Utc(int y, unsigned m, unsigned d, int hh, int mm = 0, int ss = 0) {
  using namespace std::chrono;
  const sys_days date{year{y} / month{m} / day{d}};
  return static_cast<std::int32_t>(date.time_since_epoch().count() * 86400 + hh * 3600 +
                                   mm * 60 + ss);
}

std::string Text(std::int32_t time, const TimeZone& zone) {
  char text[25];
  FormatLocalTime(time, zone, text);
  return std::string(text);
}

TimeZone Zone(const char* text) {
  TimeZone zone{-1, false};
  EXPECT_EQ(0, ParseTimeZone(text, &zone)) << text;
  return zone;
}

// The C library's text of time under the TZ set last.
std::string LibraryText(std::int32_t time) {
  const std::time_t t = time;
  std::tm parts{};
  if (localtime_r(&t, &parts) == nullptr) return "localtime_r failed";
  char text[64];
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &parts);
  return std::string(text);
}

TEST(ParseTimeZone, AcceptsLettersHoursAndOptionalDaylightLetters) {
  struct Case {
    const char* text;
    std::int64_t offsetSeconds;
    bool daylight;
  };
  const Case kCases[] = {
      {"EST5EDT", 18000, true},
      {"est5edt", 18000, true},
      {"PST8", 28800, false},
      {"PST+8PDT", 28800, true},
      {"CET-1CES", -3600, true},
      {"JST-9", -32400, false},
      {"GMT0", 0, false},
      {"UTC-0", 0, false},
      {"AAA0005BBB", 18000, true},
      {"XyZ12aBc", 43200, true},
      {"ZZZ596523", 596523LL * 3600, false},
      {"ZZZ-596523ZZZ", -596523LL * 3600, true},
      {"ZZZ0000000000000000000000000000001", 3600, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    TimeZone zone{-1, !c.daylight};
    ASSERT_EQ(0, ParseTimeZone(c.text, &zone));
    EXPECT_EQ(c.offsetSeconds, zone.offsetSeconds);
    EXPECT_EQ(c.daylight, zone.daylight);
  }
}

TEST(ParseTimeZone, RejectsEverythingElseAndLeavesZoneAlone) {
  const char* const kCases[] = {
      "",
      "EST",
      "ES5EDT",
      "ESTX5EDT",
      "E5T5EDT",
      "EST+",
      "EST-",
      "EST+-5",
      "EST--5",
      "EST 5",
      " EST5",
      "EST5 ",
      "EST5ED",
      "EST5EDTX",
      "EST5EDT ",
      "EST5E1T",
      "EST5EDT,M4.1.0,M10.5.0",
      "EST5:30",
      "EST5.5",
      "EST0x5",
      "\xc4ST5",        // a letter outside A-Z
      "EST5\xc4" "DT",
      "EST596524",
      "EST-596524",
      "EST99999999999999999999999999999999999999999999999999",
      "EST-99999999999999999999999999999999999999999999999999EDT",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    TimeZone zone{12345, true};
    EXPECT_EQ(-1, ParseTimeZone(text, &zone));
    EXPECT_EQ(12345, zone.offsetSeconds);
    EXPECT_TRUE(zone.daylight);
  }
  TimeZone zone{12345, true};
  EXPECT_EQ(-1, ParseTimeZone(nullptr, &zone));
}

TEST(GetTimeZone, FallsBackToEasternTimeWhenTzIsUnsetOrUnusable) {
  struct Case {
    const char* tz;  // nullptr: unset
    std::int64_t offsetSeconds;
    bool daylight;
  };
  const Case kCases[] = {
      {nullptr, 18000, true},   {"", 18000, true},        {"garbage", 18000, true},
      {"EST5EDT,M3.2.0,M11.1.0", 18000, true},            {"CET-1CES", -3600, true},
      {"HST10", 36000, false},  {"GMT0", 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tz == nullptr ? "unset" : c.tz);
    ScopedTz tz(c.tz);
    const TimeZone zone = GetTimeZone();
    EXPECT_EQ(c.offsetSeconds, zone.offsetSeconds);
    EXPECT_EQ(c.daylight, zone.daylight);
  }
}

// A TZ that is set but not understood is worth a word; no TZ at all, or an
// empty one, is the ordinary way to ask for EST5EDT.
TEST(IsTimeZoneIgnored, HoldsForATzThatIsSetButNotUnderstood) {
  const struct {
    const char* tz;  // nullptr: unset
    bool ignored;
  } kCases[] = {
      {nullptr, false},
      {"", false},
      {"EST5EDT", false},
      {"UTC0", false},
      {"CET-1CES", false},
      {"UTC", true},
      {"Europe/Berlin", true},
      {":America/New_York", true},
      {"CET-1CEST", true},
      {"EST5EDT,M3.2.0,M11.1.0", true},
      {" ", true},
      {"EST596524", true},  // hours beyond the limit
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tz == nullptr ? "unset" : c.tz);
    EXPECT_EQ(IsTimeZoneIgnored(c.tz), c.ignored);
  }
}

TEST(FormatLocalTime, ShowsTheDocumentedEasternTimesWithTzUnset) {
  ScopedTz tz(nullptr);
  const TimeZone zone = GetTimeZone();
  struct Case {
    std::int32_t time;
    const char* text;
  };
  const Case kCases[] = {
      {0, "Thu Jan 01 00:00:00 1970"},
      {18000, "Thu Jan 01 00:00:00 1970"},
      {18001, "Thu Jan 01 00:00:01 1970"},
      {Utc(1992, 1, 1, 12), "Wed Jan 01 07:00:00 1992"},
      {Utc(1992, 7, 1, 12), "Wed Jul 01 08:00:00 1992"},
      {Utc(1992, 3, 3, 19, 5, 9), "Tue Mar 03 14:05:09 1992"},
      {Utc(1992, 4, 5, 6), "Sun Apr 05 01:00:00 1992"},
      {Utc(1992, 4, 5, 6, 59, 59), "Sun Apr 05 01:59:59 1992"},
      {Utc(1992, 4, 5, 7), "Sun Apr 05 03:00:00 1992"},
      {Utc(1992, 10, 25, 5, 59, 59), "Sun Oct 25 01:59:59 1992"},
      {Utc(1992, 10, 25, 6), "Sun Oct 25 02:00:00 1992"},
      {Utc(1992, 10, 25, 6, 59, 59), "Sun Oct 25 02:59:59 1992"},
      {Utc(1992, 10, 25, 7), "Sun Oct 25 02:00:00 1992"},
      // Before 1987 daylight saving began on the last Sunday in April.
      {Utc(1986, 4, 6, 7), "Sun Apr 06 02:00:00 1986"},
      {Utc(1986, 4, 27, 6, 59, 59), "Sun Apr 27 01:59:59 1986"},
      {Utc(1986, 4, 27, 7), "Sun Apr 27 03:00:00 1986"},
      {Utc(1987, 4, 5, 7), "Sun Apr 05 03:00:00 1987"},
      {Utc(2000, 2, 29, 23, 59, 59), "Tue Feb 29 18:59:59 2000"},
      {Utc(2037, 12, 31, 23, 59, 59), "Thu Dec 31 18:59:59 2037"},
      {INT32_MAX, "Mon Jan 18 22:14:07 2038"},
      {-1, "Thu Jan 01 00:00:00 1970"},
      {INT32_MIN, "Thu Jan 01 00:00:00 1970"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "time " << c.time);
    EXPECT_EQ(c.text, Text(c.time, zone));
  }
}

TEST(FormatLocalTime, ClampsToTheEpochByLocalStandardTime) {
  const TimeZone central = Zone("CET-1CES");
  EXPECT_EQ("Thu Jan 01 00:00:00 1970", Text(-3601, central));
  EXPECT_EQ("Thu Jan 01 00:00:00 1970", Text(-3600, central));
  EXPECT_EQ("Thu Jan 01 00:00:01 1970", Text(-3599, central));
  EXPECT_EQ("Thu Jan 01 01:00:00 1970", Text(0, central));
}

TEST(FormatLocalTime, HandlesTheLargestOffsetsWithoutOverflow) {
  const TimeZone farEast = Zone("AAA-596523BBB");
  const TimeZone farWest = Zone("AAA596523BBB");
  EXPECT_EQ("Tue Jan 19 03:00:00 2038", Text(0, farEast));
  EXPECT_EQ("Sun Feb 07 06:14:07 2106", Text(INT32_MAX, farEast));
  EXPECT_EQ("Thu Jan 01 00:00:00 1970", Text(INT32_MIN, farEast));
  EXPECT_EQ("Thu Jan 01 00:14:07 1970", Text(INT32_MAX, farWest));
  EXPECT_EQ("Thu Jan 01 00:00:00 1970", Text(INT32_MIN, farWest));
  EXPECT_EQ("Thu Jan 01 00:00:00 1970", Text(0, farWest));
}

// A zone in this program's form and the POSIX TZ strings that give the C
// library the same rules before 1987 and from 1987 on. The POSIX end rule is
// in daylight time: 3:00 daylight is 2:00 standard.
struct SweepZone {
  const char* ours;
  const char* posixBefore1987;
  const char* posixFrom1987;
};

const SweepZone kSweepZones[] = {
    {"EST5EDT", "EST5EDT,M4.5.0/2,M10.5.0/3", "EST5EDT,M4.1.0/2,M10.5.0/3"},
    {"CET-1CES", "CET-1CES,M4.5.0/2,M10.5.0/3", "CET-1CES,M4.1.0/2,M10.5.0/3"},
    {"NZS-12NZD", "NZS-12NZD,M4.5.0/2,M10.5.0/3", "NZS-12NZD,M4.1.0/2,M10.5.0/3"},
    {"HST10", "HST10", "HST10"},
};

const std::int32_t k1987 = Utc(1987, 1, 1, 0);

// Compares every whole hour, and the second before it, from month1/day1
// 00:00 to month2/day2 23:00 UTC of year with the library's text.
void CompareHours(const TimeZone& zone, int year, unsigned month1, unsigned day1,
                  unsigned month2, unsigned day2) {
  const std::int32_t first = Utc(year, month1, day1, 0);
  const std::int32_t last = Utc(year, month2, day2, 23);
  for (std::int32_t hour = first; hour <= last; hour += 3600) {
    for (std::int32_t t : {hour - 1, hour}) {
      const std::string ours = Text(t, zone);
      const std::string library = LibraryText(t);
      if (ours != library) {
        ADD_FAILURE() << "time " << t << ": ours " << ours << ", library " << library;
        return;
      }
    }
  }
}

TEST(FormatLocalTime, MatchesTheLibraryAroundEveryChangeFrom1970To2037) {
  for (const SweepZone& sweep : kSweepZones) {
    SCOPED_TRACE(sweep.ours);
    const TimeZone zone = Zone(sweep.ours);
    for (int year = 1970; year <= 2037; ++year) {
      SCOPED_TRACE(testing::Message() << "year " << year);
      ScopedTz tz(year < 1987 ? sweep.posixBefore1987 : sweep.posixFrom1987);
      CompareHours(zone, year, 3, 31, 5, 1);
      CompareHours(zone, year, 10, 23, 11, 1);
    }
  }
}

TEST(FormatLocalTime, MatchesTheLibraryAtRandomTimes) {
  std::mt19937 random(19920303u);
  std::uniform_int_distribution<std::int32_t> anyTime(INT32_MIN, INT32_MAX);
  std::int32_t times[20000];
  for (std::int32_t& t : times) t = anyTime(random);
  for (const SweepZone& sweep : kSweepZones) {
    SCOPED_TRACE(sweep.ours);
    const TimeZone zone = Zone(sweep.ours);
    for (bool before1987 : {true, false}) {
      ScopedTz tz(before1987 ? sweep.posixBefore1987 : sweep.posixFrom1987);
      int failures = 0;
      for (std::int32_t t : times) {
        if ((t < k1987) != before1987) continue;
        // The library shows local times before 1970; this program does not.
        const bool beforeEpoch = std::int64_t{t} - zone.offsetSeconds < 0;
        const std::string expected =
            beforeEpoch ? std::string("Thu Jan 01 00:00:00 1970") : LibraryText(t);
        const std::string ours = Text(t, zone);
        if (ours != expected && ++failures <= 5) {
          ADD_FAILURE() << "time " << t << ": ours " << ours << ", expected " << expected;
        }
      }
    }
  }
}

}  // namespace
