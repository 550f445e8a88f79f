// The value texts of the lines that time-series databases read: counters
// in decimal, the utilization figure as the Lotus column prints it, and a
// time in nanoseconds as an integer or as seconds with decimals.
#ifndef SRVTALLY_REPORT_METRIC_TEXT_H_
#define SRVTALLY_REPORT_METRIC_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/records.h"
#include "report/time_axis.h"

// The longest texts of PutUtilization ("-429496729600.0" and the float's
// rounding), PutNanos and PutSeconds, with room to spare.
inline constexpr std::size_t kMaxUtilizationText = 24;
inline constexpr std::size_t kMaxNanosText = 41;
inline constexpr std::size_t kMaxSecondsText = 42;

inline constexpr char kDecimalPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

// Writes value in decimal at out. Returns the end of its digits.
template <typename Unsigned>
inline char* PutDecimal(char* out, Unsigned value) {
  char digits[20];
  char* p = digits + sizeof digits;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, kDecimalPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    p -= 2;
    std::memcpy(p, kDecimalPairs + 2 * value, 2);
  } else {
    *--p = static_cast<char>('0' + value);
  }
  const auto length = static_cast<std::size_t>(digits + sizeof digits - p);
  std::memcpy(out, p, length);
  return out + length;
}

// Writes the utilization figure of record as "%.1f" prints the Lotus
// column, at out; maxPollingLoops must not be 0. Returns its end.
char* PutUtilization(char* out, const StatRecord& record);

// Writes nanos as a decimal integer, a '-' before a negative one, at out.
// Returns its end.
char* PutNanos(char* out, NanoTime nanos);

// Writes nanos as seconds at out: floored to the millisecond with three
// decimals ("1000.500", "-1.500"), or exact with nine when nanoDecimals
// ("1000.000999000"). Returns its end.
char* PutSeconds(char* out, NanoTime nanos, bool nanoDecimals);

#endif  // SRVTALLY_REPORT_METRIC_TEXT_H_
