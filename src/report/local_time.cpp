// Local time by the program's own rules. Every sum is taken in 64 bits, so
// no zone offset and no 32-bit time can overflow it; the offset limit keeps
// every local time between 1970 and 2106, with a four-digit year.
#include "report/local_time.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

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
  return 0;
}

TimeZone GetTimeZone() {
  TimeZone zone{5 * kSecondsPerHour, true};
  TimeZone fromEnvironment;
  if (ParseTimeZone(std::getenv("TZ"), &fromEnvironment) == 0) {
    zone = fromEnvironment;
  }
  return zone;
}

bool IsTimeZoneIgnored(const char* text) {
  TimeZone unused;
  return text != nullptr && *text != '\0' && ParseTimeZone(text, &unused) != 0;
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

void FormatLocalTime(std::int32_t time, const TimeZone& zone, char text[25]) {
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
  const unsigned yearNumber = static_cast<unsigned>(static_cast<int>(date.year()));

  std::memcpy(text, kDayNames + 3 * weekday{day}.c_encoding(), 3);
  text[3] = ' ';
  std::memcpy(text + 4, kMonthNames + 3 * (static_cast<unsigned>(date.month()) - 1), 3);
  text[7] = ' ';
  PutTwoDigits(text + 8, static_cast<unsigned>(date.day()));
  text[10] = ' ';
  PutTwoDigits(text + 11, secondOfDay / 3600);
  text[13] = ':';
  PutTwoDigits(text + 14, secondOfDay / 60 % 60);
  text[16] = ':';
  PutTwoDigits(text + 17, secondOfDay % 60);
  text[19] = ' ';
  PutTwoDigits(text + 20, yearNumber / 100);
  PutTwoDigits(text + 22, yearNumber % 100);
  text[24] = '\0';
}
