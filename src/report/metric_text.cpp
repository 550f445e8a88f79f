// Value texts for the influx and openmetrics lines. A time takes the road
// of a 32-bit count of seconds whenever it can, which is until 2106 but for
// absurd intervals: a 128-bit division is a library call.
#include "report/metric_text.h"

#include "common/utilization.h"

__extension__ typedef unsigned __int128 WideCount;

// Magnitudes below this many units have a whole part of 32 bits.
static constexpr WideCount kNarrowWholes = WideCount{1} << 32;

char* PutUtilization(char* out, const StatRecord& record) {
  UtilizationText printed;
  const UtilizationText* text = FindUtilizationText(record);
  if (text == nullptr) {
    FormatUtilizationText(record, &printed);
    text = &printed;
  }
  std::memcpy(out, text->block + 16 - text->length, text->length);
  return out + text->length;
}

// Returns the magnitude of value, writing a '-' at *out first (and moving
// past it) when value is negative.
static WideCount TakeSign(char** out, NanoTime value) {
  if (value >= 0) return static_cast<WideCount>(value);
  *(*out)++ = '-';
  return WideCount{0} - static_cast<WideCount>(value);
}

// Writes value in decimal at out. Returns its end.
static char* PutDecimal(char* out, std::uint64_t value) {
  char digits[20];
  const char* start = PutWideBefore(digits + sizeof digits, value);
  const auto length = static_cast<std::size_t>(digits + sizeof digits - start);
  std::memcpy(out, start, length);
  return out + length;
}

// Returns the four digits of value (below 10000) as they lie in memory.
static inline const char* GetQuad(std::uint32_t value) {
  return reinterpret_cast<const char*>(&kDigitQuads[value]);
}

// Writes magnitude in decimal at out. Returns its end.
static char* PutWideDecimal(char* out, WideCount magnitude) {
  constexpr std::uint64_t kTenToThe19 = 10000000000000000000u;
  if (magnitude <= UINT64_MAX) return PutDecimal(out, static_cast<std::uint64_t>(magnitude));
  // Below 2^128, so the upper part is below 2^64 too.
  out = PutDecimal(out, static_cast<std::uint64_t>(magnitude / kTenToThe19));
  auto lower = static_cast<std::uint64_t>(magnitude % kTenToThe19);
  for (int i = 18; i >= 0; --i) {
    out[i] = static_cast<char>('0' + lower % 10);
    lower /= 10;
  }
  return out + 19;
}

// Writes the decimals digits of fraction (below 10^decimals, 3 or 9),
// leading zeros included. Returns the end.
template <int decimals>
static inline char* PutFraction(char* out, std::uint32_t fraction) {
  static_assert(decimals == 9 || decimals == 3);
  if (decimals == 3) {
    std::memcpy(out, GetQuad(fraction) + 1, 3);
    return out + 3;
  }
  *out = static_cast<char>('0' + fraction / 100000000);
  std::memcpy(out + 1, GetQuad(fraction / 10000 % 10000), 4);
  std::memcpy(out + 5, GetQuad(fraction % 10000), 4);
  return out + 9;
}

char* PutNanos(char* out, NanoTime nanos) {
  constexpr std::uint32_t kNanosPerSecond = 1000000000;
  const WideCount magnitude = TakeSign(&out, nanos);
  if (magnitude >= kNarrowWholes * kNanosPerSecond) return PutWideDecimal(out, magnitude);
  const auto narrow = static_cast<std::uint64_t>(magnitude);
  const auto seconds = static_cast<std::uint32_t>(narrow / kNanosPerSecond);
  const auto fraction = static_cast<std::uint32_t>(narrow % kNanosPerSecond);
  if (seconds == 0) return PutCounterDigits(out, fraction);
  return PutFraction<9>(PutCounterDigits(out, seconds), fraction);
}

// Writes magnitude / 10^decimals, a point and the decimals digits of the
// rest. Returns the end.
template <int decimals>
static char* PutFixedPoint(char* out, WideCount magnitude) {
  constexpr std::uint32_t scale = decimals == 9 ? 1000000000 : 1000;
  if (magnitude < kNarrowWholes * scale) {
    const auto narrow = static_cast<std::uint64_t>(magnitude);
    out = PutCounterDigits(out, static_cast<std::uint32_t>(narrow / scale));
    *out++ = '.';
    return PutFraction<decimals>(out, static_cast<std::uint32_t>(narrow % scale));
  }
  out = PutWideDecimal(out, magnitude / scale);
  *out++ = '.';
  return PutFraction<decimals>(out, static_cast<std::uint32_t>(magnitude % scale));
}

char* PutSeconds(char* out, NanoTime nanos, bool nanoDecimals) {
  if (nanoDecimals) {
    const WideCount magnitude = TakeSign(&out, nanos);
    return PutFixedPoint<9>(out, magnitude);
  }
  constexpr std::int64_t kNanosPerMilli = 1000000;
  NanoTime millis;
  if (nanos >= INT64_MIN && nanos <= INT64_MAX) {
    const auto narrow = static_cast<std::int64_t>(nanos);
    millis = narrow / kNanosPerMilli - (narrow % kNanosPerMilli < 0 ? 1 : 0);
  } else {
    millis = nanos / kNanosPerMilli - (nanos % kNanosPerMilli < 0 ? 1 : 0);
  }
  const WideCount magnitude = TakeSign(&out, millis);
  return PutFixedPoint<3>(out, magnitude);
}
