// Tests of the median reduction: buffer creation, the placement of counters,
// the medians of odd and even groups over the full unsigned range, and the
// selection and the sorting network against the middle of a copy sorted by
// the standard library.
#include "aggregate/medians.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/vector_paths.h"

namespace {

constexpr std::uint32_t k2Pow30 = 1u << 30;
constexpr std::uint32_t k2Pow31 = 1u << 31;
constexpr std::uint32_t kMax = 0xFFFFFFFFu;

StatRecord RecordOfAll(std::uint32_t value) {
  return StatRecord{value, value, value, value, value, value, value, value};
}

std::vector<std::uint32_t> RandomValues(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint32_t> values(count);
  for (auto& value : values) value = static_cast<std::uint32_t>(generator());
  return values;
}

// Returns the median of values by the sorted order: the middle value, or
// the 64-bit mean of the two middle values rounded down.
std::uint32_t SortedMedian(std::vector<std::uint32_t> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n % 2 != 0) return values[n / 2];
  return static_cast<std::uint32_t>((std::uint64_t{values[n / 2 - 1]} + values[n / 2]) / 2);
}

// The paths of this processor, as a run here takes them.
const VectorPaths kMachinePaths = DecideVectorPaths();

// Runs ComputeMedians on paths over a group whose counter c holds values
// plus c (wrapping), so that the eight arrays differ. Returns the median
// record.
StatRecord MedianOfGroup(const std::vector<std::uint32_t>& values, MedianBuffers* buffers,
                         VectorPaths paths) {
  const auto n = static_cast<std::int16_t>(values.size());
  for (std::int16_t k = 0; k < n; ++k) {
    StatRecord record;
    for (int c = 0; c < kCounterCount; ++c) {
      Counter(record, c) = values[static_cast<std::size_t>(k)] + static_cast<std::uint32_t>(c);
    }
    CopyData(record, buffers, k, paths);
  }
  StatRecord median = RecordOfAll(12345);
  ComputeMedians(&median, buffers, n, paths);
  return median;
}

}  // namespace

TEST(CreateMedianBuffers, CreatesEightArraysOfTheGroupSize) {
  for (std::int16_t group : {std::int16_t{1}, std::int16_t{60},
                             std::int16_t{32767}}) {
    SCOPED_TRACE(group);
    MedianBuffers buffers;
    ASSERT_EQ(CreateMedianBuffers(&buffers, group), 0);
    EXPECT_EQ(buffers.size, group);
    for (const auto& array : buffers.values) EXPECT_NE(array, nullptr);
    // Every element of every array can be written and read back apart.
    for (std::int16_t k = 0; k < group; ++k) {
      StatRecord record{};
      for (int c = 0; c < kCounterCount; ++c) {
        Counter(record, c) = static_cast<std::uint32_t>(c * 100000 + k);
      }
      CopyData(record, &buffers, k, kMachinePaths);
    }
    const auto lastElement = static_cast<std::size_t>(group - 1);
    for (int c = 0; c < kCounterCount; ++c) {
      EXPECT_EQ(buffers.values[c][0], static_cast<std::uint32_t>(c * 100000));
      EXPECT_EQ(buffers.values[c][lastElement],
                static_cast<std::uint32_t>(c * 100000 + group - 1));
    }
  }
}

TEST(CreateMedianBuffers, RefusesSizesBelowOne) {
  for (std::int16_t group : {std::int16_t{0}, std::int16_t{-1},
                             std::int16_t{-5}, std::int16_t{-32768}}) {
    SCOPED_TRACE(group);
    MedianBuffers fresh;
    EXPECT_EQ(CreateMedianBuffers(&fresh, group), -1);
    EXPECT_EQ(fresh.size, 0);
    for (const auto& array : fresh.values) EXPECT_EQ(array, nullptr);

    // A refusal after a good set leaves no arrays behind either.
    MedianBuffers used;
    ASSERT_EQ(CreateMedianBuffers(&used, 4), 0);
    EXPECT_EQ(CreateMedianBuffers(&used, group), -1);
    EXPECT_EQ(used.size, 0);
    for (const auto& array : used.values) EXPECT_EQ(array, nullptr);
  }
}

