// Tests of the local-time texts: the program's own zone rules read from TZ,
// their daylight saving changes and a sweep against the C library under
// equivalent POSIX TZ strings; which TZ values go to the C library (zone
// files it cannot read included), and its texts for them, as date shows
// them whatever zone was read before.
#include "report/local_time.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/run_program.h"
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
  TimeZone zone{-1, false, true};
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
    TimeZone zone{-1, !c.daylight, true};
    ASSERT_EQ(0, ParseTimeZone(c.text, &zone));
    EXPECT_EQ(c.offsetSeconds, zone.offsetSeconds);
    EXPECT_EQ(c.daylight, zone.daylight);
    EXPECT_FALSE(zone.library);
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
    TimeZone zone{12345, true, true};
    EXPECT_EQ(-1, ParseTimeZone(text, &zone));
    EXPECT_EQ(12345, zone.offsetSeconds);
    EXPECT_TRUE(zone.daylight);
    EXPECT_TRUE(zone.library);
  }
  TimeZone zone{12345, true, true};
  EXPECT_EQ(-1, ParseTimeZone(nullptr, &zone));
}

TEST(IsPosixTimeZone, AcceptsTheWholePosixFormOnly) {
  const struct {
    const char* text;
    bool accepted;
  } kCases[] = {
      {"EST5", true},
      {"EST+5", true},
      {"UTC0", true},
      {"IST-5:30", true},
      {"ABC-12:34:56", true},
      {"ABC24", true},
      {"ABCDEFGHIJ5", true},
      {"<+0330>-3:30", true},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", true},
      {"CET-1CEST", true},
      {"CET-1CEST,M3.5.0,M10.5.0/3", true},
      {"EST5EDT4,M3.2.0/2:00:00,M11.1.0/2:00:00", true},
      {"EST5EDT,J60/2,J300/2", true},
      {"EST5EDT,0,365", true},
      {"AAA5BBB,M12.5.6/167,M1.1.0/-167", true},
      {"EST5EDT", true},  // the program's own form is a POSIX string too
      {nullptr, false},
      {"", false},
      {"EST", false},
      {"ES5", false},
      {"E5T5", false},
      {"EST25", false},
      {"EST123", false},
      {"EST5:60", false},
      {"EST5:3:", false},
      {"EST5:", false},
      {"EST+", false},
      {"<AB>5", false},
      {"<ABC5", false},
      {"<A_C>5", false},
      {"EST5ED", false},
      {"EST5EDT,", false},
      {"EST5EDT,M3.2.0", false},
      {"EST5EDT,M3.2.0,", false},
      {"EST5EDT,M13.1.0,M11.1.0", false},
      {"EST5EDT,M0.1.0,M11.1.0", false},
      {"EST5EDT,M3.6.0,M11.1.0", false},
      {"EST5EDT,M3.0.0,M11.1.0", false},
      {"EST5EDT,M3.2.7,M11.1.0", false},
      {"EST5EDT,M3.2,M11.1.0", false},
      {"EST5EDT,J0,J300", false},
      {"EST5EDT,J366,J1", false},
      {"EST5EDT,366,1", false},
      {"EST5EDT,M3.2.0/168,M11.1.0", false},
      {"EST5EDT,M3.2.0/,M11.1.0", false},
      {"EST5EDT,M3.2.0,M11.1.0x", false},
      {"EST5EDT,M3.2.0,M11.1.0,M12.1.0", false},
      {"EST5 ", false},
      {"JST-9!", false},
      {"Europe/Berlin", false},
      {":EST5", false},
      {"UTC", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text == nullptr ? "null" : c.text);
    EXPECT_EQ(IsPosixTimeZone(c.text), c.accepted);
  }
}

