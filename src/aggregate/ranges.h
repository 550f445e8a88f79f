// The lower and upper value of every counter over all records of a run,
// handed to the summary at its end.
#ifndef SRVTALLY_AGGREGATE_RANGES_H_
#define SRVTALLY_AGGREGATE_RANGES_H_

#include "common/records.h"

// lowest holds the least value read of each counter; highest the greatest,
// except for maxPollingLoops, where it holds the value of the last record.
struct StatRanges {
  StatRecord lowest;
  StatRecord highest;
  bool vector = false;  // folded with AVX2; the bounds are the same either way
};

// Sets every counter of lowest to 4294967295 and of highest to 0, and
// folds with AVX2 when vector is true and the processor has it. Never
// fails.
void InitRangesWith(StatRanges* ranges, bool vector);

// InitRangesWith, with AVX2 when the processor has it and the environment
// does not hold SRVTALLY_SIMD=scalar. Never fails.
void InitRanges(StatRanges* ranges);

// Folds record into ranges with strict unsigned comparisons; highest's
// maxPollingLoops takes the record's value unconditionally. Never fails.
void UpdateRanges(StatRanges* ranges, const StatRecord& record);

// Folds later, the ranges of records that came after those of ranges and
// at least one record, into ranges: as if its records had been folded in
// one by one. Never fails.
void MergeRanges(StatRanges* ranges, const StatRanges& later);

#endif  // SRVTALLY_AGGREGATE_RANGES_H_
