// Local time by the program's own rules or the C library's. Every sum of the
// own rules is taken in 64 bits, so no zone offset and no 32-bit time can
// overflow it; the offset limit keeps every local time between 1970 and
// 2106, with a four-digit year.
#include "report/local_time.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "report/zone_file.h"

static constexpr std::int64_t kSecondsPerHour = 3600;
static constexpr std::int64_t kSecondsPerDay = 86400;
static constexpr char kDayNames[] = "SunMonTueWedThuFriSat";
static constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Returns true for the letters A to Z and a to z, whatever the locale.
static bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Returns true for the digits 0 to 9.
static bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Returns text just past three letters, or nullptr when they are not there.
static const char* SkipZoneName(const char* text) {
  for (int i = 0; i < 3; ++i) {
    if (!IsAsciiLetter(text[i])) return nullptr;
  }
  return text + 3;
}

int ParseTimeZone(const char* text, TimeZone* zone) {
  if (text == nullptr) return -1;
  const char* p = SkipZoneName(text);
  if (p == nullptr) return -1;
  bool east = false;
  if (*p == '+' || *p == '-') {
    east = *p == '-';
    ++p;
  }
  if (!IsAsciiDigit(*p)) return -1;
  std::int64_t hours = 0;
  for (; IsAsciiDigit(*p); ++p) {
    hours = hours * 10 + (*p - '0');
    // Stopping here keeps even an endless digit string from overflowing.
    if (hours > kMaxZoneHours) return -1;
  }
  bool hasDaylight = false;
  if (*p != '\0') {
    p = SkipZoneName(p);
    if (p == nullptr || *p != '\0') return -1;
    hasDaylight = true;
  }
  zone->offsetSeconds = (east ? -hours : hours) * kSecondsPerHour;
  zone->daylight = hasDaylight;
  zone->library = false;
  return 0;
}

// Returns text just past a POSIX zone name: three or more letters, or three
// or more letters, digits, '+' and '-' between '<' and '>'. Returns nullptr
// when there is none.
static const char* SkipPosixName(const char* text) {
  const char* p = text;
  if (*p == '<') {
    for (++p; IsAsciiLetter(*p) || IsAsciiDigit(*p) || *p == '+' || *p == '-'; ++p) {
    }
    return *p == '>' && p - text > 3 ? p + 1 : nullptr;
  }
  while (IsAsciiLetter(*p)) ++p;
  return p - text >= 3 ? p : nullptr;
}

// Returns text just past a decimal number of 1 to maxDigits digits from
// lowest to highest, or nullptr when there is none.
static const char* SkipNumber(const char* text, int maxDigits, int lowest, int highest) {
  int value = 0;
  int digits = 0;
  for (; IsAsciiDigit(*text); ++text) {
    if (++digits > maxDigits) return nullptr;
    value = value * 10 + (*text - '0');
  }
  return digits > 0 && value >= lowest && value <= highest ? text : nullptr;
}

// Returns text just past [+-]hh[:mm[:ss]], the hours of at most maxDigits
// digits and at most maxHours, or nullptr when it is not there.
static const char* SkipClock(const char* text, int maxDigits, int maxHours) {
  if (*text == '+' || *text == '-') ++text;
  const char* p = SkipNumber(text, maxDigits, 0, maxHours);
  for (int part = 0; part < 2 && p != nullptr && *p == ':'; ++part) {
    p = SkipNumber(p + 1, 2, 0, 59);
  }
  return p;
}

// Returns text just past ",date[/time]" of a POSIX rule, the date Jn
// (1-365), n (0-365) or Mm.w.d, the time as the zone files write it (a sign
// and up to 167 hours allowed), or nullptr when it is not there.
static const char* SkipRuleChange(const char* text) {
  if (*text != ',') return nullptr;
  const char* p = text + 1;
  if (*p == 'J') {
    p = SkipNumber(p + 1, 3, 1, 365);
  } else if (*p == 'M') {
    p = SkipNumber(p + 1, 2, 1, 12);
    p = p != nullptr && *p == '.' ? SkipNumber(p + 1, 1, 1, 5) : nullptr;
    p = p != nullptr && *p == '.' ? SkipNumber(p + 1, 1, 0, 6) : nullptr;
  } else {
    p = SkipNumber(p, 3, 0, 365);
  }
  if (p != nullptr && *p == '/') p = SkipClock(p + 1, 3, 167);
  return p;
}

