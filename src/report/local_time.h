// The summary's local time: a TZ of the program's own form ("EST5EDT") by
// the program's own rules, any other readable TZ by the C library's zone
// handling, and the 24-character time text, "Tue Mar 03 14:05:09 1992".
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
  bool library;                // the C library's zone of TZ; the two above unused
  bool ignored = false;        // TZ is set but not understood: UTC, worth a note
};

// Reads text of the form "EST5EDT": three letters A-Z or a-z, an optional
// sign, decimal hours west of UTC (at most kMaxZoneHours), optionally three
// more letters for daylight saving, and nothing else. Returns 0 and fills
// zone (library false), or -1 with zone untouched when text is null or not
// of that form.
int ParseTimeZone(const char* text, TimeZone* zone);

// Returns true when text is a POSIX TZ string, std offset[dst[offset]
// [,start[/time],end[/time]]]: names of three or more letters or <...>
// quoted, offsets [+-]hh[:mm[:ss]], dates Jn, n or Mm.w.d, and nothing
// else. False otherwise, and for null.
bool IsPosixTimeZone(const char* text);

// Returns true when text, the value of TZ, is set and not empty but neither
// of the form that ParseTimeZone reads nor one that the C library reads: its
// name, less a leading ':', is no zone file that the library reads
// (IsReadableZoneFile) under TZDIR (else /usr/share/zoneinfo) nor an
// absolute path to one, and not a POSIX TZ string. Local times are then UTC
// and the driver says so. False otherwise.
bool IsTimeZoneIgnored(const char* text);

// Returns the zone of the TZ variable: its own rules for a TZ of the form
// that ParseTimeZone reads, UTC (ignored set) for one that
// IsTimeZoneIgnored holds for, and otherwise (TZ unset or empty included)
// the C library's zone, read now with tzset as a fresh process reads it,
// whatever zone was read before. A run reads it once, so that every text
// of one instant is the same. Never fails.
TimeZone GetTimeZone();

// Writes the local-time text of time (seconds since 1970-01-01 00:00:00
// UTC) in zone as 24 characters and a terminating zero. A time whose local
// time (by the program's rules: local standard time) is before 1970 shows
// as "Thu Jan 01 00:00:00 1970". Never fails.
void FormatLocalTime(std::int32_t time, const TimeZone& zone, char text[25]);

#endif  // SRVTALLY_REPORT_LOCAL_TIME_H_
