// What the JSON summary reports beyond the ranges: the exact sum of every
// counter and the distribution of the utilization figure, over all records
// read. Kept only when the JSON summary is asked for.
#ifndef SRVTALLY_AGGREGATE_RUN_STATISTICS_H_
#define SRVTALLY_AGGREGATE_RUN_STATISTICS_H_

#include <cstdint>

#include "common/records.h"
#include "common/run_figures.h"

// The utilization figures from 0.0 to 100.0, one bucket per tenth.
inline constexpr int kUtilizationBuckets = 1001;

// Utilization values are held in tenths of a percent: 750 is 75.0. Values
// below 0.0 (minPollingLoops above maxPollingLoops) share one bucket that
// keeps their count, the lowest and highest of them and their sum; the
// count, sum, lowest and highest otherwise follow from the buckets, so a
// record costs one increment.
struct RunStatistics {
  CounterSum sums[kCounterCount];  // per counter, in record order
  std::uint64_t buckets[kUtilizationBuckets];
  std::uint64_t negativeCount;
  std::int64_t negativeLowest;   // tenths; meaningful when negativeCount > 0
  std::int64_t negativeHighest;  // tenths; meaningful when negativeCount > 0
  SignedSum negativeSum;         // tenths
};

// Empties statistics: no record counted. Never fails.
void InitRunStatistics(RunStatistics* statistics);

// Adds record's counters to the sums and its utilization figure, the first
// column of its data line, to the distribution; a record whose
// maxPollingLoops is 0 has no figure and adds none. Never fails.
void UpdateRunStatistics(RunStatistics* statistics, const StatRecord& record);

// Adds later, the statistics of other records, to statistics: the same
// figures as if its records had been counted there one by one, in any
// order. Never fails.
void MergeRunStatistics(RunStatistics* statistics, const RunStatistics& later);

// Returns the number of records that have a utilization figure.
std::uint64_t GetUtilizationCount(const RunStatistics& statistics);

// Returns the exact sum of the utilization figures in tenths; the mean is
// this over 10 times GetUtilizationCount.
SignedSum GetUtilizationSum(const RunStatistics& statistics);

// Sets tenths to the lowest utilization figure. Returns true, or false with
// tenths untouched when no record has a figure.
bool GetUtilizationLowest(const RunStatistics& statistics, std::int64_t* tenths);

// Sets tenths to the highest utilization figure. Returns true, or false
// with tenths untouched when no record has a figure.
bool GetUtilizationHighest(const RunStatistics& statistics, std::int64_t* tenths);

// Sets tenths to the percent-th percentile (1 to 100) by nearest rank: the
// figure at rank ceil(percent / 100 * count) in ascending order, from 1; a
// rank among the negative figures gives the lowest of them. Returns true,
// or false with tenths untouched when no record has a figure or percent is
// outside 1 to 100.
bool GetUtilizationPercentile(const RunStatistics& statistics, int percent, std::int64_t* tenths);

// Fills figures from statistics: the sums, and the utilization's count,
// lowest, highest, sum and percentiles. Never fails.
void SummarizeRunStatistics(const RunStatistics& statistics, RunFigures* figures);

#endif  // SRVTALLY_AGGREGATE_RUN_STATISTICS_H_