// A TZ that is set but read neither by this program nor by the C library
// is worth a word; no TZ at all, or an empty one, is the C library's.
TEST(IsTimeZoneIgnored, HoldsForATzThatNeitherThisProgramNorTheLibraryReads) {
  ScopedTzDir tzDir(nullptr);
  const struct {
    const char* tz;  // nullptr: unset
    bool ignored;
  } kCases[] = {
      {nullptr, false},
      {"", false},
      {"EST5EDT", false},
      {"UTC0", false},
      {"CET-1CES", false},
      {"EST596523", false},  // the program's own form, beyond POSIX hours
      {"UTC", false},
      {"Europe/Berlin", false},
      {":Europe/Berlin", false},
      {":America/New_York", false},
      {"/usr/share/zoneinfo/Asia/Tokyo", false},
      {":/usr/share/zoneinfo/Asia/Tokyo", false},
      {"CET-1CEST", false},
      {":CET-1CEST,M3.5.0,M10.5.0/3", false},
      {"EST5EDT,M3.2.0,M11.1.0", false},
      {" ", true},
      {":", true},
      {"EST596524", true},  // hours beyond both forms
      {"Nowhere/Land", true},
      {"garbage!!", true},
      {"JST-9!", true},
      {"Europe", true},                   // a folder of the zone database
      {"/usr/share/zoneinfo", true},
      {"Berlin", true},                   // a file only under Europe/
      {"/etc/passwd", true},              // a file, but no zone file
      {"/dev/null", true},
      {"usr/share/zoneinfo/UTC", true},   // relative: under the database
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tz == nullptr ? "unset" : c.tz);
    EXPECT_EQ(IsTimeZoneIgnored(c.tz), c.ignored);
  }
}

// The C library's text of time under TZ, clamped as the program clamps.
std::string ClampedLibraryText(std::int32_t time) {
  const std::time_t t = time;
  std::tm parts{};
  if (localtime_r(&t, &parts) != nullptr && parts.tm_year < 70) {
    return "Thu Jan 01 00:00:00 1970";
  }
  return LibraryText(time);
}

const std::int32_t kExampleStart = Utc(1992, 3, 3, 19, 5, 9);

TEST(FormatLocalTime, UsesTheLibraryForEveryTzOfAnotherReadableForm) {
  ScopedTzDir tzDir(nullptr);
  struct Case {
    const char* tz;
    std::int32_t time;
    const char* text;
  };
  const Case kCases[] = {
      {"UTC", kExampleStart, "Tue Mar 03 19:05:09 1992"},
      {"", kExampleStart, "Tue Mar 03 19:05:09 1992"},
      {"Europe/Berlin", kExampleStart, "Tue Mar 03 20:05:09 1992"},
      {"Europe/Berlin", Utc(1992, 7, 1, 12), "Wed Jul 01 14:00:00 1992"},
      {"Europe/Berlin", Utc(2021, 10, 31, 0, 59, 59), "Sun Oct 31 02:59:59 2021"},
      {"Europe/Berlin", Utc(2021, 10, 31, 1), "Sun Oct 31 02:00:00 2021"},
      {":Europe/Berlin", Utc(1992, 7, 1, 12), "Wed Jul 01 14:00:00 1992"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2021, 3, 28, 0, 59, 59), "Sun Mar 28 01:59:59 2021"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2021, 3, 28, 1), "Sun Mar 28 03:00:00 2021"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2021, 12, 24, 18), "Fri Dec 24 19:00:00 2021"},
      {"<+0330>-3:30", kExampleStart, "Tue Mar 03 22:35:09 1992"},
      {"/usr/share/zoneinfo/Asia/Tokyo", kExampleStart, "Wed Mar 04 04:05:09 1992"},
      // The second Sunday in March by POSIX rules; the program's own rules
      // for EST5EDT start in April.
      {"EST5EDT,M3.2.0,M11.1.0", Utc(2007, 3, 11, 7), "Sun Mar 11 03:00:00 2007"},
      // Clamped by the local time before 1970 only.
      {"UTC", -1, "Thu Jan 01 00:00:00 1970"},
      {"UTC", 0, "Thu Jan 01 00:00:00 1970"},
      {"UTC", INT32_MAX, "Tue Jan 19 03:14:07 2038"},
      {"Asia/Tokyo", -3600, "Thu Jan 01 08:00:00 1970"},
      {"Asia/Tokyo", INT32_MIN, "Thu Jan 01 00:00:00 1970"},
      {"America/New_York", 0, "Thu Jan 01 00:00:00 1970"},
      {"America/New_York", 18000, "Thu Jan 01 00:00:00 1970"},
      {"America/New_York", 18001, "Thu Jan 01 00:00:01 1970"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.tz << " time " << c.time);
    ScopedTz tz(c.tz);
    const TimeZone zone = GetTimeZone();
    EXPECT_TRUE(zone.library);
    EXPECT_EQ(c.text, Text(c.time, zone));
  }
}

