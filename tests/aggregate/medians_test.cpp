// Tests of the median reduction: buffer creation, the placement of counters,
// the medians of odd and even groups over the full unsigned range, and the
// in-place sort against the standard library's.
#include "aggregate/medians.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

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

// Sorts all of values with QuickSort, which takes 16-bit indices.
void QuickSortAll(std::vector<std::uint32_t>* values) {
  if (values->empty()) return;
  QuickSort(values->data(), 0, static_cast<std::int16_t>(values->size() - 1));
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
      CopyData(record, &buffers, k);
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
    CopyData(RecordOfAll(static_cast<std::uint32_t>(10 - k)), &buffers, k);
  }
  StatRecord median{};
  ComputeMedians(&median, &buffers, 5);
  for (int c = 0; c < kCounterCount; ++c) EXPECT_EQ(Counter(median, c), 8u);

  // A smaller set after a larger one.
  ASSERT_EQ(CreateMedianBuffers(&buffers, 2), 0);
  EXPECT_EQ(buffers.size, 2);
  for (const auto& array : buffers.values) EXPECT_NE(array, nullptr);
}

TEST(CopyData, StoresCounterCInArrayCAtTheIndex) {
  MedianBuffers buffers;
  ASSERT_EQ(CreateMedianBuffers(&buffers, 3), 0);
  CopyData(RecordOfAll(7), &buffers, 0);
  CopyData(RecordOfAll(7), &buffers, 2);
  const StatRecord record{1, 2, 3, 4, 5, 6, 7, kMax};
  CopyData(record, &buffers, 1);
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
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    const auto n = static_cast<std::int16_t>(test.values.size());
    MedianBuffers buffers;
    ASSERT_EQ(CreateMedianBuffers(&buffers, n), 0);
    for (std::int16_t k = 0; k < n; ++k) {
      CopyData(RecordOfAll(test.values[static_cast<std::size_t>(k)]), &buffers,
               k);
    }
    StatRecord median = RecordOfAll(12345);
    ComputeMedians(&median, &buffers, n);
    for (int c = 0; c < kCounterCount; ++c) {
      EXPECT_EQ(Counter(median, c), test.median) << "counter " << c;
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
    CopyData(record, &buffers, 0);
    StatRecord median{};
    ComputeMedians(&median, &buffers, 1);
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
  for (std::int16_t k = 0; k < 3; ++k) CopyData(kGroup[k], &buffers, k);
  StatRecord median{};
  ComputeMedians(&median, &buffers, 3);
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
    CopyData(RecordOfAll(kValues[k]), &buffers, k);
  }
  StatRecord median{};
  ComputeMedians(&median, &buffers, 3);
  for (int c = 0; c < kCounterCount; ++c) EXPECT_EQ(Counter(median, c), 4u);
  EXPECT_EQ(buffers.values[0][3], 0u);
  EXPECT_EQ(buffers.values[0][4], 0u);
}

TEST(ComputeMedians, LeavesTheRecordAloneForACountOutsideTheBuffers) {
  MedianBuffers buffers;
  ASSERT_EQ(CreateMedianBuffers(&buffers, 2), 0);
  CopyData(RecordOfAll(1), &buffers, 0);
  CopyData(RecordOfAll(2), &buffers, 1);
  for (std::int16_t n : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{3}}) {
    SCOPED_TRACE(n);
    StatRecord median = RecordOfAll(99);
    ComputeMedians(&median, &buffers, n);
    for (int c = 0; c < kCounterCount; ++c) EXPECT_EQ(Counter(median, c), 99u);
  }
  MedianBuffers none;
  StatRecord median = RecordOfAll(99);
  ComputeMedians(&median, &none, 1);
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
      CopyData(RecordOfAll(values[static_cast<std::size_t>(k)]), &buffers, k);
    }
    StatRecord median{};
    ComputeMedians(&median, &buffers, n);
    // Odd: the middle value base + 16383; even: the mean of base + 16382
    // and base + 16383, rounded down.
    EXPECT_EQ(median.bytesReceived, n % 2 ? k2Pow31 : k2Pow31 - 1);
    EXPECT_TRUE(std::is_sorted(buffers.values[2].get(),
                               buffers.values[2].get() + n));
  }
}

