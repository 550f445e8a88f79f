// The median reduction: storing a record's counters, and selecting the
// middle of each counter's array in place.
#include "aggregate/medians.h"

#include <algorithm>
#include <cstddef>
#include <new>

int CreateMedianBuffers(MedianBuffers* buffers, std::int16_t group) {
  // Free the earlier set first, so that two sets are never held at once.
  for (auto& array : buffers->values) array.reset();
  buffers->size = 0;
  if (group <= 0) return -1;
  const auto count = static_cast<std::size_t>(group);
  for (auto& array : buffers->values) {
    array.reset(new (std::nothrow) std::uint32_t[count]);
    if (!array) {
      for (auto& created : buffers->values) created.reset();
      return -1;
    }
  }
  buffers->size = group;
  return 0;
}

void CopyData(const StatRecord& record, MedianBuffers* buffers,
              std::int16_t index) {
  const auto element = static_cast<std::size_t>(index);
  for (int c = 0; c < kCounterCount; ++c) {
    buffers->values[c][element] = Counter(record, c);
  }
}

// The mean of a and b rounded down, without the carry the sum would need.
static std::uint32_t MeanOfTwo(std::uint32_t a, std::uint32_t b) {
  return a / 2 + b / 2 + (a & b & 1u);
}

void ComputeMedians(StatRecord* median, MedianBuffers* buffers,
                    std::int16_t n) {
  if (n < 1 || n > buffers->size) return;
  const auto count = static_cast<std::size_t>(n);
  const std::size_t middle = count / 2;
  for (int c = 0; c < kCounterCount; ++c) {
    std::uint32_t* values = buffers->values[c].get();
    // Only the middle of the sorted order counts: select it instead of
    // sorting. Introselect stays O(n log n) on any input.
    std::nth_element(values, values + middle, values + count);
    std::uint32_t value = values[middle];
    if (count % 2 == 0) {
      // Everything before the upper middle value is no greater than it;
      // the largest of those is the lower middle value.
      value = MeanOfTwo(*std::max_element(values, values + middle), value);
    }
    Counter(*median, c) = value;
  }
}
