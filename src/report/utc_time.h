// Calendar times as ISO 8601 texts in UTC, "1992-03-04T19:05:09Z": the time
// column of the csv lines and the times of the JSON summary.
#ifndef SRVTALLY_REPORT_UTC_TIME_H_
#define SRVTALLY_REPORT_UTC_TIME_H_

#include <cstddef>
#include <cstdint>

// The length of the text for every time from year 0 to year 9999.
inline constexpr std::size_t kUtcTimeLength = 20;

// Writes seconds (since 1970-01-01 00:00:00 UTC; negative before it) as
// "YYYY-MM-DDThh:mm:ssZ" and a terminating zero, at most 31 bytes. Years
// outside 0 to 9999 are written with as many digits as they need. Returns
// the length of the text. Never fails.
std::size_t FormatUtcTime(std::int64_t seconds, char* text);

#endif  // SRVTALLY_REPORT_UTC_TIME_H_
