// Tests of the run statistics: the utilization distribution against the
// figures of the data lines, sorted; nearest-rank percentiles; exact sums
// past 64 bits.
#include "aggregate/run_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/data_line.h"

namespace {

constexpr std::uint32_t kAllSet = 4294967295u;

std::unique_ptr<RunStatistics> FreshStatistics() {
  auto statistics = std::make_unique<RunStatistics>();
  InitRunStatistics(statistics.get());
  return statistics;
}

// The utilization figure of record's Lotus data line in tenths, or false
// when the column is empty.
bool FigureOfLine(const StatRecord& record, std::int64_t* tenths) {
  const LinePlan plan{FORMAT_LOTUS, DecideVectorPaths(), {}};
  CsvLeadCache cache;
  char text[kDataLineRoom];
  const std::size_t length = FormatDataLine(plan, record, 1, &cache, text);
  const std::string line(text, length);
  const std::string column = line.substr(0, line.find(','));
  if (column.empty()) return false;
  *tenths = std::llround(std::strtod(column.c_str(), nullptr) * 10);
  return true;
}

// The percentile of sorted by nearest rank, the slow way.
std::int64_t NearestRank(const std::vector<std::int64_t>& sorted, int percent) {
  const auto count = static_cast<double>(sorted.size());
  auto rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * count));
  if (rank < 1) rank = 1;
  return sorted[rank - 1];
}

// Checks every reading of statistics against the figures, in any order.
void ExpectFigures(const RunStatistics& statistics, std::vector<std::int64_t> figures) {
  std::sort(figures.begin(), figures.end());
  ASSERT_EQ(figures.size(), GetUtilizationCount(statistics));
  SignedSum sum = 0;
  for (std::int64_t figure : figures) sum += figure;
  EXPECT_TRUE(sum == GetUtilizationSum(statistics));
  std::int64_t tenths = 0;
  if (figures.empty()) {
    EXPECT_FALSE(GetUtilizationLowest(statistics, &tenths));
    EXPECT_FALSE(GetUtilizationHighest(statistics, &tenths));
    EXPECT_FALSE(GetUtilizationPercentile(statistics, 50, &tenths));
    return;
  }
  ASSERT_TRUE(GetUtilizationLowest(statistics, &tenths));
  EXPECT_EQ(figures.front(), tenths);
  ASSERT_TRUE(GetUtilizationHighest(statistics, &tenths));
  EXPECT_EQ(figures.back(), tenths);
  const std::int64_t lowestNegative = figures.front() < 0 ? figures.front() : 0;
  for (int percent = 1; percent <= 100; ++percent) {
    SCOPED_TRACE(testing::Message() << "p" << percent);
    std::int64_t expected = NearestRank(figures, percent);
    if (expected < 0) expected = lowestNegative;  // the negative bucket's value
    ASSERT_TRUE(GetUtilizationPercentile(statistics, percent, &tenths));
    EXPECT_EQ(expected, tenths);
  }
}

// A record whose polling loops are drawn from one of several shapes: the
// usual minimum up to the maximum, a minimum above it (small and huge), a
// maximum of 0, and the extremes of the counters.
StatRecord RandomRecord(std::mt19937_64& random) {
  std::uniform_int_distribution<std::uint32_t> any(0, kAllSet);
  std::uniform_int_distribution<int> shape(0, 9);
  std::uint32_t maximum = any(random) % 5000 + 1;
  std::uint32_t minimum = any(random) % (maximum + 1);
  switch (shape(random)) {
    case 0: minimum = maximum + any(random) % 3000 + 1; break;
    case 1: minimum = any(random); maximum = any(random) % 7 + 1; break;
    case 2: maximum = 0; break;
    case 3: minimum = any(random); maximum = any(random); break;
    case 4: minimum = kAllSet; maximum = 1; break;
    default: break;
  }
  return StatRecord{minimum, maximum, any(random), any(random),
                    any(random), any(random), any(random), any(random)};
}

TEST(GetUtilizationPercentile, AgreesWithSortedDataLineFiguresOnRandomRuns) {
  std::mt19937_64 random(18);
  const std::size_t kSizes[] = {1, 2, 3, 7, 99, 100, 101, 1000, 25000};
  for (std::size_t size : kSizes) {
    SCOPED_TRACE(testing::Message() << size << " records");
    auto statistics = FreshStatistics();
    std::vector<std::int64_t> figures;
    CounterSum sums[kCounterCount] = {};
    for (std::size_t i = 0; i < size; ++i) {
      const StatRecord record = RandomRecord(random);
      UpdateRunStatistics(statistics.get(), record);
      std::int64_t tenths = 0;
      if (FigureOfLine(record, &tenths)) figures.push_back(tenths);
      for (int k = 0; k < kCounterCount; ++k) sums[k] += Counter(record, k);
    }
    ExpectFigures(*statistics, figures);
    for (int k = 0; k < kCounterCount; ++k) EXPECT_TRUE(sums[k] == statistics->sums[k]);
  }
}

