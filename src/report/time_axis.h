// The exact time of each data line in nanoseconds, for the formats that a
// time-series database reads: samples less than a second apart keep
// distinct, increasing times. Integer arithmetic throughout, 128 bits wide.
#ifndef SRVTALLY_REPORT_TIME_AXIS_H_
#define SRVTALLY_REPORT_TIME_AXIS_H_

#include <cstdint>

// Nanoseconds since 1970-01-01 00:00:00 UTC, signed.
__extension__ typedef __int128 NanoTime;

// The latest time: 2^127 - 1.
__extension__ inline constexpr NanoTime kLatestNanos =
    static_cast<NanoTime>(~static_cast<unsigned __int128>(0) >> 1);

// A run's axis: record r (from 1) stands at start + (r - 1) * interval
// seconds with an interval, else at start + (r - 1) * span / records.
struct TimeAxis {
  std::int32_t startTime = 0;
  std::int64_t span = 0;       // endTime - startTime
  std::uint64_t records = 0;   // whole records of the input, when sized
  bool sized = false;          // records is known: the input is a regular file
  std::int64_t interval = 0;   // seconds from one record to the next; 0: none
};

// What GetCursorNanos keeps from one call to the next, so that a record
// that follows the last one by the same step needs no division. Owned by
// whoever lays out the lines; a zero cursor is an empty one.
struct NanoCursor {
  std::uint64_t record = 0;  // the record of nanos; 0: none
  NanoTime nanos = 0;
  std::uint64_t remainder = 0;  // of the division that gave nanos
  std::uint64_t step = 0;       // records from one call to the next; 0: not known
  NanoTime stepNanos = 0;
  std::uint64_t stepRemainder = 0;
};

// Returns true when the axis places every record: an interval is given, or
// the input is sized and its end does not lie before its start.
bool IsLineTimeKnown(const TimeAxis& axis);

// Returns true when records lie less than a millisecond apart (no interval
// and span * 1000 < records), so that milliseconds would not keep them
// apart.
bool HasSubMillisecondSteps(const TimeAxis& axis);

// Returns the time of record (from 1) on a known axis, floored to the
// nanosecond. Times beyond NanoTime's range, which only an interval of
// about 10^18 seconds can reach, are held at its ends.
NanoTime GetLineNanos(const TimeAxis& axis, std::uint64_t record);

// Returns what GetLineNanos returns, from the cursor when record follows
// its last one by the step of the call before; updates the cursor.
NanoTime GetCursorNanos(const TimeAxis& axis, NanoCursor* cursor, std::uint64_t record);

#endif  // SRVTALLY_REPORT_TIME_AXIS_H_
