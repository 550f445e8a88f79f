// The statistics --stats asks of each -M group, taken from the median
// buffers that hold it: per counter the median, lowest, highest, exact sum,
// nearest-rank percentiles and last value, and the same of the utilization
// figures of the group's records that have one.
#ifndef SRVTALLY_AGGREGATE_GROUP_STATISTICS_H_
#define SRVTALLY_AGGREGATE_GROUP_STATISTICS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "aggregate/medians.h"
#include "common/options.h"
#include "common/records.h"

// The largest group -M makes: a positive signed 16-bit number.
inline constexpr std::size_t kLargestGroup = 32767;

// The percentiles --stats offers, in the order of the percentile fields.
inline constexpr int kPercentileCount = 3;
inline constexpr int kPercentiles[kPercentileCount] = {90, 95, 99};

// One counter over a group. Only the fields of the statistics asked for
// are set; the others stay 0.
struct CounterStatistics {
  std::uint32_t median;  // by -M's rule: the two middle values' mean rounded down
  std::uint32_t lowest;
  std::uint32_t highest;
  std::uint32_t last;    // of the group's last record
  std::uint32_t percentiles[kPercentileCount];  // the ceil(p * n / 100)-th smallest
  std::uint64_t sum;     // exact: the mean is sum / records
};

// The utilization figures of a group, each a whole number as its record's
// line shows it, over the records that have one. With count 0 there is no
// figure and no other field means anything.
struct UtilizationStatistics {
  std::uint32_t count;
  std::int64_t medianTwice;  // twice the median: an even count's two middle figures added
  float lowest;
  float highest;
  float last;                // the last figure present
  float percentiles[kPercentileCount];
  std::int64_t sum;          // exact: the mean is sum / count
};

struct GroupStatistics {
  std::uint32_t records;  // in the group
  UtilizationStatistics utilization;
  CounterStatistics counters[kCounterCount];  // in record order
};

// Room for the utilization figures of the largest group, held by the
// caller once for the run (only as much of it as a group fills is touched).
struct GroupScratch {
  std::uint32_t keys[kLargestGroup];
};

// Fills statistics with the statistics of wanted over the n records (1 to
// medians->size) of the group held in medians, through scratch. The
// arrays are left in an order of their own, as ComputeMedians leaves them.
// Leaves statistics untouched unless n is 1 to medians->size. Never fails.
void ComputeGroupStatistics(MedianBuffers* medians, std::int16_t n,
                            const std::vector<GroupStatistic>& wanted, GroupScratch* scratch,
                            GroupStatistics* statistics);

#endif  // SRVTALLY_AGGREGATE_GROUP_STATISTICS_H_
