// The nanosecond time axis: exact in 128 bits at the ends of every range,
// the cursor equal to the direct computation on any walk, and the tests of
// a known time and of steps below a millisecond.
#include "report/time_axis.h"

#include <string>

#include <gtest/gtest.h>

#include "report/metric_text.h"

namespace {

std::string Text(NanoTime nanos) {
  char text[kMaxNanosText];
  return std::string(text, PutNanos(text, nanos));
}

TimeAxis Sized(std::int32_t start, std::int64_t span, std::uint64_t records) {
  return TimeAxis{start, span, records, true, 0};
}

TimeAxis Every(std::int32_t start, std::int64_t interval) {
  return TimeAxis{start, 0, 0, false, interval};
}

TEST(GetLineNanos, PlacesRecordsExactlyAndFloorsTheRest) {
  const struct {
    TimeAxis axis;
    std::uint64_t record;
    const char* nanos;
  } kCases[] = {
      {Sized(699649200, 1, 2), 1, "699649200000000000"},
      {Sized(699649200, 1, 2), 2, "699649200500000000"},  // half a second apart
      {Sized(0, 3600, 7), 2, "514285714285"},              // 3600 / 7 s, floored
      {Sized(-5, 3600, 7), 8, "3595000000000"},             // past the end
      // The widest span over 2^58 records: the product needs 122 bits.
      {Sized(INT32_MIN, 4294967295, std::uint64_t{1} << 58), std::uint64_t{1} << 58,
       "2147483646999999985"},
      {Every(-5, 10), 1, "-5000000000"},
      {Every(-5, 10), 3, "15000000000"},
      {Every(0, 2147483647), std::uint64_t{1} << 40, "2361183240333163495425000000000"},
      // Only an interval of about 10^18 s runs off the end; it is held there.
      {Every(0, 1000000000000000000), UINT64_MAX, "170141183460469231731687303715884105727"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.nanos);
    EXPECT_EQ(Text(GetLineNanos(c.axis, c.record)), c.nanos);
  }
}

// The cursor adds what it can and divides when it must; any walk gives the
// direct times, also where two remainders near 2^64 add up.
TEST(GetCursorNanos, GivesTheDirectTimeOnEveryWalk) {
  const TimeAxis kAxes[] = {
      Sized(699649200, 1, 2),
      Sized(-7, 3600, 7),
      Sized(INT32_MIN, 4294967295, UINT64_MAX - 4),
      Sized(0, 0, 10),
      Every(100, 1),
      Every(0, 1000000000000000000),
  };
  const std::uint64_t kWalk[] = {1, 2, 3, 4, 64, 124, 184, 185, 3, 3, 10, 17, 24, 1,
                                 UINT64_MAX - 9, UINT64_MAX - 6, UINT64_MAX - 3, UINT64_MAX};
  for (const TimeAxis& axis : kAxes) {
    NanoCursor cursor;
    for (std::uint64_t record : kWalk) {
      SCOPED_TRACE(std::to_string(axis.span) + "/" + std::to_string(axis.records) + " at " +
                   std::to_string(record));
      const std::string direct = Text(GetLineNanos(axis, record));
      EXPECT_EQ(Text(GetCursorNanos(axis, &cursor, record)), direct);
    }
  }
}

TEST(IsLineTimeKnown, NeedsAnIntervalOrASizedInputThatDoesNotEndBeforeItStarts) {
  EXPECT_TRUE(IsLineTimeKnown(Sized(0, 0, 0)));
  EXPECT_TRUE(IsLineTimeKnown(Sized(0, 3600, 4)));
  EXPECT_FALSE(IsLineTimeKnown(Sized(0, -1, 4)));
  EXPECT_FALSE(IsLineTimeKnown(TimeAxis{0, 3600, 0, false, 0}));  // a pipe
  EXPECT_TRUE(IsLineTimeKnown(TimeAxis{0, -1, 0, false, 1}));
}

TEST(HasSubMillisecondSteps, HoldsWhenRecordsOutnumberTheMilliseconds) {
  EXPECT_FALSE(HasSubMillisecondSteps(Sized(0, 1, 1000)));  // exactly 1 ms apart
  EXPECT_TRUE(HasSubMillisecondSteps(Sized(0, 1, 1001)));
  EXPECT_TRUE(HasSubMillisecondSteps(Sized(0, 0, 2)));
  EXPECT_FALSE(HasSubMillisecondSteps(Sized(0, 0, 0)));
  EXPECT_FALSE(HasSubMillisecondSteps(Sized(0, -1, 2)));
  EXPECT_FALSE(HasSubMillisecondSteps(TimeAxis{0, 1, 1001, true, 1}));  // an interval
}

}  // namespace
