// Sums and the utilization distribution, updated once per record read when
// the JSON summary is asked for: eight 128-bit additions, one division and
// one increment for a record whose figure lies from 0.0 to 100.0.
#include "aggregate/run_statistics.h"

#include <cstring>

#include "common/utilization.h"

void InitRunStatistics(RunStatistics* statistics) {
  // All-zero bytes are a valid empty state because negativeCount at 0 marks the zeroed
  // negativeLowest and negativeHighest as not yet set.
  std::memset(statistics, 0, sizeof *statistics);
}

// Counts the figure of percent (above 100) in the negative bucket.
static void CountNegative(RunStatistics* statistics, std::uint64_t percent) {
  // The statistics report the figure that the data line shows.
  const std::int64_t tenths = 10 * static_cast<std::int64_t>(GetUtilizationFigure(percent));
  // The first negative figure sets both bounds; compared against the initial 0 instead,
  // negativeHighest would stay 0, a figure no record had.
  if (statistics->negativeCount == 0) {
    statistics->negativeLowest = tenths;
    statistics->negativeHighest = tenths;
  } else if (tenths < statistics->negativeLowest) {
    statistics->negativeLowest = tenths;
  } else if (tenths > statistics->negativeHighest) {
    statistics->negativeHighest = tenths;
  }
  ++statistics->negativeCount;
  statistics->negativeSum += tenths;
}

void UpdateRunStatistics(RunStatistics* statistics, const StatRecord& record) {
  CounterSum* sums = statistics->sums;
  // The index order here must stay that of the record's fields, since merging and summarizing
  // address the sums by index alone.
  sums[0] += record.minPollingLoops;
  sums[1] += record.maxPollingLoops;
  sums[2] += record.bytesReceived;
  sums[3] += record.bytesTransmitted;
  sums[4] += record.diskBytesRead;
  sums[5] += record.diskBytesWritten;
  sums[6] += record.packetsRouted;
  sums[7] += record.stationsInUse;

  // Placed after the additions, so a record without a figure still counts in the eight sums.
  if (record.maxPollingLoops == 0) return;
  const std::uint64_t percent = RoundUtilizationPercent(record);
  if (percent <= 100) {
    // The bucket index is the figure in tenths: percent 25 gives (100 - 25) * 10 = 750, or 75.0,
    // while 0 gives the last bucket, 1000, and 100 the first.
    ++statistics->buckets[(100 - percent) * 10];
    return;
  }
  CountNegative(statistics, percent);
}

void MergeRunStatistics(RunStatistics* statistics, const RunStatistics& later) {
  for (int k = 0; k < kCounterCount; ++k) statistics->sums[k] += later.sums[k];
  for (int i = 0; i < kUtilizationBuckets; ++i) statistics->buckets[i] += later.buckets[i];
  // With no negatives in later, its bounds are unset and must not be compared with or copied.
  if (later.negativeCount == 0) return;
  if (statistics->negativeCount == 0) {
    statistics->negativeLowest = later.negativeLowest;
    statistics->negativeHighest = later.negativeHighest;
  } else {
    if (later.negativeLowest < statistics->negativeLowest) {
      statistics->negativeLowest = later.negativeLowest;
    }
    if (later.negativeHighest > statistics->negativeHighest) {
      statistics->negativeHighest = later.negativeHighest;
    }
  }
  // Added only after the bounds are settled, because the test above needs the count from before
  // the merge.
  statistics->negativeCount += later.negativeCount;
  statistics->negativeSum += later.negativeSum;
}

std::uint64_t GetUtilizationCount(const RunStatistics& statistics) {
  std::uint64_t count = statistics.negativeCount;
  for (std::uint64_t bucket : statistics.buckets) count += bucket;
  return count;
}

SignedSum GetUtilizationSum(const RunStatistics& statistics) {
  SignedSum sum = statistics.negativeSum;
  for (int i = 0; i < kUtilizationBuckets; ++i) {
    // Widened before the multiplication, so that a large bucket count times its index cannot
    // overflow 64 bits.
    sum += static_cast<SignedSum>(statistics.buckets[i]) * i;
  }
  return sum;
}

bool GetUtilizationLowest(const RunStatistics& statistics, std::int64_t* tenths) {
  // Every negative figure lies below bucket 0, so one of them settles the lowest without a scan.
  if (statistics.negativeCount > 0) {
    *tenths = statistics.negativeLowest;
    return true;
  }
  for (int i = 0; i < kUtilizationBuckets; ++i) {
    if (statistics.buckets[i] > 0) {
      *tenths = i;
      return true;
    }
  }
  return false;
}

bool GetUtilizationHighest(const RunStatistics& statistics, std::int64_t* tenths) {
  for (int i = kUtilizationBuckets - 1; i >= 0; --i) {
    if (statistics.buckets[i] > 0) {
      *tenths = i;
      return true;
    }
  }
  // Negative figures supply the highest only when every bucket is empty.
  if (statistics.negativeCount == 0) return false;
  *tenths = statistics.negativeHighest;
  return true;
}

bool GetUtilizationPercentile(const RunStatistics& statistics, int percent, std::int64_t* tenths) {
  const std::uint64_t count = GetUtilizationCount(statistics);
  if (count == 0 || percent < 1 || percent > 100) return false;
  // ceil(percent * count / 100), exact: the product needs up to 71 bits.
  const CounterSum product = static_cast<CounterSum>(count) * static_cast<unsigned>(percent);
  // Adding 99 rounds the division up: 7 figures at percent 50 give (350 + 99) / 100 = 4. The
  // checks above keep the rank from 1 to count.
  std::uint64_t rank = static_cast<std::uint64_t>((product + 99) / 100);
  if (rank <= statistics.negativeCount) {
    *tenths = statistics.negativeLowest;
    return true;
  }
  rank -= statistics.negativeCount;
  for (int i = 0; i < kUtilizationBuckets; ++i) {
    // The rank stays at least 1, so an empty bucket never matches, and the subtraction below
    // cannot wrap. With rank 2, one figure in bucket 0 and four in bucket 500, bucket 0 leaves
    // rank 1 and the result is 500.
    if (rank <= statistics.buckets[i]) {
      *tenths = i;
      return true;
    }
    rank -= statistics.buckets[i];
  }
  return false;  // not reached: the ranks end at count
}

void SummarizeRunStatistics(const RunStatistics& statistics, RunFigures* figures) {
  for (int k = 0; k < kCounterCount; ++k) figures->sums[k] = statistics.sums[k];
  UtilizationFigures& utilization = figures->utilization;
  // Reset first, so that the early return for a run without figures leaves no stale values from
  // the caller.
  utilization = UtilizationFigures{};
  utilization.count = GetUtilizationCount(statistics);
  if (utilization.count == 0) return;
  utilization.sum = GetUtilizationSum(statistics);
  // The results of these calls can be ignored: count is above 0 and each percent is within 1 to
  // 100, so each one sets its field.
  GetUtilizationLowest(statistics, &utilization.lowest);
  GetUtilizationHighest(statistics, &utilization.highest);
  GetUtilizationPercentile(statistics, 50, &utilization.p50);
  GetUtilizationPercentile(statistics, 90, &utilization.p90);
  GetUtilizationPercentile(statistics, 95, &utilization.p95);
  GetUtilizationPercentile(statistics, 99, &utilization.p99);
}