bool IsPosixTimeZone(const char* text) {
  if (text == nullptr) return false;
  const char* p = SkipPosixName(text);
  if (p != nullptr) p = SkipClock(p, 2, 24);
  if (p == nullptr) return false;
  if (*p == '\0') return true;
  p = SkipPosixName(p);
  if (p == nullptr) return false;
  if (*p != '\0' && *p != ',') p = SkipClock(p, 2, 24);
  if (p == nullptr) return false;
  if (*p == '\0') return true;
  p = SkipRuleChange(p);
  if (p != nullptr) p = SkipRuleChange(p);
  return p != nullptr && *p == '\0';
}

// Returns true when name is an absolute path to a zone file that the C
// library reads, or names one under TZDIR (when set and not empty) or else
// /usr/share/zoneinfo, as the library looks them up; false otherwise.
static bool IsZoneFile(const char* name) {
  if (*name == '/') return IsReadableZoneFile(name);
  const char* folder = std::getenv("TZDIR");
  if (folder == nullptr || *folder == '\0') folder = "/usr/share/zoneinfo";
  const std::string path = std::string(folder) + "/" + name;
  return IsReadableZoneFile(path.c_str());
}

bool IsTimeZoneIgnored(const char* text) {
  TimeZone unused;
  if (text == nullptr || *text == '\0' || ParseTimeZone(text, &unused) == 0) return false;
  const char* name = *text == ':' ? text + 1 : text;
  return !IsPosixTimeZone(name) && !IsZoneFile(name);
}

// Reads the C library's zone of TZ (text, or null when unset) with tzset,
// as the first tzset of a fresh process reads it. The library takes the
// changes of a POSIX TZ without rules from its posixrules file and moves
// them by offsets that the zone read before left behind: read a second
// time, EST5EDTX ends daylight saving an hour later than date shows. A TZ
// without rules whose offsets are both 0 leaves them as at the start;
// putenv swaps TZ for it without taking memory. No result.
static void ReadLibraryZone(const char* text) {
  const char* name = text != nullptr && *text == ':' ? text + 1 : text;
  if (IsPosixTimeZone(name) && std::strchr(name, ',') == nullptr) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "TZ=", 3) != 0) continue;
      char* const original = *entry;
      static char noOffsets[] = "TZ=UTC0UTC0";
      putenv(noOffsets);
      tzset();
      putenv(original);
      break;
    }
  }
  tzset();
}

TimeZone GetTimeZone() {
  const char* text = std::getenv("TZ");
  TimeZone zone{0, false, false};
  if (ParseTimeZone(text, &zone) == 0) return zone;
  // The C library reads what it can of such a value (JST-9 of "JST-9!"),
  // while the driver's note says UTC: the own rules make it UTC for certain.
  if (IsTimeZoneIgnored(text)) {
    zone.ignored = true;
    return zone;
  }
  ReadLibraryZone(text);
  zone.library = true;
  return zone;
}

// Returns the day that holds local, a count of seconds from 1970 on.
static std::chrono::sys_days DayOf(std::int64_t local) {
  return std::chrono::sys_days{
      std::chrono::days{static_cast<std::chrono::days::rep>(local / kSecondsPerDay)}};
}

// Returns the seconds from 1970 to 2:00 on day.
static std::int64_t TwoOClock(std::chrono::sys_days day) {
  return static_cast<std::int64_t>(day.time_since_epoch().count()) * kSecondsPerDay +
         2 * kSecondsPerHour;
}

