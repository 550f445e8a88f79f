// The median reduction: storing a record's counters, sorting each counter's
// array in place and taking the middle of it.
#include "aggregate/medians.h"

#include <cstddef>
#include <new>
#include <utility>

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
  const int count = n;
  for (int c = 0; c < kCounterCount; ++c) {
    std::uint32_t* values = buffers->values[c].get();
    QuickSort(values, 0, static_cast<std::int16_t>(count - 1));
    std::uint32_t value;
    if (count % 2 != 0) {
      value = values[(count - 1) / 2];
    } else {
      value = MeanOfTwo(values[count / 2 - 1], values[count / 2]);
    }
    Counter(*median, c) = value;
  }
}

// Partition exchange over values[first..last]. The indices are int because
// the scans step one past either end of a range of 32767 elements. Only the
// smaller part is sorted by recursion and the larger by the loop, so the
// depth stays below log2 of the element count whatever the input. Ranges
// of fewer than 25 elements are finished by insertion, which mispredicts
// far fewer branches there: it nearly halves the time of a -M60 run.
static void SortRange(std::uint32_t* values, int first, int last) {
  while (last - first >= 24) {
    const std::uint32_t pivot = values[(first + last) / 2];
    int i = first;
    int j = last;
    do {
      while (values[i] < pivot && i < last) ++i;
      while (values[j] > pivot && j > first) --j;
      if (i <= j) {
        std::swap(values[i], values[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // values[first..j] and values[i..last] are disjoint and everything
    // between them equals the pivot, so the order of the two sorts does
    // not matter.
    if (j - first < last - i) {
      if (first < j) SortRange(values, first, j);
      first = i;
    } else {
      if (i < last) SortRange(values, i, last);
      last = j;
    }
  }
  for (int k = first + 1; k <= last; ++k) {  // insertion sort of the rest
    std::uint32_t value = values[k];
    int m = k;
    for (; m > first && values[m - 1] > value; --m) values[m] = values[m - 1];
    values[m] = value;
  }
}

void QuickSort(std::uint32_t* values, std::int16_t first, std::int16_t last) {
  SortRange(values, first, last);
}
