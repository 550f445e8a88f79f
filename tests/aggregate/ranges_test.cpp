// Tests of the range tracking: initial bounds, strict unsigned comparisons,
// and the last-value rule of maxPollingLoops.
#include "aggregate/ranges.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kAllSet = 4294967295u;

// A record with every counter set to value.
StatRecord Uniform(std::uint32_t value) {
  return StatRecord{value, value, value, value, value, value, value, value};
}

void ExpectRecordEq(const StatRecord& expected, const StatRecord& actual) {
  for (int k = 0; k < kCounterCount; ++k) {
    SCOPED_TRACE(testing::Message() << "counter " << k);
    EXPECT_EQ(Counter(expected, k), Counter(actual, k));
  }
}

// Folds records whose counter k takes values in turn, all other counters
// 500, into fresh ranges.
StatRanges FoldCounter(int k, const std::uint32_t* values, int count) {
  StatRanges ranges;
  InitRanges(&ranges);
  for (int i = 0; i < count; ++i) {
    StatRecord record = Uniform(500);
    Counter(record, k) = values[i];
    UpdateRanges(&ranges, record);
  }
  return ranges;
}

TEST(InitRanges, SetsLowestToAllBitsAndHighestToZero) {
  StatRanges ranges;
  ranges.lowest = Uniform(7);
  ranges.highest = Uniform(7);
  InitRanges(&ranges);
  ExpectRecordEq(Uniform(kAllSet), ranges.lowest);
  ExpectRecordEq(Uniform(0), ranges.highest);
}

TEST(UpdateRanges, OneRecordBecomesBothBounds) {
  const StatRecord record{1, 2, 3000000000u, 4, 0, kAllSet, 7, 8};
  StatRanges ranges;
  InitRanges(&ranges);
  UpdateRanges(&ranges, record);
  ExpectRecordEq(record, ranges.lowest);
  ExpectRecordEq(record, ranges.highest);
}

TEST(UpdateRanges, KeepsLeastAndGreatestOfEachCounterOnItsOwn) {
  const std::uint32_t values[] = {900, 1000, 950};
  for (int k = 0; k < kCounterCount; ++k) {
    SCOPED_TRACE(testing::Message() << "counter " << k);
    StatRanges ranges = FoldCounter(k, values, 3);
    EXPECT_EQ(900u, Counter(ranges.lowest, k));
    // maxPollingLoops keeps the last value read, every other the largest.
    EXPECT_EQ(k == 1 ? 950u : 1000u, Counter(ranges.highest, k));
    for (int other = 0; other < kCounterCount; ++other) {
      if (other == k) continue;
      EXPECT_EQ(500u, Counter(ranges.lowest, other)) << "other counter " << other;
      EXPECT_EQ(500u, Counter(ranges.highest, other)) << "other counter " << other;
    }
  }
}

TEST(UpdateRanges, ComparesUnsignedAcrossTheSignBit) {
  const std::uint32_t ascending[] = {2147483647u, 2147483648u};
  const std::uint32_t descending[] = {2147483648u, 2147483647u};
  for (int k = 0; k < kCounterCount; ++k) {
    SCOPED_TRACE(testing::Message() << "counter " << k);
    StatRanges up = FoldCounter(k, ascending, 2);
    StatRanges down = FoldCounter(k, descending, 2);
    EXPECT_EQ(2147483647u, Counter(up.lowest, k));
    EXPECT_EQ(2147483647u, Counter(down.lowest, k));
    EXPECT_EQ(2147483648u, Counter(up.highest, k));
    EXPECT_EQ(k == 1 ? 2147483647u : 2147483648u, Counter(down.highest, k));
  }
}

TEST(UpdateRanges, ExtremeValuesHoldForTheRestOfTheRun) {
  StatRanges ranges;
  InitRanges(&ranges);
  UpdateRanges(&ranges, Uniform(100));
  UpdateRanges(&ranges, Uniform(0));
  UpdateRanges(&ranges, Uniform(kAllSet));
  UpdateRanges(&ranges, Uniform(100));
  ExpectRecordEq(Uniform(0), ranges.lowest);
  StatRecord expectedHighest = Uniform(kAllSet);
  expectedHighest.maxPollingLoops = 100;
  ExpectRecordEq(expectedHighest, ranges.highest);
}

TEST(UpdateRanges, StoresLastMaxPollingLoopsEvenWhenItIsZero) {
  StatRanges ranges;
  InitRanges(&ranges);
  UpdateRanges(&ranges, Uniform(kAllSet));
  UpdateRanges(&ranges, Uniform(0));
  EXPECT_EQ(0u, ranges.highest.maxPollingLoops);
  EXPECT_EQ(kAllSet, ranges.highest.minPollingLoops);
}

}  // namespace