TEST(CreateMedianBuffers, ReplacesAnEarlierSetWithOneOfTheNewSize) {
  MedianBuffers buffers;
  ASSERT_EQ(CreateMedianBuffers(&buffers, 3), 0);
  ASSERT_EQ(CreateMedianBuffers(&buffers, 5), 0);
  EXPECT_EQ(buffers.size, 5);
  for (std::int16_t k = 0; k < 5; ++k) {
    CopyData(RecordOfAll(static_cast<std::uint32_t>(10 - k)), &buffers, k, kMachinePaths);
  }
  StatRecord median{};
  ComputeMedians(&median, &buffers, 5, kMachinePaths);
  for (int c = 0; c < kCounterCount; ++c) EXPECT_EQ(Counter(median, c), 8u);

  // A smaller set after a larger one.
  ASSERT_EQ(CreateMedianBuffers(&buffers, 2), 0);
  EXPECT_EQ(buffers.size, 2);
  for (const auto& array : buffers.values) EXPECT_NE(array, nullptr);
}

TEST(CopyData, StoresCounterCInArrayCAtTheIndex) {
  MedianBuffers buffers;
  ASSERT_EQ(CreateMedianBuffers(&buffers, 3), 0);
  CopyData(RecordOfAll(7), &buffers, 0, kMachinePaths);
  CopyData(RecordOfAll(7), &buffers, 2, kMachinePaths);
  const StatRecord record{1, 2, 3, 4, 5, 6, 7, kMax};
  CopyData(record, &buffers, 1, kMachinePaths);
  EXPECT_EQ(buffers.values[0][1], record.minPollingLoops);
  EXPECT_EQ(buffers.values[1][1], record.maxPollingLoops);
  EXPECT_EQ(buffers.values[2][1], record.bytesReceived);
  EXPECT_EQ(buffers.values[3][1], record.bytesTransmitted);
  EXPECT_EQ(buffers.values[4][1], record.diskBytesRead);
  EXPECT_EQ(buffers.values[5][1], record.diskBytesWritten);
  EXPECT_EQ(buffers.values[6][1], record.packetsRouted);
  EXPECT_EQ(buffers.values[7][1], record.stationsInUse);
  // The neighbours are left as they were.
  for (int c = 0; c < kCounterCount; ++c) {
    EXPECT_EQ(buffers.values[c][0], 7u);
    EXPECT_EQ(buffers.values[c][2], 7u);
  }
}