TEST(QuickSort, SortsLikeTheStandardSort) {
  struct SortCase {
    const char* name;
    std::vector<std::uint32_t> values;
  };
  std::vector<SortCase> cases = {
      {"one element", {kMax}},
      {"two in order", {1, 2}},
      {"two reversed", {kMax, 0}},
      {"two equal", {5, 5}},
      {"three with the high bit", {1, 2, k2Pow31}},
      {"the high bit sorts above", {k2Pow31, kMax, 0, k2Pow31 - 1, 1}},
  };
  const std::size_t kSizes[] = {3, 4, 7, 16, 100, 1000, 4097, 32767, 32768};
  std::uint32_t seed = 1;
  for (std::size_t size : kSizes) {
    auto random = RandomValues(size, seed++);
    cases.push_back({"random", random});

    auto sorted = random;
    std::sort(sorted.begin(), sorted.end());
    cases.push_back({"sorted", sorted});
    cases.push_back({"reversed", {sorted.rbegin(), sorted.rend()}});
    cases.push_back({"constant", std::vector<std::uint32_t>(size, k2Pow31)});

    auto fewDistinct = random;
    for (auto& value : fewDistinct) value = (value % 3) * k2Pow31 / 2 + value % 2;
    cases.push_back({"few distinct", fewDistinct});

    // Rising to the middle and falling again. The middle pivot makes this
    // quadratic, so the largest sizes are left to the worst-case test.
    if (size <= 4097) {
      std::vector<std::uint32_t> organPipe(size);
      for (std::size_t k = 0; k < size; ++k) {
        organPipe[k] = static_cast<std::uint32_t>(std::min(k, size - 1 - k));
      }
      cases.push_back({"organ pipe", organPipe});
    }

    // Sorted but for a few exchanges.
    auto nearlySorted = sorted;
    std::mt19937 generator(seed++);
    for (int swaps = 0; swaps < 5; ++swaps) {
      std::swap(nearlySorted[generator() % size], nearlySorted[generator() % size]);
    }
    cases.push_back({"nearly sorted", nearlySorted});
  }
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test.name << ", " << test.values.size()
                                    << " elements");
    auto actual = test.values;
    QuickSortAll(&actual);
    auto expected = test.values;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(actual, expected);
  }
}

TEST(QuickSort, SortsOnlyTheElementsFromFirstToLast) {
  struct RangeCase {
    std::size_t size;
    std::int16_t first;
    std::int16_t last;
  };
  const RangeCase kCases[] = {
      {10, 3, 7}, {10, 0, 0}, {10, 9, 9}, {10, 4, 5},
      {32768, 1, 32767}, {32768, 0, 32766}, {32768, 16000, 32767},
  };
  std::uint32_t seed = 100;
  for (const auto& test : kCases) {
    SCOPED_TRACE(testing::Message() << test.size << " elements, " << test.first
                                    << " to " << test.last);
    const auto original = RandomValues(test.size, seed++);
    auto actual = original;
    QuickSort(actual.data(), test.first, test.last);
    auto expected = original;
    std::sort(expected.begin() + test.first, expected.begin() + test.last + 1);
    EXPECT_EQ(actual, expected);
  }
}

namespace {

// Builds the input on which the middle element of every range is its
// largest, so that each partition splits off a single element: followed
// blindly into both parts, the recursion then goes n - 1 deep.
std::vector<std::uint32_t> WorstCaseValues(int count) {
  std::vector<int> origin(static_cast<std::size_t>(count));
  std::iota(origin.begin(), origin.end(), 0);
  std::vector<std::uint32_t> values(static_cast<std::size_t>(count));
  auto next = static_cast<std::uint32_t>(count);
  for (int last = count - 1; last > 0; --last) {
    const auto middle = static_cast<std::size_t>(last / 2);
    const auto end = static_cast<std::size_t>(last);
    values[static_cast<std::size_t>(origin[middle])] = --next;
    std::swap(origin[middle], origin[end]);
  }
  values[static_cast<std::size_t>(origin[0])] = --next;
  return values;
}

struct SortJob {
  std::vector<std::uint32_t>* values;
};

void* RunSortJob(void* argument) {
  QuickSortAll(static_cast<SortJob*>(argument)->values);
  return nullptr;
}

}  // namespace

TEST(QuickSort, StaysShallowOnItsWorstInput) {
  // A thread with a stack of 64 KiB: thousands of nested calls would not
  // fit, a few dozen do.
  auto values = WorstCaseValues(8191);
  SortJob job{&values};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, RunSortJob, &job), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  std::vector<std::uint32_t> expected(8191);
  std::iota(expected.begin(), expected.end(), 0u);
  EXPECT_EQ(values, expected);
}
