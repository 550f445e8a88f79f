// The lower and upper value of every counter over all records of a run,
// handed to the summary at its end.
#ifndef SRVTALLY_AGGREGATE_RANGES_H_
#define SRVTALLY_AGGREGATE_RANGES_H_

#include "common/records.h"
#include "common/vector_paths.h"

// lowest holds the least value read of each counter; highest the greatest,
// except for maxPollingLoops, where it holds the value of the last record.
struct StatRanges {
  StatRecord lowest;
  StatRecord highest;
};

// Sets every counter of lowest to 4294967295 and of highest to 0. Never
// fails.
void InitRanges(StatRanges* ranges);

// Folds record into ranges with strict unsigned comparisons, with AVX2
// when paths say so (the bounds are the same either way); highest's
// maxPollingLoops takes the record's value unconditionally. Never fails.
void UpdateRanges(StatRanges* ranges, const StatRecord& record, VectorPaths paths);

// Folds later, the ranges of records that came after those of ranges and
// at least one record, into ranges: as if its records had been folded in
// one by one. Never fails.
void MergeRanges(StatRanges* ranges, const StatRanges& later);

#endif  // SRVTALLY_AGGREGATE_RANGES_H_