TEST(FormatLocalTime, FindsZoneNamesUnderTzDir) {
  ScratchDir scratch;
  std::filesystem::create_directories(scratch.Path("My"));
  std::filesystem::copy_file("/usr/share/zoneinfo/Asia/Kolkata", scratch.Path("My/Zone"));
  {
    ScopedTzDir tzDir(nullptr);
    ScopedTz tz("My/Zone");
    EXPECT_TRUE(IsTimeZoneIgnored("My/Zone"));
    EXPECT_EQ("Tue Mar 03 19:05:09 1992", Text(kExampleStart, GetTimeZone()));
  }
  {
    ScopedTzDir tzDir(scratch.path.c_str());
    ScopedTz tz("My/Zone");
    EXPECT_FALSE(IsTimeZoneIgnored("My/Zone"));
    EXPECT_FALSE(IsTimeZoneIgnored(":My/Zone"));
    EXPECT_TRUE(IsTimeZoneIgnored("Europe/Berlin"));  // only TZDIR is searched
    const TimeZone zone = GetTimeZone();
    EXPECT_TRUE(zone.library);
    EXPECT_EQ("Wed Mar 04 00:35:09 1992", Text(kExampleStart, zone));
  }
  {
    ScopedTzDir tzDir("");  // empty: the usual database
    EXPECT_FALSE(IsTimeZoneIgnored("Europe/Berlin"));
    EXPECT_TRUE(IsTimeZoneIgnored("My/Zone"));
  }
}

// What date shows for time under tz, in the program's layout.
std::string DateText(const char* tz, std::int32_t time, const ScratchDir& scratch) {
  const CommandResult date =
      RunCommand({"date", "-d", "@" + std::to_string(time), "+%a %b %d %H:%M:%S %Y"}, "",
                 {std::string("TZ=") + tz}, scratch);
  EXPECT_EQ(0, date.status) << date.err;
  return date.out.substr(0, date.out.find('\n'));
}

// The C library takes the changes of a POSIX TZ without rules from its
// posixrules file and moves them by what the zone read before left behind:
// read twice in one process, EST5EDTX ends daylight saving an hour later
// than in a fresh one. The text must be date's, whatever came before.
TEST(FormatLocalTime, ShowsWhatDateShowsForAPosixTzWithoutRules) {
  ScopedTzDir tzDir(nullptr);
  ScratchDir scratch;
  const char* const kZones[] = {"EST5EDTX", "CET-1CEST", "EST5EDT4", "PST8PDTX", ":EST5EDTX"};
  const char* const kBefore[] = {nullptr, "EST5EDTX", "AAA5BBB7", "America/New_York",
                                 "Asia/Tokyo", "UTC0"};
  const std::int32_t kTimes[] = {877845590, Utc(1997, 10, 26, 1, 30), Utc(1997, 4, 6, 7),
                                 Utc(2021, 3, 28, 1)};
  for (const char* tz : kZones) {
    for (std::int32_t time : kTimes) {
      const std::string expected = DateText(tz, time, scratch);
      for (const char* before : kBefore) {
        SCOPED_TRACE(testing::Message() << tz << " at " << time << " after "
                                        << (before == nullptr ? "itself" : before));
        {
          ScopedTz earlier(before == nullptr ? tz : before);
          GetTimeZone();
        }
        ScopedTz now(tz);
        const TimeZone zone = GetTimeZone();
        EXPECT_TRUE(zone.library);
        EXPECT_EQ(expected, Text(time, zone));
        EXPECT_STREQ(tz, std::getenv("TZ"));
      }
    }
  }
  EXPECT_EQ("Sun Oct 26 00:59:50 1997", DateText("EST5EDTX", 877845590, scratch));
}

// The parts of a small compiled zone file, each of which a case may spoil:
// one type, 3 hours east of UTC and named ZZZ, one change into it at 0.
struct ZoneShape {
  char version = '2';  // '\0' is version 1: no second header, no footer
  // UT and standard indicators, leap seconds, changes, types, name bytes.
  std::uint32_t counts[6] = {0, 0, 0, 1, 1, 4};
  unsigned char typeIndex = 0;  // of the change
  unsigned char daylight = 0;   // of each type
  unsigned char nameIndex = 0;  // of each type
  const char* secondMagic = "TZif";
  std::string footer = "\nZZZ-3\n";
  std::size_t keep = std::string::npos;  // bytes kept from the start
  std::size_t cut = 0;                   // bytes cut from the end
};