TEST(ComputeMedians, TakesTheMedianOfEachGroupOverTheUnsignedRange) {
  struct MedianCase {
    const char* name;
    std::vector<std::uint32_t> values;
    std::uint32_t median;
  };
  const MedianCase kCases[] = {
      {"one value is its own median", {kMax}, kMax},
      {"one zero", {0}, 0},
      {"odd: middle value", {9, 1, 5, 7, 3}, 5},
      {"odd: 2^31 sorts above 1 and 2", {1, 2, k2Pow31}, 2},
      {"odd: top values", {kMax, 0, kMax - 1}, kMax - 1},
      {"even: mean rounded down", {5, 8}, 6},
      {"even: 3 and 4 give 3", {3, 4}, 3},
      {"even: order does not matter", {8, 5}, 6},
      {"even: two middle values of four", {10, 1, 7, 4}, 5},
      {"even: 2^31 twice keeps its carry", {k2Pow31, k2Pow31}, k2Pow31},
      {"even: 2^30 twice", {k2Pow30, k2Pow30}, k2Pow30},
      {"even: 1 and 2^31", {1, k2Pow31}, k2Pow30},
      {"even: 0 and the top value", {0, kMax}, 0x7FFFFFFFu},
      {"even: the two top values", {kMax, kMax - 1}, kMax - 1},
      {"even: two odd values", {kMax, kMax - 2}, kMax - 1},
      {"constant odd group", std::vector<std::uint32_t>(7, 0x80000001u),
       0x80000001u},
      {"constant even group of top values", std::vector<std::uint32_t>(6, kMax),
       kMax},
      {"constant even group above 2^31",
       std::vector<std::uint32_t>(60, k2Pow31 + 1), k2Pow31 + 1},
      {"constant even group of zeros", std::vector<std::uint32_t>(4, 0), 0},
  };
  for (const bool network : {false, true}) {
    if (network && !ProcessorHasAvx2()) continue;
    for (const auto& test : kCases) {
      SCOPED_TRACE(testing::Message() << test.name << (network ? ", network" : ""));
      const auto n = static_cast<std::int16_t>(test.values.size());
      MedianBuffers buffers;
      ASSERT_EQ(CreateMedianBuffers(&buffers, n), 0);
      for (std::int16_t k = 0; k < n; ++k) {
        CopyData(RecordOfAll(test.values[static_cast<std::size_t>(k)]), &buffers, k,
                 VectorPaths{network});
      }
      StatRecord median = RecordOfAll(12345);
      ComputeMedians(&median, &buffers, n, VectorPaths{network});
      for (int c = 0; c < kCounterCount; ++c) {
        EXPECT_EQ(Counter(median, c), test.median) << "counter " << c;
      }
    }
  }
}

TEST(ComputeMedians, GivesBackTheRecordForAGroupOfOne) {
  const StatRecord kRecords[] = {
      {0, kMax, k2Pow31, k2Pow31 - 1, 1, 2, 3, 4},
      {kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax},
      {0, 0, 0, 0, 0, 0, 0, 0},
  };
  MedianBuffers buffers;
  ASSERT_EQ(CreateMedianBuffers(&buffers, 1), 0);
  for (const auto& record : kRecords) {
    CopyData(record, &buffers, 0, kMachinePaths);
    StatRecord median{};
    ComputeMedians(&median, &buffers, 1, kMachinePaths);
    for (int c = 0; c < kCounterCount; ++c) {
      EXPECT_EQ(Counter(median, c), Counter(record, c)) << "counter " << c;
    }
  }
}

TEST(ComputeMedians, TakesEachCounterByItself) {
  // Three records whose counters peak in different records: the median
  // record equals none of them.
  const StatRecord kGroup[] = {
      {10, 300, 2, kMax, 5, 0, 9, 1},
      {30, 100, 3, 0, 4, 7, 8, 1},
      {20, 200, 1, 50, 6, 7, 7, 2},
  };
  MedianBuffers buffers;
  ASSERT_EQ(CreateMedianBuffers(&buffers, 3), 0);
  for (std::int16_t k = 0; k < 3; ++k) CopyData(kGroup[k], &buffers, k, kMachinePaths);
  StatRecord median{};
  ComputeMedians(&median, &buffers, 3, kMachinePaths);
  const StatRecord expected{20, 200, 2, 50, 5, 7, 8, 1};
  for (int c = 0; c < kCounterCount; ++c) {
    EXPECT_EQ(Counter(median, c), Counter(expected, c)) << "counter " << c;
  }
}

TEST(ComputeMedians, UsesOnlyTheFirstNElements) {
  MedianBuffers buffers;
  ASSERT_EQ(CreateMedianBuffers(&buffers, 5), 0);
  const std::uint32_t kValues[] = {4, 2, 6, 0, 0};  // the last two are stale
  for (std::int16_t k = 0; k < 5; ++k) {
    CopyData(RecordOfAll(kValues[k]), &buffers, k, kMachinePaths);
  }
  StatRecord median{};
  ComputeMedians(&median, &buffers, 3, kMachinePaths);
  for (int c = 0; c < kCounterCount; ++c) EXPECT_EQ(Counter(median, c), 4u);
  EXPECT_EQ(buffers.values[0][3], 0u);
  EXPECT_EQ(buffers.values[0][4], 0u);
}

