// Fuzz target: the TZ parse against a hand check of its grammar, the local
// time text of arbitrary times in arbitrary zones against the C library's
// UTC calendar with the daylight rules worked out apart, the POSIX TZ check
// against a pattern of that form and the C library's names, and the texts
// of every TZ that goes to the C library or is not understood.
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "report/local_time.h"

namespace {

constexpr std::int64_t kHour = 3600;

// Returns when holds; else reports what broke and aborts, which libFuzzer
// takes as a finding.
void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_local_time: %s\n", what);
    std::abort();
  }
}

// Returns true if text[at] is one of chars (never for the terminating 0).
bool IsOneOf(const std::string& text, std::size_t at, const char* chars) {
  return at < text.size() && text[at] != '\0' && std::strchr(chars, text[at]) != nullptr;
}

const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char kDigits[] = "0123456789";

struct ZoneModel {
  bool accepted = false;
  std::int64_t offsetSeconds = 0;
  bool daylight = false;
};

// Returns what the TZ grammar makes of text: three letters, an optional
// sign, one or more digits (at most kMaxZoneHours), optionally three letters.
ZoneModel ModelZone(const std::string& text) {
  ZoneModel model;
  std::size_t at = 0;
  for (; at < 3; ++at) {
    if (!IsOneOf(text, at, kLetters)) return model;
  }
  bool east = false;
  if (IsOneOf(text, at, "+-")) east = text[at++] == '-';
  std::size_t digitsStart = at;
  while (IsOneOf(text, at, kDigits)) ++at;
  if (at == digitsStart) return model;
  std::string digits = text.substr(digitsStart, at - digitsStart);
  digits.erase(0, digits.find_first_not_of('0'));  // all zeros leave it empty
  if (digits.size() > 6 || (digits.empty() ? 0 : std::stoll(digits)) > kMaxZoneHours) {
    return model;
  }
  const std::int64_t hours = digits.empty() ? 0 : std::stoll(digits);
  if (at != text.size()) {
    for (int i = 0; i < 3; ++i, ++at) {
      if (!IsOneOf(text, at, kLetters)) return model;
    }
    if (at != text.size()) return model;
    model.daylight = true;
  }
  model.accepted = true;
  model.offsetSeconds = (east ? -hours : hours) * kHour;
  return model;
}

// Returns the UTC calendar text of seconds since 1970 from the C library.
std::string CalendarText(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  Check(gmtime_r(&t, &parts) != nullptr, "gmtime_r failed");
  char text[64];
  Check(strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &parts) == 24,
        "reference text is not 24 characters");
  return text;
}

// Returns the seconds since 1970 of 2:00 on the given day.
std::int64_t TwoOClock(int year, int month, int day) {
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = 2;
  return static_cast<std::int64_t>(timegm(&parts));
}

// Returns the weekday, 0 for Sunday, of the day that holds seconds.
int WeekdayOf(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  gmtime_r(&t, &parts);
  return parts.tm_wday;
}

// Returns true if standard, a local standard time, is within US daylight
// saving: from 2:00 on the first Sunday in April (the last before 1987) to
// 2:00 on the last Sunday in October.
bool ModelDaylight(std::int64_t standard) {
  const time_t t = static_cast<time_t>(standard);
  struct tm parts;
  gmtime_r(&t, &parts);
  const int year = parts.tm_year + 1900;
  int startDay = year < 1987 ? 30 : 1;
  while (WeekdayOf(TwoOClock(year, 4, startDay)) != 0) startDay += year < 1987 ? -1 : 1;
  int endDay = 31;
  while (WeekdayOf(TwoOClock(year, 10, endDay)) != 0) --endDay;
  return standard >= TwoOClock(year, 4, startDay) && standard < TwoOClock(year, 10, endDay);
}

// Returns the text of time in zone, checked for its 24-character shape and
// a year from 1970 to 2106; aborts on a broken invariant.
std::string CheckedText(std::int32_t time, const TimeZone& zone) {
  char text[32];
  std::memset(text, 0x55, sizeof text);
  FormatLocalTime(time, zone, text);
  Check(text[24] == '\0', "text not terminated after 24 characters");
  for (std::size_t i = 25; i < sizeof text; ++i) Check(text[i] == 0x55, "wrote past the text");
  const std::string shown(text);
  Check(shown.size() == 24, "text is not 24 characters");
  const char kShape[] = "Aaa Aaa 99 99:99:99 9999";
  for (std::size_t i = 0; i < 24; ++i) {
    const char c = shown[i];
    switch (kShape[i]) {
      case 'A': Check(c >= 'A' && c <= 'Z', "shape: capital"); break;
      case 'a': Check(c >= 'a' && c <= 'z', "shape: letter"); break;
      case '9': Check(c >= '0' && c <= '9', "shape: digit"); break;
      default: Check(c == kShape[i], "shape: separator"); break;
    }
  }
  const int year = std::atoi(text + 20);
  Check(year >= 1970 && year <= 2106, "year out of 1970 to 2106");
  return shown;
}

// Checks the text of time in zone, by the own rules; aborts on a broken
// invariant.
void CheckTimeText(std::int32_t time, const TimeZone& zone) {
  const std::string shown = CheckedText(time, zone);
  const std::int64_t standard = std::int64_t{time} - zone.offsetSeconds;
  std::string expected;
  if (standard < 0) {
    expected = "Thu Jan 01 00:00:00 1970";
  } else {
    const bool daylight = zone.daylight && ModelDaylight(standard);
    expected = CalendarText(standard + (daylight ? kHour : 0));
  }
  Check(shown == expected, "text differs from the calendar");
}