TEST(UpdateRunStatistics, CountsTheDataLineFigureOfEachRecord) {
  const struct {
    std::uint32_t minimum, maximum;
    std::int64_t tenths;  // the data line's first column
  } kCases[] = {
      {49, 200, 750},             // 24.5 rounds up to 25
      {123, 500, 750},            // 24.6
      {0, 7, 1000},               // idle
      {7, 7, 0},                  // busy
      {1, 3, 670},                // 33.3
      {3, 2, -500},               // minimum above the maximum
      {201, 100, -1010},
      {kAllSet, 1, -4294967296000},  // as the column's real shows it
      {kAllSet, kAllSet, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.minimum << "/" << c.maximum);
    const StatRecord record{c.minimum, c.maximum, 0, 0, 0, 0, 0, 0};
    std::int64_t shown = 0;
    ASSERT_TRUE(FigureOfLine(record, &shown));
    EXPECT_EQ(c.tenths, shown);
    auto statistics = FreshStatistics();
    UpdateRunStatistics(statistics.get(), record);
    ExpectFigures(*statistics, {c.tenths});
  }
}

TEST(UpdateRunStatistics, LeavesRecordsWithoutAMaximumOutOfTheFigures) {
  auto statistics = FreshStatistics();
  for (std::uint32_t minimum : {0u, 5u, kAllSet}) {
    UpdateRunStatistics(statistics.get(), StatRecord{minimum, 0, 1, 1, 1, 1, 1, 1});
  }
  ExpectFigures(*statistics, {});
  EXPECT_TRUE(statistics->sums[0] == CounterSum{5} + kAllSet);
  EXPECT_TRUE(statistics->sums[2] == 3);
}

TEST(GetUtilizationPercentile, TakesTheRankAboveAFractionalOne) {
  auto statistics = FreshStatistics();
  // 0.0 four times and 100.0 once: p80 is rank 4, p81 rank ceil(4.05) = 5.
  for (int i = 0; i < 4; ++i) UpdateRunStatistics(statistics.get(), {5, 5, 0, 0, 0, 0, 0, 0});
  UpdateRunStatistics(statistics.get(), {0, 5, 0, 0, 0, 0, 0, 0});
  std::int64_t tenths = -1;
  ASSERT_TRUE(GetUtilizationPercentile(*statistics, 80, &tenths));
  EXPECT_EQ(0, tenths);
  ASSERT_TRUE(GetUtilizationPercentile(*statistics, 81, &tenths));
  EXPECT_EQ(1000, tenths);
  for (int percent : {0, -5, 101}) {
    SCOPED_TRACE(percent);
    EXPECT_FALSE(GetUtilizationPercentile(*statistics, percent, &tenths));
  }
}

TEST(UpdateRunStatistics, SumsExactlyPastSixtyFourBits) {
  auto statistics = FreshStatistics();
  constexpr int kRecords = 100000;
  const StatRecord top{kAllSet, kAllSet, kAllSet, kAllSet, kAllSet, kAllSet, kAllSet, kAllSet};
  for (int i = 0; i < kRecords; ++i) UpdateRunStatistics(statistics.get(), top);
  for (int k = 0; k < kCounterCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(statistics->sums[k] == CounterSum{kAllSet} * kRecords);
  }
  // Carried over 2^64: a sum that 64 bits would wrap to a small number.
  statistics->sums[2] = ~std::uint64_t{0};
  UpdateRunStatistics(statistics.get(), top);
  EXPECT_TRUE(statistics->sums[2] == (CounterSum{1} << 64) + kAllSet - 1);

  // The lowest figure, many times over, overruns 64 bits of tenths.
  auto lowest = FreshStatistics();
  const StatRecord worst{kAllSet, 1, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < kRecords; ++i) UpdateRunStatistics(lowest.get(), worst);
  EXPECT_TRUE(GetUtilizationSum(*lowest) == SignedSum{-4294967296000} * kRecords);
  EXPECT_EQ(std::uint64_t{kRecords}, GetUtilizationCount(*lowest));
}

// Parts counted on their own and merged, in any order, hold exactly what
// one count of all their records holds: parts with and without negative
// figures, and empty ones.
TEST(MergeRunStatistics, GivesTheCountOfAllRecordsFromAnyParts) {
  std::mt19937_64 random(26);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    std::vector<StatRecord> records;
    const std::size_t size = random() % 400;
    for (std::size_t i = 0; i < size; ++i) records.push_back(RandomRecord(random));
    if (run % 4 == 0) {
      for (StatRecord& record : records) record.minPollingLoops = 0;  // none negative
    }
    auto whole = FreshStatistics();
    for (const StatRecord& record : records) UpdateRunStatistics(whole.get(), record);
    std::vector<std::unique_ptr<RunStatistics>> parts;
    std::size_t from = 0;
    do {
      const std::size_t to = std::min(size, from + random() % 60);
      parts.push_back(FreshStatistics());
      for (std::size_t i = from; i < to; ++i) UpdateRunStatistics(parts.back().get(), records[i]);
      from = to;
    } while (from < size);
    std::shuffle(parts.begin(), parts.end(), random);
    auto merged = FreshStatistics();
    for (const auto& part : parts) MergeRunStatistics(merged.get(), *part);
    EXPECT_EQ(0, std::memcmp(whole.get(), merged.get(), sizeof(RunStatistics)));
  }
}

}  // namespace
