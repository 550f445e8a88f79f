// Tests of a group's statistics: every field against sorted copies of the
// group over random groups of every size class, with and without the
// sorting network, and the ranks, the utilization's median and its missing
// figures by hand.
#include "aggregate/group_statistics.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utilization.h"
#include "common/vector_paths.h"

namespace {

const std::vector<GroupStatistic> kEveryStatistic = {STAT_MEDIAN, STAT_MIN, STAT_MAX,
                                                     STAT_MEAN,   STAT_P90, STAT_P95,
                                                     STAT_P99,    STAT_LAST};

// Runs ComputeGroupStatistics over records as one group, with buffers of
// records.size() records, on the AVX2 paths (the network's, up to its
// limit) when network is true and the processor has them.
GroupStatistics StatisticsOf(const std::vector<StatRecord>& records, bool network,
                             const std::vector<GroupStatistic>& wanted = kEveryStatistic) {
  const auto n = static_cast<std::int16_t>(records.size());
  const VectorPaths paths{network && ProcessorHasAvx2()};
  MedianBuffers buffers;
  EXPECT_EQ(CreateMedianBuffers(&buffers, n), 0);
  for (std::int16_t k = 0; k < n; ++k) {
    CopyData(records[static_cast<std::size_t>(k)], &buffers, k, paths);
  }
  static GroupScratch scratch;
  GroupStatistics statistics{};
  ComputeGroupStatistics(&buffers, n, wanted, paths, &scratch, &statistics);
  return statistics;
}

// The nearest-rank percentile of sorted values: the ceil(p * n / 100)-th.
template <typename T>
T Percentile(const std::vector<T>& sorted, int percent) {
  const std::size_t rank = (static_cast<std::size_t>(percent) * sorted.size() + 99) / 100;
  return sorted[rank - 1];
}

// Values that hit both ends of the range often.
std::uint32_t NextValue(std::mt19937* generator) {
  const auto pick = static_cast<std::uint32_t>((*generator)() % 8);
  if (pick == 0) return 0;
  if (pick == 1) return 0xFFFFFFFFu;
  if (pick == 2) return static_cast<std::uint32_t>((*generator)() % 1000);
  return static_cast<std::uint32_t>((*generator)());
}

// Records whose polling loops give figures from 0 to 100 mostly, some
// negative ones and some records without a figure.
std::vector<StatRecord> RandomRecords(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<StatRecord> records(count);
  for (StatRecord& record : records) {
    for (int c = 0; c < kCounterCount; ++c) Counter(record, c) = NextValue(&generator);
    const auto shape = static_cast<std::uint32_t>(generator() % 10);
    if (shape < 7) {
      record.maxPollingLoops = static_cast<std::uint32_t>(1 + generator() % 5000);
      record.minPollingLoops =
          static_cast<std::uint32_t>(generator() % (record.maxPollingLoops + 1));
    } else if (shape == 7) {
      record.maxPollingLoops = 0;
    }  // else anything: often a minimum above the maximum
  }
  return records;
}

void ExpectMatchesSortedCopies(const std::vector<StatRecord>& records,
                               const GroupStatistics& statistics) {
  const std::size_t n = records.size();
  EXPECT_EQ(statistics.records, n);
  for (int c = 0; c < kCounterCount; ++c) {
    SCOPED_TRACE("counter " + std::to_string(c));
    std::vector<std::uint32_t> values;
    for (const StatRecord& record : records) values.push_back(Counter(record, c));
    const std::uint64_t sum = std::accumulate(values.begin(), values.end(), std::uint64_t{0});
    const std::uint32_t last = values.back();
    std::sort(values.begin(), values.end());
    const CounterStatistics& counter = statistics.counters[c];
    const std::uint64_t median =
        n % 2 != 0 ? values[n / 2] : (std::uint64_t{values[n / 2 - 1]} + values[n / 2]) / 2;
    EXPECT_EQ(counter.median, median);
    EXPECT_EQ(counter.lowest, values.front());
    EXPECT_EQ(counter.highest, values.back());
    EXPECT_EQ(counter.sum, sum);
    EXPECT_EQ(counter.last, last);
    for (int p = 0; p < kPercentileCount; ++p) {
      EXPECT_EQ(counter.percentiles[p], Percentile(values, kPercentiles[p])) << kPercentiles[p];
    }
  }
  std::vector<std::int64_t> figures;
  for (const StatRecord& record : records) {
    // The figure as its line prints it.
    UtilizationText text;
    FormatUtilizationText(record, &text);
    if (text.length == 0) continue;
    figures.push_back(std::stoll(std::string(text.block + 16 - text.length, text.length)));
  }
  const UtilizationStatistics& utilization = statistics.utilization;
  ASSERT_EQ(utilization.count, figures.size());
  if (figures.empty()) return;
  EXPECT_EQ(utilization.last, static_cast<float>(figures.back()));
  EXPECT_EQ(utilization.sum, std::accumulate(figures.begin(), figures.end(), std::int64_t{0}));
  std::sort(figures.begin(), figures.end());
  const std::size_t m = figures.size();
  EXPECT_EQ(utilization.medianTwice,
            m % 2 != 0 ? 2 * figures[m / 2] : figures[m / 2 - 1] + figures[m / 2]);
  EXPECT_EQ(utilization.lowest, static_cast<float>(figures.front()));
  EXPECT_EQ(utilization.highest, static_cast<float>(figures.back()));
  for (int p = 0; p < kPercentileCount; ++p) {
    EXPECT_EQ(utilization.percentiles[p], static_cast<float>(Percentile(figures, kPercentiles[p])))
        << kPercentiles[p];
  }
}

TEST(ComputeGroupStatistics, MatchesSortedCopiesOfRandomGroups) {
  const std::size_t kSizes[] = {1, 2, 3, 7, 59, 60, 61, 127, 128, 129, 1000, 32767};
  std::uint32_t seed = 1;
  for (std::size_t size : kSizes) {
    for (bool network : {false, true}) {
      SCOPED_TRACE("group of " + std::to_string(size) + (network ? ", network" : ""));
      const std::vector<StatRecord> records = RandomRecords(size, seed++);
      ExpectMatchesSortedCopies(records, StatisticsOf(records, network));
    }
  }
}

// Whatever subset is asked for, and in any order, its fields come out the
// same as when all are asked for.
TEST(ComputeGroupStatistics, GivesTheSameFiguresForAnySubset) {
  const std::vector<StatRecord> records = RandomRecords(60, 99);
  const GroupStatistics all = StatisticsOf(records, false);
  const std::vector<std::vector<GroupStatistic>> kSubsets = {
      {STAT_P90}, {STAT_MEDIAN}, {STAT_P99, STAT_MEDIAN, STAT_P90}, {STAT_LAST, STAT_MEAN}};
  for (const auto& subset : kSubsets) {
    const GroupStatistics some = StatisticsOf(records, false, subset);
    for (GroupStatistic statistic : subset) {
      SCOPED_TRACE(static_cast<int>(statistic));
      for (int c = 0; c < kCounterCount; ++c) {
        const CounterStatistics& a = all.counters[c];
        const CounterStatistics& b = some.counters[c];
        switch (statistic) {
          case STAT_MEDIAN:
            EXPECT_EQ(a.median, b.median);
            break;
          case STAT_P90:
          case STAT_P95:
          case STAT_P99: {
            const int p = statistic - STAT_P90;
            EXPECT_EQ(a.percentiles[p], b.percentiles[p]);
            if (c == 0) {
              EXPECT_EQ(all.utilization.percentiles[p], some.utilization.percentiles[p]);
            }
            break;
          }
          default:
            EXPECT_EQ(a.last, b.last);
            EXPECT_EQ(a.sum, b.sum);
        }
      }
      if (statistic == STAT_MEDIAN) {
        EXPECT_EQ(all.utilization.medianTwice, some.utilization.medianTwice);
      }
    }
  }
}

TEST(ComputeGroupStatistics, TakesTheNearestRankOfEachPercentile) {
  const struct {
    std::size_t n;
    std::uint32_t p90, p95, p99;  // ranks from 1, the values being their ranks
  } kCases[] = {
      {1, 1, 1, 1},      {2, 2, 2, 2},      {10, 9, 10, 10},    {20, 18, 19, 20},
      {60, 54, 57, 60},  {100, 90, 95, 99}, {101, 91, 96, 100}, {32767, 29491, 31129, 32440},
  };
  std::mt19937 generator(5);
  for (const auto& c : kCases) {
    SCOPED_TRACE("group of " + std::to_string(c.n));
    std::vector<std::uint32_t> ranks(c.n);
    std::iota(ranks.begin(), ranks.end(), 1u);
    std::shuffle(ranks.begin(), ranks.end(), generator);
    std::vector<StatRecord> records;
    for (std::uint32_t rank : ranks) records.push_back({0, 10, rank, 0, 0, 0, 0, 0});
    const GroupStatistics statistics = StatisticsOf(records, c.n <= 128);
    const CounterStatistics& received = statistics.counters[2];
    EXPECT_EQ(received.percentiles[0], c.p90);
    EXPECT_EQ(received.percentiles[1], c.p95);
    EXPECT_EQ(received.percentiles[2], c.p99);
  }
}

TEST(ComputeGroupStatistics, TakesTheUtilizationOfTheRecordsThatHaveAFigure) {
  // Figures 100 - round(100 min / max): 90, 89, 80, none, 100, none.
  const std::vector<StatRecord> records = {
      {10, 100, 0, 0, 0, 0, 0, 0}, {11, 100, 0, 0, 0, 0, 0, 0}, {20, 100, 0, 0, 0, 0, 0, 0},
      {5, 0, 0, 0, 0, 0, 0, 0},    {0, 7, 0, 0, 0, 0, 0, 0},    {3, 0, 0, 0, 0, 0, 0, 0}};
  const UtilizationStatistics utilization = StatisticsOf(records, false).utilization;
  EXPECT_EQ(utilization.count, 4u);
  EXPECT_EQ(utilization.medianTwice, 179);  // 89.5, the plain mean of 89 and 90
  EXPECT_EQ(utilization.lowest, 80.0f);
  EXPECT_EQ(utilization.highest, 100.0f);
  EXPECT_EQ(utilization.last, 100.0f);  // the record after it has none
  EXPECT_EQ(utilization.sum, 359);
  EXPECT_EQ(utilization.percentiles[0], 100.0f);

  // A figure below 0 and one that the single-precision real rounds.
  const UtilizationStatistics negative =
      StatisticsOf({{300, 100, 0, 0, 0, 0, 0, 0}, {4294967295u, 1, 0, 0, 0, 0, 0, 0}}, true)
          .utilization;
  EXPECT_EQ(negative.lowest, static_cast<float>(100 - 429496729500));
  EXPECT_NE(static_cast<std::int64_t>(negative.lowest), 100 - 429496729500);
  EXPECT_EQ(negative.highest, -200.0f);
  EXPECT_EQ(negative.medianTwice, static_cast<std::int64_t>(negative.lowest) - 200);

  const std::vector<StatRecord> none = {{1, 0, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0, 0}};
  EXPECT_EQ(StatisticsOf(none, false).utilization.count, 0u);
}

}  // namespace