// Returns true when standard, a local standard time from 1970 on, is within
// daylight saving: from 2:00 on the first Sunday in April (the last before
// 1987) up to 2:00 on the last Sunday in October, both in standard time.
static bool IsDaylightSaving(std::int64_t standard) {
  using namespace std::chrono;
  const year y = year_month_day{DayOf(standard)}.year();
  const sys_days startDay = y < year{1987} ? sys_days{y / April / Sunday[last]}
                                           : sys_days{y / April / Sunday[1]};
  const sys_days endDay{y / October / Sunday[last]};
  return standard >= TwoOClock(startDay) && standard < TwoOClock(endDay);
}

// Writes value, 0 to 99, as two digits at out.
static void PutTwoDigits(char* out, unsigned value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// The fields of a local time text, each within its range.
struct ClockText {
  unsigned weekday;  // 0 for Sunday
  unsigned month;    // 1 to 12
  unsigned day;      // 1 to 31
  unsigned hour;     // 0 to 23
  unsigned minute;   // 0 to 59
  unsigned second;   // 0 to 60, a leap second included
  unsigned year;     // 1970 to 9999
};

// Writes parts as "Tue Mar 03 14:05:09 1992" and a terminating zero.
static void WriteClockText(const ClockText& parts, char text[25]) {
  std::memcpy(text, kDayNames + 3 * parts.weekday, 3);
  text[3] = ' ';
  std::memcpy(text + 4, kMonthNames + 3 * (parts.month - 1), 3);
  text[7] = ' ';
  PutTwoDigits(text + 8, parts.day);
  text[10] = ' ';
  PutTwoDigits(text + 11, parts.hour);
  text[13] = ':';
  PutTwoDigits(text + 14, parts.minute);
  text[16] = ':';
  PutTwoDigits(text + 17, parts.second);
  text[19] = ' ';
  PutTwoDigits(text + 20, parts.year / 100);
  PutTwoDigits(text + 22, parts.year % 100);
  text[24] = '\0';
}

// Returns the fields of time in zone by the program's own rules, local
// standard times before 1970 clamped to the start of 1970.
static ClockText OwnClockText(std::int32_t time, const TimeZone& zone) {
  using namespace std::chrono;
  std::int64_t local = std::int64_t{time} - zone.offsetSeconds;
  if (local < 0) {
    local = 0;
  } else if (zone.daylight && IsDaylightSaving(local)) {
    local += kSecondsPerHour;
  }
  const sys_days day = DayOf(local);
  const year_month_day date{day};
  const unsigned secondOfDay = static_cast<unsigned>(local % kSecondsPerDay);
  return ClockText{weekday{day}.c_encoding(),
                   static_cast<unsigned>(date.month()),
                   static_cast<unsigned>(date.day()),
                   secondOfDay / 3600,
                   secondOfDay / 60 % 60,
                   secondOfDay % 60,
                   static_cast<unsigned>(static_cast<int>(date.year()))};
}

// Returns the fields of time in the C library's zone, local times before
// 1970 clamped to the start of 1970. Should the library fail, or give a
// year past 9999 (only a forged zone file can), the time is shown in UTC.
static ClockText LibraryClockText(std::int32_t time) {
  const std::time_t t = time;
  std::tm parts{};
  if (localtime_r(&t, &parts) == nullptr || parts.tm_year > 9999 - 1900) {
    return OwnClockText(time, TimeZone{0, false, false});
  }
  if (parts.tm_year < 70) return OwnClockText(0, TimeZone{0, false, false});
  return ClockText{static_cast<unsigned>(parts.tm_wday), static_cast<unsigned>(parts.tm_mon) + 1,
                   static_cast<unsigned>(parts.tm_mday), static_cast<unsigned>(parts.tm_hour),
                   static_cast<unsigned>(parts.tm_min),  static_cast<unsigned>(parts.tm_sec),
                   static_cast<unsigned>(parts.tm_year) + 1900};
}

void FormatLocalTime(std::int32_t time, const TimeZone& zone, char text[25]) {
  WriteClockText(zone.library ? LibraryClockText(time) : OwnClockText(time, zone), text);
}