// The POSIX TZ form as a pattern: names, offsets of 0 to 24 hours, and the
// rule's dates and times, each number at most its digits and within range.
const std::regex kPosixForm(
    "([A-Za-z]{3,}|<[A-Za-z0-9+-]{3,}>)"
    "[+-]?(0?[0-9]|1[0-9]|2[0-4])(:[0-5]?[0-9](:[0-5]?[0-9])?)?"
    "(([A-Za-z]{3,}|<[A-Za-z0-9+-]{3,}>)"
    "([+-]?(0?[0-9]|1[0-9]|2[0-4])(:[0-5]?[0-9](:[0-5]?[0-9])?)?)?"
    "((,(J(0{0,2}[1-9]|0?[1-9][0-9]|[12][0-9][0-9]|3[0-5][0-9]|36[0-5])"
    "|(0{0,2}[0-9]|0?[1-9][0-9]|[12][0-9][0-9]|3[0-5][0-9]|36[0-5])"
    "|M(0?[1-9]|1[0-2])\\.[1-5]\\.[0-6])"
    "(/[+-]?(0{0,2}[0-9]|0?[1-9][0-9]|1[0-5][0-9]|16[0-7])(:[0-5]?[0-9](:[0-5]?[0-9])?)?)?"
    "){2})?)?");

// Returns the name that text opens with, less its quotes.
std::string LeadingName(const std::string& text) {
  if (!text.empty() && text[0] == '<') return text.substr(1, text.find('>') - 1);
  std::size_t end = 0;
  while (IsOneOf(text, end, kLetters)) ++end;
  return text.substr(0, end);
}

// Checks what GetTimeZone makes of text as TZ: the own rules for the own
// form, UTC by the own rules for a value not understood, else the C
// library, whose texts keep their shape; aborts on a broken invariant.
void CheckZoneOfTz(const std::string& text, std::int32_t time) {
  setenv("TZ", text.c_str(), 1);
  const TimeZone zone = GetTimeZone();
  TimeZone own{};
  if (ParseTimeZone(text.c_str(), &own) == 0) {
    Check(!zone.library && zone.offsetSeconds == own.offsetSeconds &&
              zone.daylight == own.daylight,
          "own form not read by the own rules");
  } else if (IsTimeZoneIgnored(text.c_str())) {
    Check(!zone.library && zone.offsetSeconds == 0 && !zone.daylight,
          "a TZ not understood is not UTC");
  } else {
    Check(zone.library, "a readable TZ not given to the C library");
  }
  CheckedText(time, zone);
  CheckedText(INT32_MIN, zone);
  CheckedText(INT32_MAX, zone);
}

// Checks the POSIX TZ check of text against the pattern and, for a POSIX
// string, against the zone names the C library reads from it.
void CheckPosixForm(const std::string& text) {
  const bool accepted = IsPosixTimeZone(text.c_str());
  Check(!accepted || !IsPosixTimeZone((text + "!").c_str()), "trailing junk accepted");
  // The pattern recurses per character: keep it to texts of a TZ's size.
  if (text.size() > 80) return;
  Check(accepted == std::regex_match(text, kPosixForm), "POSIX check differs from the pattern");
  if (!accepted || text.find('/') != std::string::npos) return;
  setenv("TZ", text.c_str(), 1);
  tzset();
  // A zone file of the same name (GMT0, EST5EDT) names its zones alike.
  Check(LeadingName(text) == tzname[0], "the C library reads another standard name");
}

// Returns the 32-bit little-endian value at p.
std::uint32_t Little(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

// Input: a 32-bit time, 4 bytes for a zone of whole hours, then the TZ text
// (up to a NUL). Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const auto time = static_cast<std::int32_t>(Little(data));
  const std::string text(reinterpret_cast<const char*>(data + 8),
                         strnlen(reinterpret_cast<const char*>(data + 8), size - 8));

  const TimeZone untouched{-7, true, true};
  TimeZone zone = untouched;
  const int parsed = ParseTimeZone(text.c_str(), &zone);
  const ZoneModel model = ModelZone(text);
  Check((parsed == 0) == model.accepted, "parse result differs from the grammar");
  if (parsed == 0) {
    Check(zone.offsetSeconds == model.offsetSeconds && zone.daylight == model.daylight &&
              !zone.library,
          "parsed zone differs");
    CheckTimeText(time, zone);
  } else {
    Check(zone.offsetSeconds == untouched.offsetSeconds && zone.daylight == untouched.daylight &&
              zone.library == untouched.library,
          "zone changed by a failed parse");
  }
  Check(ParseTimeZone(nullptr, &zone) == -1, "null text accepted");

  const std::uint32_t zoneBits = Little(data + 4);
  const std::int64_t span = 2 * kMaxZoneHours + 1;
  const std::int64_t hours = static_cast<std::int64_t>(zoneBits >> 1) % span - kMaxZoneHours;
  CheckTimeText(time, TimeZone{hours * kHour, (zoneBits & 1u) != 0, false});
  CheckTimeText(time, TimeZone{5 * kHour, true, false});

  CheckPosixForm(text);
  CheckZoneOfTz(text, time);
  return 0;
}
