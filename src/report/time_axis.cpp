// The nanosecond axis: start * 10^9 + floor((record - 1) * distance / divisor),
// where the distance is the span (or the interval) in nanoseconds and the
// divisor the record count (or 1). Every product is taken in 128 bits.
#include "report/time_axis.h"

__extension__ typedef unsigned __int128 WideCount;

static constexpr std::int64_t kNanosPerSecond = 1000000000;

// The nanoseconds that divisor records span on axis.
struct AxisRate {
  WideCount distance;
  std::uint64_t divisor;
};

// Returns the rate of a known axis; a sized axis of no records has none
// (divisor 0), as it places no record.
static AxisRate GetAxisRate(const TimeAxis& axis) {
  if (axis.interval > 0) {
    return {static_cast<WideCount>(axis.interval) * kNanosPerSecond, 1};
  }
  return {static_cast<WideCount>(axis.span) * kNanosPerSecond, axis.records};
}

bool IsLineTimeKnown(const TimeAxis& axis) {
  return axis.interval > 0 || (axis.sized && axis.span >= 0);
}

bool HasSubMillisecondSteps(const TimeAxis& axis) {
  return axis.interval <= 0 && axis.sized && axis.span >= 0 &&
         static_cast<WideCount>(axis.span) * 1000 < axis.records;
}

// Returns the time of record, with remainder set to that of its division;
// exact is false when the time was held at the latest.
static NanoTime ComputeNanos(const TimeAxis& axis, std::uint64_t record,
                             std::uint64_t* remainder, bool* exact) {
  const AxisRate rate = GetAxisRate(axis);
  const NanoTime start = static_cast<NanoTime>(axis.startTime) * kNanosPerSecond;
  *remainder = 0;
  *exact = true;
  const std::uint64_t steps = record > 0 ? record - 1 : 0;
  if (steps == 0 || rate.divisor == 0) return start;
  WideCount product;
  if (__builtin_mul_overflow(static_cast<WideCount>(steps), rate.distance, &product)) {
    *exact = false;
    return kLatestNanos;
  }
  const WideCount whole = product / rate.divisor;
  // Unsigned, the room above a negative start is right too, and so is the sum.
  const WideCount room = static_cast<WideCount>(kLatestNanos) - static_cast<WideCount>(start);
  if (whole > room) {
    *exact = false;
    return kLatestNanos;
  }
  *remainder = static_cast<std::uint64_t>(product % rate.divisor);
  return static_cast<NanoTime>(static_cast<WideCount>(start) + whole);
}

NanoTime GetLineNanos(const TimeAxis& axis, std::uint64_t record) {
  std::uint64_t remainder;
  bool exact;
  return ComputeNanos(axis, record, &remainder, &exact);
}

// Sets the cursor to record, computed afresh. Returns its time.
static NanoTime RestartCursor(const TimeAxis& axis, NanoCursor* cursor, std::uint64_t record) {
  bool exact;
  const NanoTime nanos = ComputeNanos(axis, record, &cursor->remainder, &exact);
  cursor->record = exact && record > 0 ? record : 0;
  cursor->nanos = nanos;
  return nanos;
}

NanoTime GetCursorNanos(const TimeAxis& axis, NanoCursor* cursor, std::uint64_t record) {
  if (cursor->record == 0 || record <= cursor->record) {
    return RestartCursor(axis, cursor, record);
  }
  const AxisRate rate = GetAxisRate(axis);
  const std::uint64_t step = record - cursor->record;
  if (step != cursor->step) {
    WideCount product;
    cursor->step = 0;
    if (rate.divisor == 0 ||
        __builtin_mul_overflow(static_cast<WideCount>(step), rate.distance, &product) ||
        product / rate.divisor >= static_cast<WideCount>(kLatestNanos)) {
      return RestartCursor(axis, cursor, record);
    }
    cursor->step = step;
    cursor->stepNanos = static_cast<NanoTime>(product / rate.divisor);
    cursor->stepRemainder = static_cast<std::uint64_t>(product % rate.divisor);
  }
  // Both remainders lie below the divisor; their sum may not fit 64 bits.
  NanoTime carry = 0;
  if (cursor->remainder >= rate.divisor - cursor->stepRemainder) {
    cursor->remainder -= rate.divisor - cursor->stepRemainder;
    carry = 1;
  } else {
    cursor->remainder += cursor->stepRemainder;
  }
  NanoTime nanos;
  if (__builtin_add_overflow(cursor->nanos, cursor->stepNanos + carry, &nanos)) {
    return RestartCursor(axis, cursor, record);
  }
  cursor->record = record;
  cursor->nanos = nanos;
  return nanos;
}