TEST(ComputeMedians, LeavesTheRecordAloneForACountOutsideTheBuffers) {
  MedianBuffers buffers;
  ASSERT_EQ(CreateMedianBuffers(&buffers, 2), 0);
  CopyData(RecordOfAll(1), &buffers, 0, kMachinePaths);
  CopyData(RecordOfAll(2), &buffers, 1, kMachinePaths);
  for (std::int16_t n : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{3}}) {
    SCOPED_TRACE(n);
    StatRecord median = RecordOfAll(99);
    ComputeMedians(&median, &buffers, n, kMachinePaths);
    for (int c = 0; c < kCounterCount; ++c) EXPECT_EQ(Counter(median, c), 99u);
  }
  MedianBuffers none;
  StatRecord median = RecordOfAll(99);
  ComputeMedians(&median, &none, 1, kMachinePaths);
  EXPECT_EQ(median.stationsInUse, 99u);
}

TEST(ComputeMedians, HandlesTheLargestGroups) {
  for (std::int16_t n : {std::int16_t{32767}, std::int16_t{32766}}) {
    SCOPED_TRACE(n);
    // 0 to n - 1 shuffled, lifted by 2^31 - 16383 so that the middle
    // values straddle 2^31.
    const std::uint32_t base = k2Pow31 - 16383;
    std::vector<std::uint32_t> values(static_cast<std::size_t>(n));
    std::iota(values.begin(), values.end(), base);
    std::shuffle(values.begin(), values.end(), std::mt19937(20240601));
    MedianBuffers buffers;
    ASSERT_EQ(CreateMedianBuffers(&buffers, n), 0);
    for (std::int16_t k = 0; k < n; ++k) {
      CopyData(RecordOfAll(values[static_cast<std::size_t>(k)]), &buffers, k, kMachinePaths);
    }
    StatRecord median{};
    ComputeMedians(&median, &buffers, n, kMachinePaths);
    // Odd: the middle value base + 16383; even: the mean of base + 16382
    // and base + 16383, rounded down.
    EXPECT_EQ(median.bytesReceived, n % 2 ? k2Pow31 : k2Pow31 - 1);
    // The selection only moves the group's values about.
    std::vector<std::uint32_t> after(buffers.values[2].get(), buffers.values[2].get() + n);
    std::sort(after.begin(), after.end());
    std::sort(values.begin(), values.end());
    EXPECT_EQ(after, values);
  }
}

namespace {

// Builds the input on which the middle element of every range is its
// largest, so that each partition around the middle element splits off a
// single element: the classic quadratic case of a middle pivot.
std::vector<std::uint32_t> MiddlePivotKiller(std::size_t count) {
  std::vector<std::size_t> origin(count);
  std::iota(origin.begin(), origin.end(), std::size_t{0});
  std::vector<std::uint32_t> values(count);
  auto next = static_cast<std::uint32_t>(count);
  for (std::size_t last = count - 1; last > 0; --last) {
    values[origin[last / 2]] = --next;
    std::swap(origin[last / 2], origin[last]);
  }
  values[origin[0]] = --next;
  return values;
}

}  // namespace

// Run twice: by selection, and through the network where the group is
// small enough for it (skipped without AVX2).
class MedianWayTest : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(EveryWay, MedianWayTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& way) {
                           return way.param ? "Network" : "Selection";
                         });

