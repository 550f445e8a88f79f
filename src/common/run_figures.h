// The figures of a whole run that its JSON summary gives beyond the ranges:
// the exact sum of every counter and the distribution of the utilization
// figure, taken by the aggregation and printed by the report.
#ifndef SRVTALLY_COMMON_RUN_FIGURES_H_
#define SRVTALLY_COMMON_RUN_FIGURES_H_

#include <cstdint>

#include "common/records.h"

// Wide enough for 2^64 records of 4294967295, or of the lowest utilization:
// the counter sums, and a signed sum (the utilization's tenths, or a
// counter sum over a count for a mean).
__extension__ typedef unsigned __int128 CounterSum;
__extension__ typedef __int128 SignedSum;

// Utilization figures in tenths of a percent (750 is 75.0), over the
// records that have one; all but count mean something only when count > 0.
struct UtilizationFigures {
  std::uint64_t count = 0;
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
  SignedSum sum = 0;       // the mean is sum / (10 * count)
  std::int64_t p50 = 0;    // percentiles by nearest rank
  std::int64_t p90 = 0;
  std::int64_t p95 = 0;
  std::int64_t p99 = 0;
};

struct RunFigures {
  CounterSum sums[kCounterCount] = {};  // per counter, in record order
  UtilizationFigures utilization;
};

#endif  // SRVTALLY_COMMON_RUN_FIGURES_H_
