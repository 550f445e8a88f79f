// The value texts of the database lines: times as integers and as seconds
// (floored, signs, both widths, past 64 bits), and the utilization figure
// exactly as the Lotus column prints it.
#include "report/metric_text.h"

#include <string>

#include <gtest/gtest.h>

#include "report/data_line.h"

namespace {

TEST(PutSeconds, FloorsToTheMillisecondOrKeepsEveryNanosecond) {
  const struct {
    NanoTime nanos;
    bool nanoDecimals;
    const char* text;
  } kCases[] = {
      {1000500000000, false, "1000.500"},
      {-1500000000, false, "-1.500"},
      {0, false, "0.000"},
      {999999, false, "0.000"},
      {-1, false, "-0.001"},  // floored, not cut
      {1000000999000, true, "1000.000999000"},
      {-1, true, "-0.000000001"},
      {699649200500000000, false, "699649200.500"},
      {kLatestNanos, false, "170141183460469231731687303715.884"},
      {kLatestNanos, true, "170141183460469231731687303715.884105727"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    char text[kMaxSecondsText];
    EXPECT_EQ(std::string(text, PutSeconds(text, c.nanos, c.nanoDecimals)), c.text);
  }
}

TEST(PutNanos, WritesEverySignedValue) {
  const struct {
    NanoTime nanos;
    const char* text;
  } kCases[] = {
      {0, "0"},
      {-1, "-1"},
      {-2147483648000000000, "-2147483648000000000"},
      {NanoTime{INT64_MAX} + 1, "9223372036854775808"},
      {NanoTime{UINT64_MAX} + 1, "18446744073709551616"},
      {kLatestNanos, "170141183460469231731687303715884105727"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    char text[kMaxNanosText];
    EXPECT_EQ(std::string(text, PutNanos(text, c.nanos)), c.text);
  }
}

// The figure is the Lotus column's, also where the float rounds it.
TEST(PutUtilization, WritesTheLotusColumn) {
  const StatRecord kRecords[] = {
      {49, 200, 0, 0, 0, 0, 0, 0},     {0, 500, 0, 0, 0, 0, 0, 0},
      {500, 500, 0, 0, 0, 0, 0, 0},    {1, 3, 0, 0, 0, 0, 0, 0},
      {199, 200, 0, 0, 0, 0, 0, 0},    {201, 200, 0, 0, 0, 0, 0, 0},
      {300, 200, 0, 0, 0, 0, 0, 0},    {4294967295u, 1, 0, 0, 0, 0, 0, 0},
      {4294967295u, 3, 0, 0, 0, 0, 0, 0},
  };
  for (const StatRecord& record : kRecords) {
    char lotus[kDataLineRoom];
    const std::string line(lotus, FormatDataLine(LinePlan{}, record, 1, nullptr, lotus));
    SCOPED_TRACE(line);
    char text[kMaxUtilizationText];
    EXPECT_EQ(std::string(text, PutUtilization(text, record)), line.substr(0, line.find(',')));
  }
}

}  // namespace