TEST_P(MedianWayTest, MatchesTheMiddleOfASortedCopyForEveryShape) {
  const bool network = GetParam();
  if (network && !ProcessorHasAvx2()) GTEST_SKIP() << "the processor lacks AVX2";
  struct ShapeCase {
    const char* name;
    std::vector<std::uint32_t> values;
  };
  std::vector<ShapeCase> cases = {
      {"two reversed", {kMax, 0}},
      {"three with the high bit", {1, 2, k2Pow31}},
      {"the high bit sorts above", {k2Pow31, kMax, 0, k2Pow31 - 1, 1}},
  };
  std::vector<std::size_t> sizes = {1000, 4097, 32766, 32767};
  // Every size the network takes.
  for (std::size_t size = 1; size <= kMedianNetworkLimit; ++size) sizes.push_back(size);
  std::uint32_t seed = 1;
  for (std::size_t size : sizes) {
    auto random = RandomValues(size, seed++);
    cases.push_back({"random", random});

    auto sorted = random;
    std::sort(sorted.begin(), sorted.end());
    cases.push_back({"sorted", sorted});
    cases.push_back({"reversed", {sorted.rbegin(), sorted.rend()}});
    cases.push_back({"constant", std::vector<std::uint32_t>(size, k2Pow31 - 7)});
    cases.push_back({"constant zero", std::vector<std::uint32_t>(size, 0)});

    auto fewDistinct = random;
    for (auto& value : fewDistinct) value = (value % 3) * k2Pow31 / 2 + value % 2;
    cases.push_back({"few distinct", fewDistinct});

    // Rising to the middle and falling again, in steps and with a plateau.
    std::vector<std::uint32_t> riseFall(size);
    std::vector<std::uint32_t> riseFallWide(size);
    for (std::size_t k = 0; k < size; ++k) {
      const auto height = static_cast<std::uint32_t>(std::min(k, size - 1 - k));
      riseFall[k] = height;
      riseFallWide[k] = std::min(height, static_cast<std::uint32_t>(size / 8)) * 65537u;
    }
    cases.push_back({"rising then falling", riseFall});
    cases.push_back({"rising, level, falling", riseFallWide});

    cases.push_back({"middle pivot killer", MiddlePivotKiller(size)});

    // Sorted but for a few exchanges.
    auto nearlySorted = sorted;
    std::mt19937 generator(seed++);
    for (int swaps = 0; swaps < 5; ++swaps) {
      std::swap(nearlySorted[generator() % size], nearlySorted[generator() % size]);
    }
    cases.push_back({"nearly sorted", nearlySorted});
  }
  MedianBuffers large;
  ASSERT_EQ(CreateMedianBuffers(&large, 32767), 0);
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test.name << ", " << test.values.size()
                                    << " elements");
    // A group fills its buffers, as in a run; the largest share one set.
    MedianBuffers small;
    MedianBuffers* buffers = &large;
    const auto n = static_cast<std::int16_t>(test.values.size());
    if (n <= kMedianNetworkLimit) {
      ASSERT_EQ(CreateMedianBuffers(&small, n), 0);
      buffers = &small;
    }
    const StatRecord median = MedianOfGroup(test.values, buffers, VectorPaths{network});
    for (int c = 0; c < kCounterCount; ++c) {
      std::vector<std::uint32_t> expected = test.values;
      for (auto& value : expected) value += static_cast<std::uint32_t>(c);
      EXPECT_EQ(Counter(median, c), SortedMedian(expected)) << "counter " << c;
    }
  }
}

namespace {

struct MedianJob {
  std::vector<std::uint32_t>* values;
  MedianBuffers* buffers;
  StatRecord median;
};

void* RunMedianJob(void* argument) {
  auto* job = static_cast<MedianJob*>(argument);
  job->median = MedianOfGroup(*job->values, job->buffers, kMachinePaths);
  return nullptr;
}

}  // namespace

TEST(ComputeMedians, NeedsLittleStackOnTheLargestHostileGroup) {
  // A thread with a stack of 64 KiB: a selection that recursed once per
  // element on the hostile input would not fit.
  auto values = MiddlePivotKiller(32767);
  MedianBuffers buffers;
  ASSERT_EQ(CreateMedianBuffers(&buffers, 32767), 0);
  MedianJob job{&values, &buffers, {}};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, RunMedianJob, &job), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(job.median.minPollingLoops, SortedMedian(values));
}
