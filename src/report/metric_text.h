// The value texts of the lines that time-series databases read: counters
// in decimal, the utilization figure as the Lotus column prints it, and a
// time in nanoseconds as an integer or as seconds with decimals.
#ifndef SRVTALLY_REPORT_METRIC_TEXT_H_
#define SRVTALLY_REPORT_METRIC_TEXT_H_

#include <array>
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

// Returns the number of decimal digits of value, 1 for 0.
template <typename Unsigned>
inline std::size_t CountDecimalDigits(Unsigned value) {
  for (std::size_t length = 1;; length += 4) {
    if (value < 10) return length;
    if (value < 100) return length + 1;
    if (value < 1000) return length + 2;
    if (value < 10000) return length + 3;
    value /= 10000;
  }
}

// Writes value in decimal at out, back to front from its last digit, so
// that no copy of a length known only now is made. Returns the end.
template <typename Unsigned>
inline char* PutDecimal(char* out, Unsigned value) {
  char* const end = out + CountDecimalDigits(value);
  char* p = end;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, kDecimalPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(p - 2, kDecimalPairs + 2 * value, 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return end;
}

// The four digits of 0 to 9999, as they lie in memory.
inline constexpr std::array<std::array<char, 4>, 10000> kDecimalQuads = [] {
  std::array<std::array<char, 4>, 10000> quads{};
  for (std::size_t n = 0; n < quads.size(); ++n) {
    quads[n] = {static_cast<char>('0' + n / 1000), static_cast<char>('0' + n / 100 % 10),
                static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
  }
  return quads;
}();

// Writes value in decimal at out, from ten digits made in two steps of four
// and copied whole; up to 10 bytes from out may be overwritten. Returns the
// end.
inline char* PutCounterDigits(char* out, std::uint32_t value) {
  char digits[20] = {};  // the bytes after the ten are copied too
  const std::uint32_t rest = value % 100000000;
  std::memcpy(digits, kDecimalPairs + 2 * (value / 100000000), 2);
  std::memcpy(digits + 2, kDecimalQuads[rest / 10000].data(), 4);
  std::memcpy(digits + 6, kDecimalQuads[rest % 10000].data(), 4);
  const std::size_t length = CountDecimalDigits(value);
  std::memcpy(out, digits + 10 - length, 10);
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
