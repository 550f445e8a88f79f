// The value texts of the lines that time-series databases read: counters
// in decimal, the utilization figure as the Lotus column prints it, and a
// time in nanoseconds as an integer or as seconds with decimals.
#ifndef SRVTALLY_REPORT_METRIC_TEXT_H_
#define SRVTALLY_REPORT_METRIC_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/records.h"
#include "report/lines/digits.h"
#include "report/time_axis.h"

// The longest texts of PutUtilization ("-429496729600.0"), PutNanos and
// PutSeconds, with room to spare.
inline constexpr std::size_t kMaxUtilizationText = 24;
inline constexpr std::size_t kMaxNanosText = 41;
inline constexpr std::size_t kMaxSecondsText = 42;

// Writes value in decimal at out, front to back, from the ten digits made
// in one fixed block and copied whole; up to 10 bytes from out may be
// overwritten. Returns the end.
inline char* PutCounterDigits(char* out, std::uint32_t value) {
  char digits[20];  // the bytes after the ten are copied too
  PutTenDigitsBefore(digits + 10, value);
  const std::size_t length = CountDigits(value);
  std::memcpy(out, digits + 10 - length, 10);
  return out + length;
}

// Writes the utilization figure of record as the Lotus column prints it
// ("%.1f"), at out; maxPollingLoops must not be 0. Returns its end.
char* PutUtilization(char* out, const StatRecord& record);

// Writes nanos as a decimal integer, a '-' before a negative one, at out.
// Returns its end.
char* PutNanos(char* out, NanoTime nanos);

// Writes nanos as seconds at out: floored to the millisecond with three
// decimals ("1000.500", "-1.500"), or exact with nine when nanoDecimals
// ("1000.000999000"). Returns its end.
char* PutSeconds(char* out, NanoTime nanos, bool nanoDecimals);

#endif  // SRVTALLY_REPORT_METRIC_TEXT_H_