void AppendBigEndian(std::string* bytes, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) bytes->push_back(static_cast<char>(value >> (8 * i)));
}

std::string ZoneHeader(const ZoneShape& shape, const char* magic) {
  std::string header(magic, 4);
  header.push_back(shape.version);
  header.append(15, '\0');
  for (std::uint32_t count : shape.counts) AppendBigEndian(&header, count, 4);
  return header;
}

// The data block after a header, with times of width bytes and no more
// than 64 of anything, whatever the header says.
std::string ZoneBlock(const ZoneShape& shape, int width) {
  auto count = [&](int i) { return std::min<std::uint32_t>(shape.counts[i], 64); };
  std::string block;
  for (std::uint32_t i = 0; i < count(3); ++i) AppendBigEndian(&block, 0, width);
  block.append(count(3), static_cast<char>(shape.typeIndex));
  for (std::uint32_t i = 0; i < count(4); ++i) {
    AppendBigEndian(&block, 3 * 3600, 4);
    block.push_back(static_cast<char>(shape.daylight));
    block.push_back(static_cast<char>(shape.nameIndex));
  }
  std::string names("ZZZ", 4);
  names.resize(count(5), '\0');
  block += names;
  for (std::uint32_t i = 0; i < count(2); ++i) {
    AppendBigEndian(&block, 0, width);  // a leap second at 0 of no correction
    AppendBigEndian(&block, 0, 4);
  }
  block.append(count(1) + count(0), '\0');
  return block;
}

std::string ZoneFileBytes(const ZoneShape& shape) {
  std::string bytes = ZoneHeader(shape, "TZif") + ZoneBlock(shape, 4);
  if (shape.version != '\0') {
    bytes += ZoneHeader(shape, shape.secondMagic) + ZoneBlock(shape, 8) + shape.footer;
  }
  bytes.resize(std::min(shape.keep, bytes.size() - shape.cut));
  return bytes;
}

// Each file, under TZDIR, is a zone for the program exactly when the C
// library reads it, as the offset it gives shows. A file without a type the
// library takes, and its localtime then reads memory that it never filled
// (and may crash): such a file is not asked about.
TEST(IsTimeZoneIgnored, HoldsForAZoneFileThatTheLibraryCannotRead) {
  struct Case {
    const char* name;
    void (*spoil)(ZoneShape*);
    bool readable;
  };
  const Case kCases[] = {
      {"version 2", [](ZoneShape*) {}, true},
      {"version 1", [](ZoneShape* z) { z->version = '\0'; }, true},
      {"version 3", [](ZoneShape* z) { z->version = '3'; }, true},
      {"indicators", [](ZoneShape* z) { z->counts[0] = z->counts[1] = 1; }, true},
      {"a leap second", [](ZoneShape* z) { z->counts[2] = 1; }, true},
      {"an empty footer", [](ZoneShape* z) { z->footer = "\n\n"; }, true},
      {"a name index at the end of the names", [](ZoneShape* z) { z->nameIndex = 4; }, true},
      {"the magic alone", [](ZoneShape* z) { z->keep = 4; }, false},
      {"a header cut short", [](ZoneShape* z) { z->keep = 43; }, false},
      {"version 1 cut short", [](ZoneShape* z) { z->version = '\0'; z->cut = 1; }, false},
      {"no second header", [](ZoneShape* z) { z->keep = 44 + 15; }, false},
      {"a second header without magic", [](ZoneShape* z) { z->secondMagic = "TZii"; }, false},
      {"no footer", [](ZoneShape* z) { z->footer = ""; }, false},
      {"a footer of a line end alone", [](ZoneShape* z) { z->footer = "\n"; }, false},
      {"the 64-bit block cut short", [](ZoneShape* z) { z->cut = 10; }, false},
      {"a change to a type not there", [](ZoneShape* z) { z->typeIndex = 1; }, false},
      {"a daylight flag of 2", [](ZoneShape* z) { z->daylight = 2; }, false},
      {"a name index past the names", [](ZoneShape* z) { z->nameIndex = 5; }, false},
      {"more standard indicators than types", [](ZoneShape* z) { z->counts[1] = 2; }, false},
      {"more UT indicators than types", [](ZoneShape* z) { z->counts[0] = 2; }, false},
      {"a negative count", [](ZoneShape* z) { z->counts[2] = 0xFFFFFFFFu; }, false},
      {"no type", [](ZoneShape* z) { for (auto& c : z->counts) c = 0; }, false},
  };
  ScratchDir scratch;
  std::filesystem::create_directories(scratch.Path("Test"));
  ScopedTzDir tzDir(scratch.path.c_str());
  int number = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ZoneShape shape;
    c.spoil(&shape);
    // A name of its own for each: the library keeps a file it has read.
    const std::string name = "Test/Zone" + std::to_string(++number);
    WriteFileBytes(scratch.Path(name), ZoneFileBytes(shape));
    EXPECT_EQ(!c.readable, IsTimeZoneIgnored(name.c_str()));
    ScopedTz tz(name.c_str());
    const std::time_t t = 1000000000;
    std::tm parts{};
    if (shape.counts[4] != 0) {
      ASSERT_NE(nullptr, localtime_r(&t, &parts));
      EXPECT_EQ(c.readable ? 3 * 3600 : 0, parts.tm_gmtoff) << "the library's offset";
    }
    const TimeZone zone = GetTimeZone();
    EXPECT_EQ(c.readable, zone.library);
    EXPECT_EQ(!c.readable, zone.ignored);
    EXPECT_EQ(c.readable ? "Sun Sep 09 04:46:40 2001" : "Sun Sep 09 01:46:40 2001",
              Text(1000000000, zone));
  }
}

