// Median mode: the counters of each group of records are stored in eight
// arrays, one per counter, and the group is reduced to one record whose
// every counter is the median of that counter over the group. Small groups
// go through a sorting network in AVX2 when the run's paths say so, all
// eight counters at once.
#ifndef SRVTALLY_AGGREGATE_MEDIANS_H_
#define SRVTALLY_AGGREGATE_MEDIANS_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/records.h"
#include "common/vector_paths.h"

// Array c holds counter c of the records of the current group, element k
// that of the (k+1)-th record. Taken once, before the first record.
struct MedianBuffers {
  std::unique_ptr<std::uint32_t[]> values[kCounterCount];
  std::int16_t size = 0;  // elements in each array; 0 while there are none
  // For the network (a build with AVX2 code, a group up to
  // kMedianNetworkLimit), the group's records as well, element k the
  // (k+1)-th, and the network's comparators for size records: pairs of
  // elements (first < second) whose smaller value goes to the first.
  std::unique_ptr<StatRecord[]> records;
  std::unique_ptr<std::uint16_t[]> comparators;  // 2 * comparatorCount
  std::int32_t comparatorCount = 0;
};

// The largest group the network takes; above it, selection does better.
inline constexpr std::int16_t kMedianNetworkLimit = 128;

// Frees any earlier arrays and creates eight of group elements each, and
// the network's when the build has AVX2 code and group is up to
// kMedianNetworkLimit. Returns 0, or -1 when group is not positive or
// memory is not to be had; after -1 the buffers hold no arrays and size
// is 0.
int CreateMedianBuffers(MedianBuffers* buffers, std::int16_t group);

// Stores the record's counters as element index (0 to size - 1) of the
// eight arrays, and, when paths say AVX2 and there is a network, the
// record itself for it; ComputeMedians must take the same paths.
inline void CopyData(const StatRecord& record, MedianBuffers* buffers, std::int16_t index,
                     VectorPaths paths);

// Sets counter c of median to the median of elements 0 to n - 1 of array
// c, by their sorted order: the middle value when n is odd, else the mean
// of the two middle values rounded down; through the network when paths
// say AVX2 and n is the whole group, else by selection, which leaves those
// elements in the order it put them in (the others are not touched).
// Leaves median untouched unless n is 1 to size. Never fails.
void ComputeMedians(StatRecord* median, MedianBuffers* buffers, std::int16_t n,
                    VectorPaths paths);

inline void CopyData(const StatRecord& record, MedianBuffers* buffers, std::int16_t index,
                     VectorPaths paths) {
  const auto element = static_cast<std::size_t>(index);
  for (int c = 0; c < kCounterCount; ++c) {
    buffers->values[c][element] = Counter(record, c);
  }
  if (paths.avx2 && buffers->records) buffers->records[element] = record;
}

#endif  // SRVTALLY_AGGREGATE_MEDIANS_H_
