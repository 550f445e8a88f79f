// The summary's local time: the zone rules of the TZ variable as this
// program reads them (independent of the C library's zone handling) and the
// 24-character time text, "Tue Mar 03 14:05:09 1992".
#ifndef SRVTALLY_REPORT_LOCAL_TIME_H_
#define SRVTALLY_REPORT_LOCAL_TIME_H_

#include <cstdint>

// The largest number of hours west or east that a TZ value may give: the
// most whose seconds still fit in a signed 32-bit count. Larger values make
// TZ unusable rather than wrap.
inline constexpr std::int64_t kMaxZoneHours = 596523;

struct TimeZone {
  std::int64_t offsetSeconds;  // west of UTC; negative east of it
  bool daylight;               // US daylight saving rules apply
};

// Reads text of the form "EST5EDT": three letters A-Z or a-z, an optional
// sign, decimal hours west of UTC (at most kMaxZoneHours), optionally three
// more letters for daylight saving, and nothing else. Returns 0 and fills
// zone, or -1 with zone untouched when text is null or not of that form.
int ParseTimeZone(const char* text, TimeZone* zone);

// Returns the zone of the TZ variable, or EST5EDT (5 hours west, daylight
// saving) when TZ is unset or unusable. Never fails.
TimeZone GetTimeZone();

// Returns true when text, the value of TZ, is set and not empty but not of
// the form that ParseTimeZone reads: GetTimeZone then falls back to EST5EDT
// and the driver says so. False for an unset (null) or empty TZ, whose
// fallback is the rule, and for a usable one.
bool IsTimeZoneIgnored(const char* text);

// Writes the local-time text of time (seconds since 1970-01-01 00:00:00
// UTC) in zone as 24 characters and a terminating zero. A time whose local
// standard time is before 1970 shows as "Thu Jan 01 00:00:00 1970". Never
// fails.
void FormatLocalTime(std::int32_t time, const TimeZone& zone, char text[25]);

#endif  // SRVTALLY_REPORT_LOCAL_TIME_H_
