// Value texts for the influx and openmetrics lines. The times take a 64-bit
// road whenever they fit, which is always but for absurd intervals: a
// 128-bit division is a library call.
#include "report/metric_text.h"

#include <cstdio>

__extension__ typedef unsigned __int128 WideCount;

char* PutUtilization(char* out, const StatRecord& record) {
  const std::uint64_t divisor = record.maxPollingLoops;
  const std::uint64_t percent =
      (100u * static_cast<std::uint64_t>(record.minPollingLoops) + divisor / 2) / divisor;
  if (percent <= 100) {
    out = PutDecimal(out, 100 - percent);
    std::memcpy(out, ".0", 2);
    return out + 2;
  }
  // A minPollingLoops above maxPollingLoops: the figure held as a
  // single-precision real, as the Lotus column holds it.
  const float utilization = static_cast<float>(100 - static_cast<std::int64_t>(percent));
  char text[48];
  const int length = std::snprintf(text, sizeof text, "%.1f", static_cast<double>(utilization));
  std::memcpy(out, text, static_cast<std::size_t>(length));
  return out + length;
}

// Returns the magnitude of value, writing a '-' at *out first (and moving
// past it) when value is negative.
static WideCount TakeSign(char** out, NanoTime value) {
  if (value >= 0) return static_cast<WideCount>(value);
  *(*out)++ = '-';
  return WideCount{0} - static_cast<WideCount>(value);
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

char* PutNanos(char* out, NanoTime nanos) {
  const WideCount magnitude = TakeSign(&out, nanos);
  return PutWideDecimal(out, magnitude);
}

// Writes magnitude / 10^decimals, a point and the decimals digits of the
// rest. Returns the end.
template <int decimals>
static char* PutFixedPoint(char* out, WideCount magnitude) {
  constexpr std::uint64_t scale = decimals == 9 ? 1000000000 : 1000;
  static_assert(decimals == 9 || decimals == 3);
  std::uint64_t fraction;
  if (magnitude <= UINT64_MAX) {
    const auto narrow = static_cast<std::uint64_t>(magnitude);
    out = PutDecimal(out, narrow / scale);
    fraction = narrow % scale;
  } else {
    out = PutWideDecimal(out, magnitude / scale);
    fraction = static_cast<std::uint64_t>(magnitude % scale);
  }
  *out++ = '.';
  for (int i = decimals - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return out + decimals;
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