// Unset, TZ is the system's zone; the test cannot choose it, but can ask
// the C library what it makes of it.
TEST(FormatLocalTime, ShowsTheSystemZoneWithTzUnset) {
  ScopedTz tz(nullptr);
  const TimeZone zone = GetTimeZone();
  ASSERT_TRUE(zone.library);
  for (std::int32_t t : {kExampleStart, Utc(1992, 7, 1, 12), Utc(2021, 10, 31, 1), INT32_MAX,
                         std::int32_t{0}, std::int32_t{-1}, INT32_MIN}) {
    SCOPED_TRACE(testing::Message() << "time " << t);
    EXPECT_EQ(ClampedLibraryText(t), Text(t, zone));
  }
}

// Such a TZ gives UTC, as the note says, even where the C library would
// read a part of it.
TEST(FormatLocalTime, ShowsUtcForATzThatIsNotUnderstood) {
  for (const char* value : {"Nowhere/Land", "garbage!!", "JST-9!", ":", "EST596524"}) {
    SCOPED_TRACE(value);
    ScopedTz tz(value);
    const TimeZone zone = GetTimeZone();
    EXPECT_FALSE(zone.library);
    EXPECT_EQ("Tue Mar 03 19:05:09 1992", Text(kExampleStart, zone));
    EXPECT_EQ("Tue Jan 19 03:14:07 2038", Text(INT32_MAX, zone));
    EXPECT_EQ("Thu Jan 01 00:00:00 1970", Text(-1, zone));
  }
}

// A TZ of the program's own form keeps its own rules, where the zone files
// of the same names follow today's US dates.
TEST(FormatLocalTime, KeepsTheOwnRulesForTheOwnForm) {
  struct Case {
    const char* tz;
    std::int32_t time;
    const char* text;
  };
  const Case kCases[] = {
      {"EST5EDT", Utc(2007, 3, 11, 7), "Sun Mar 11 02:00:00 2007"},
      {"EST5EDT", Utc(2007, 11, 4, 5, 30), "Sun Nov 04 00:30:00 2007"},
      {"PST8PDT", Utc(2007, 3, 11, 10), "Sun Mar 11 02:00:00 2007"},
      {"PST8PDT", Utc(1992, 7, 1, 12), "Wed Jul 01 05:00:00 1992"},
      {"EST5", Utc(1992, 7, 1, 12), "Wed Jul 01 07:00:00 1992"},
      {"CET-1CES", Utc(1992, 4, 5, 0, 59, 59), "Sun Apr 05 01:59:59 1992"},
      {"CET-1CES", Utc(1992, 4, 5, 1), "Sun Apr 05 03:00:00 1992"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.tz << " time " << c.time);
    ScopedTz tz(c.tz);
    const TimeZone zone = GetTimeZone();
    EXPECT_FALSE(zone.library);
    EXPECT_EQ(c.text, Text(c.time, zone));
  }
}

TEST(FormatLocalTime, ShowsTheDocumentedEasternTimesWithTzEST5EDT) {
  ScopedTz tz("EST5EDT");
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
