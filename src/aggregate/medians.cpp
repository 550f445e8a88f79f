// The median reduction: storing a record's counters, and selecting the
// middle of each counter's array in place, or of all eight at once through
// a sorting network.
#include "aggregate/medians.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "common/vector_paths.h"

#if SRVTALLY_AVX2_BUILT
#include <immintrin.h>
#endif

// Counts, or with pairs writes, the comparators of Batcher's merge
// exchange sort of n elements (Knuth's Algorithm 5.2.2M), leaving out
// those that cannot change the middle elements: going from the last
// comparator back, one counts once it touches an element that a counted
// one (or the median) reads. Returns their number.
static std::int32_t ListComparators(std::size_t n, std::uint16_t* pairs) {
  std::size_t top = 1;
  while (top < n) top *= 2;
  // All comparators in order, as pairs, in a first pass; the pass back
  // then keeps those that matter, in their order.
  std::size_t total = 0;
  std::uint16_t* all = pairs;
  for (std::size_t p = top / 2; p > 0; p /= 2) {
    std::size_t q = top / 2;
    std::size_t r = 0;
    for (std::size_t d = p; d > 0; d = q - p, q /= 2, r = p) {
      for (std::size_t i = 0; i + d < n; ++i) {
        if ((i & p) != r) continue;
        if (all != nullptr) {
          all[2 * total] = static_cast<std::uint16_t>(i);
          all[2 * total + 1] = static_cast<std::uint16_t>(i + d);
        }
        ++total;
      }
      if (q == p) break;
    }
  }
  if (all == nullptr) return static_cast<std::int32_t>(total);
  bool needed[kMedianNetworkLimit] = {};
  needed[n / 2] = true;
  if (n % 2 == 0) needed[n / 2 - 1] = true;
  std::size_t kept = 0;
  for (std::size_t k = total; k-- > 0;) {
    const std::uint16_t first = all[2 * k];
    const std::uint16_t second = all[2 * k + 1];
    if (!needed[first] && !needed[second]) {
      all[2 * k] = all[2 * k + 1] = 0xFFFF;  // dropped
      continue;
    }
    needed[first] = needed[second] = true;
    ++kept;
  }
  // Close up the kept ones, in their order.
  std::size_t to = 0;
  for (std::size_t k = 0; k < total; ++k) {
    if (all[2 * k] == 0xFFFF) continue;
    all[2 * to] = all[2 * k];
    all[2 * to + 1] = all[2 * k + 1];
    ++to;
  }
  return static_cast<std::int32_t>(kept);
}

// Frees every array of the buffers.
static void FreeMedianBuffers(MedianBuffers* buffers) {
  for (auto& array : buffers->values) array.reset();
  buffers->records.reset();
  buffers->comparators.reset();
  buffers->comparatorCount = 0;
  buffers->size = 0;
}

int CreateMedianBuffers(MedianBuffers* buffers, std::int16_t group) {
  // Free the earlier set first, so that two sets are never held at once.
  FreeMedianBuffers(buffers);
  if (group <= 0) return -1;
  const auto count = static_cast<std::size_t>(group);
  for (auto& array : buffers->values) {
    array.reset(new (std::nothrow) std::uint32_t[count]);
    if (!array) {
      FreeMedianBuffers(buffers);
      return -1;
    }
  }
  // Made whatever path the run takes (a few KiB): the path is chosen where
  // the medians are computed.
  if (SRVTALLY_AVX2_BUILT && group <= kMedianNetworkLimit) {
    const auto total = static_cast<std::size_t>(ListComparators(count, nullptr));
    buffers->records.reset(new (std::nothrow) StatRecord[count]);
    buffers->comparators.reset(new (std::nothrow) std::uint16_t[2 * total]);
    if (!buffers->records || !buffers->comparators) {
      FreeMedianBuffers(buffers);
      return -1;
    }
    buffers->comparatorCount = ListComparators(count, buffers->comparators.get());
  }
  buffers->size = group;
  return 0;
}

// The mean of a and b rounded down, without the carry the sum would need.
static std::uint32_t MeanOfTwo(std::uint32_t a, std::uint32_t b) {
  return a / 2 + b / 2 + (a & b & 1u);
}

#if SRVTALLY_AVX2_BUILT
// Runs the network over the group's records, a record per register, and
// sets median from the middle records. Needs a network for n records.
__attribute__((target("avx2"))) static void ComputeMediansByNetwork(StatRecord* median,
                                                                   MedianBuffers* buffers,
                                                                   std::size_t n) {
  auto* records = reinterpret_cast<__m256i*>(buffers->records.get());
  static_assert(sizeof(StatRecord) == sizeof(__m256i));
  const std::uint16_t* pair = buffers->comparators.get();
  const std::uint16_t* const end = pair + 2 * buffers->comparatorCount;
  for (; pair != end; pair += 2) {
    const __m256i a = _mm256_loadu_si256(records + pair[0]);
    const __m256i b = _mm256_loadu_si256(records + pair[1]);
    _mm256_storeu_si256(records + pair[0], _mm256_min_epu32(a, b));
    _mm256_storeu_si256(records + pair[1], _mm256_max_epu32(a, b));
  }
  const StatRecord& upper = buffers->records[n / 2];
  if (n % 2 != 0) {
    *median = upper;
    return;
  }
  const StatRecord& lower = buffers->records[n / 2 - 1];
  for (int c = 0; c < kCounterCount; ++c) {
    Counter(*median, c) = MeanOfTwo(Counter(lower, c), Counter(upper, c));
  }
}
#endif

void ComputeMedians(StatRecord* median, MedianBuffers* buffers, std::int16_t n,
                    [[maybe_unused]] VectorPaths paths) {
  if (n < 1 || n > buffers->size) return;
#if SRVTALLY_AVX2_BUILT
  // The network is made for a whole group; a shorter one is selected.
  if (paths.avx2 && buffers->comparators && n == buffers->size) {
    ComputeMediansByNetwork(median, buffers, static_cast<std::size_t>(n));
    return;
  }
#endif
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
