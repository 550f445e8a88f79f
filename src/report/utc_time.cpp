// ISO 8601 UTC texts by the proleptic Gregorian calendar, computed with
// whole-day arithmetic so that any 64-bit count of seconds is safe.
#include "report/utc_time.h"

#include <cstdio>

static constexpr std::int64_t kSecondsPerDay = 86400;

// Returns the floor of a / b for b > 0.
static std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {
  return a / b - (a % b < 0 ? 1 : 0);
}

// Writes value, 0 to 99, as two digits at out.
static void PutTwoDigits(char* out, std::int64_t value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

std::size_t FormatUtcTime(std::int64_t seconds, char* text) {
  const std::int64_t days = FloorDivide(seconds, kSecondsPerDay);
  const std::int64_t secondOfDay = seconds - days * kSecondsPerDay;
  // Civil date from a day count, in eras of 400 years that start on 1 March.
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = FloorDivide(shifted, 146097);
  const std::int64_t dayOfEra = shifted - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  if (year < 0 || year > 9999) {
    int length = std::snprintf(text, 32, "%lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                               static_cast<long long>(year), static_cast<long long>(month),
                               static_cast<long long>(day),
                               static_cast<long long>(secondOfDay / 3600),
                               static_cast<long long>(secondOfDay / 60 % 60),
                               static_cast<long long>(secondOfDay % 60));
    return static_cast<std::size_t>(length);
  }
  PutTwoDigits(text, year / 100);
  PutTwoDigits(text + 2, year % 100);
  text[4] = '-';
  PutTwoDigits(text + 5, month);
  text[7] = '-';
  PutTwoDigits(text + 8, day);
  text[10] = 'T';
  PutTwoDigits(text + 11, secondOfDay / 3600);
  text[13] = ':';
  PutTwoDigits(text + 14, secondOfDay / 60 % 60);
  text[16] = ':';
  PutTwoDigits(text + 17, secondOfDay % 60);
  text[19] = 'Z';
  text[20] = '\0';
  return kUtcTimeLength;
}
