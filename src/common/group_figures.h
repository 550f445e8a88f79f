// The statistics of one -M group that --stats asks for, taken by the
// aggregation and printed by the report: per counter and for the
// utilization figures of the group's records.
#ifndef SRVTALLY_COMMON_GROUP_FIGURES_H_
#define SRVTALLY_COMMON_GROUP_FIGURES_H_

#include <cstdint>

#include "common/records.h"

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

#endif  // SRVTALLY_COMMON_GROUP_FIGURES_H_
