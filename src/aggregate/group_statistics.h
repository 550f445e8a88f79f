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
#include "common/group_figures.h"
#include "common/options.h"
#include "common/vector_paths.h"

// The largest group -M makes: a positive signed 16-bit number.
inline constexpr std::size_t kLargestGroup = 32767;

// Room for the utilization figures of the largest group, held by the
// caller once for the run (only as much of it as a group fills is touched).
struct GroupScratch {
  std::uint32_t keys[kLargestGroup];
};

// Fills statistics with the statistics of wanted over the n records (1 to
// medians->size) of the group held in medians, through scratch; the median
// is ComputeMedians' on paths, which must be those the group was copied
// with. The arrays are left in an order of their own, as ComputeMedians
// leaves them. Leaves statistics untouched unless n is 1 to medians->size.
// Never fails.
void ComputeGroupStatistics(MedianBuffers* medians, std::int16_t n,
                            const std::vector<GroupStatistic>& wanted, VectorPaths paths,
                            GroupScratch* scratch, GroupStatistics* statistics);

#endif  // SRVTALLY_AGGREGATE_GROUP_STATISTICS_H_
