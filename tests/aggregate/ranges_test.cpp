// Tests of the range tracking: initial bounds, strict unsigned comparisons,
// and the last-value rule of maxPollingLoops, on the scalar and the AVX2
// path.
#include "aggregate/ranges.h"

#include <cstdint>
#include <iterator>

#include <gtest/gtest.h>

#include "common/vector_paths.h"

namespace {

// Folds small hand-made records into a StatRanges and checks the lowest and highest bound of each
// counter. A run starts with InitRanges, which sets the bounds that UpdateRanges then narrows
// record by record; MergeRanges joins ranges folded separately. The order of records matters for
// one counter alone: highest.maxPollingLoops holds the value of the last record, not the largest.
// The parameterized tests take their VectorPaths from the fixture, so the same expectations apply
// to both paths.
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
// 500, into fresh ranges on paths.
StatRanges FoldCounter(VectorPaths paths, int k, const std::uint32_t* values, int count) {
  StatRanges ranges;
  InitRanges(&ranges);
  for (int i = 0; i < count; ++i) {
    // A new record each pass keeps the other seven counters at 500, so both of their bounds must
    // end at 500.
    StatRecord record = Uniform(500);
    Counter(record, k) = values[i];
    UpdateRanges(&ranges, record, paths);
  }
  return ranges;
}

TEST(InitRanges, SetsLowestToAllBitsAndHighestToZero) {
  StatRanges ranges;
  // Bounds of 7 match neither starting value, so a counter that InitRanges left alone would show
  // up.
  ranges.lowest = Uniform(7);
  ranges.highest = Uniform(7);
  InitRanges(&ranges);
  ExpectRecordEq(Uniform(kAllSet), ranges.lowest);
  ExpectRecordEq(Uniform(0), ranges.highest);
}

// Each test on the scalar path (false) and the AVX2 path (true).
class UpdateRangesOn : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so AVX2 code is not reached on a processor
    // without it.
    if (GetParam() && !ProcessorHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  }
  const VectorPaths paths_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(EachPath, UpdateRangesOn, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& path) {
                           return path.param ? "Avx2" : "Scalar";
                         });

TEST_P(UpdateRangesOn, OneRecordBecomesBothBounds) {
  // The 0 and the all-ones counter equal the starting bounds of highest and lowest, so a strict
  // comparison that stores nothing must still give the right result there.
  const StatRecord record{1, 2, 3000000000u, 4, 0, kAllSet, 7, 8};
  StatRanges ranges;
  InitRanges(&ranges);
  UpdateRanges(&ranges, record, paths_);
  ExpectRecordEq(record, ranges.lowest);
  ExpectRecordEq(record, ranges.highest);
}

TEST_P(UpdateRangesOn, KeepsLeastAndGreatestOfEachCounterOnItsOwn) {
  // The largest value stands in the middle, so for counter 1 the last value, 950, differs from the
  // largest, 1000.
  const std::uint32_t values[] = {900, 1000, 950};
  for (int k = 0; k < kCounterCount; ++k) {
    SCOPED_TRACE(testing::Message() << "counter " << k);
    StatRanges ranges = FoldCounter(paths_, k, values, 3);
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

TEST_P(UpdateRangesOn, ComparesUnsignedAcrossTheSignBit) {
  // The two values are 2^31 - 1 and 2^31. Read as signed, the second would be negative and the
  // bounds would swap.
  const std::uint32_t ascending[] = {2147483647u, 2147483648u};
  const std::uint32_t descending[] = {2147483648u, 2147483647u};
  for (int k = 0; k < kCounterCount; ++k) {
    SCOPED_TRACE(testing::Message() << "counter " << k);
    StatRanges up = FoldCounter(paths_, k, ascending, 2);
    StatRanges down = FoldCounter(paths_, k, descending, 2);
    EXPECT_EQ(2147483647u, Counter(up.lowest, k));
    EXPECT_EQ(2147483647u, Counter(down.lowest, k));
    EXPECT_EQ(2147483648u, Counter(up.highest, k));
    // In descending order the last value is the smaller one, so counter 1 ends at 2^31 - 1 while
    // the others keep 2^31.
    EXPECT_EQ(k == 1 ? 2147483647u : 2147483648u, Counter(down.highest, k));
  }
}

TEST_P(UpdateRangesOn, ExtremeValuesHoldForTheRestOfTheRun) {
  StatRanges ranges;
  InitRanges(&ranges);
  UpdateRanges(&ranges, Uniform(100), paths_);
  UpdateRanges(&ranges, Uniform(0), paths_);
  UpdateRanges(&ranges, Uniform(kAllSet), paths_);
  UpdateRanges(&ranges, Uniform(100), paths_);
  ExpectRecordEq(Uniform(0), ranges.lowest);
  StatRecord expectedHighest = Uniform(kAllSet);
  // The closing record of 100 replaces the all-ones value in this counter only.
  expectedHighest.maxPollingLoops = 100;
  ExpectRecordEq(expectedHighest, ranges.highest);
}

TEST_P(UpdateRangesOn, StoresLastMaxPollingLoopsEvenWhenItIsZero) {
  StatRanges ranges;
  InitRanges(&ranges);
  UpdateRanges(&ranges, Uniform(kAllSet), paths_);
  UpdateRanges(&ranges, Uniform(0), paths_);
  EXPECT_EQ(0u, ranges.highest.maxPollingLoops);
  EXPECT_EQ(kAllSet, ranges.highest.minPollingLoops);
}

// Parts folded on their own and merged in order give the bounds of the
// whole run at every cut, the last maxPollingLoops included.
TEST_P(UpdateRangesOn, MergedPartsGiveTheBoundsOfTheWholeRun) {
  const StatRecord records[] = {
      {5, 900, 7, kAllSet, 0, 3, 2147483648u, 1}, {6, 1000, 2, 0, 9, 3, 2147483647u, 1},
      {4, 10, 8, 1, 4, kAllSet, 0, 1},            {7, 0, 1, 5, 5, 2, 1, 0},
  };
  const int count = static_cast<int>(std::size(records));
  StatRanges whole;
  InitRanges(&whole);
  for (const StatRecord& record : records) UpdateRanges(&whole, record, paths_);
  for (int first = 1; first < count; ++first) {
    // second may equal count, which leaves the third part empty, so cuts into two parts are
    // covered as well.
    for (int second = first + 1; second <= count; ++second) {
      SCOPED_TRACE(testing::Message() << "cut after " << first << " and " << second);
      StatRanges merged;
      InitRanges(&merged);
      for (int i = 0; i < first; ++i) UpdateRanges(&merged, records[i], paths_);
      for (int from : {first, second}) {
        const int to = from == first ? second : count;
        // An empty part is not merged: its highest.maxPollingLoops would be the initial 0 and not
        // a value read from a record.
        if (to == from) continue;
        StatRanges part;
        InitRanges(&part);
        for (int i = from; i < to; ++i) UpdateRanges(&part, records[i], paths_);
        // Parts are merged in record order, since the last maxPollingLoops must come from the
        // latest part. Over the whole run it is 0, though the largest is 1000.
        MergeRanges(&merged, part);
      }
      ExpectRecordEq(whole.lowest, merged.lowest);
      ExpectRecordEq(whole.highest, merged.highest);
    }
  }
}

}  // namespace
