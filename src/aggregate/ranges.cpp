// Range tracking, run once per record read: with AVX2 all eight counters
// in one unsigned minimum and maximum, else field by field, so that the
// compiler can turn each bound into a conditional move.
#include "aggregate/ranges.h"

#include <cstdint>

#include "common/vector_paths.h"

#if SRVTALLY_AVX2_BUILT
#include <immintrin.h>
#endif

// Lowers bound to value when value is smaller.
static inline void Lower(std::uint32_t* bound, std::uint32_t value) {
  if (value < *bound) *bound = value;
}

// Raises bound to value when value is larger.
static inline void Raise(std::uint32_t* bound, std::uint32_t value) {
  if (value > *bound) *bound = value;
}

void InitRanges(StatRanges* ranges) {
  constexpr std::uint32_t kAllSet = 4294967295u;
  ranges->lowest = StatRecord{kAllSet, kAllSet, kAllSet, kAllSet,
                              kAllSet, kAllSet, kAllSet, kAllSet};
  ranges->highest = StatRecord{0, 0, 0, 0, 0, 0, 0, 0};
}

#if SRVTALLY_AVX2_BUILT
// UpdateRanges with AVX2.
__attribute__((target("avx2"))) static void UpdateRangesAvx2(StatRanges* ranges,
                                                             const StatRecord& record) {
  static_assert(sizeof record == sizeof(__m256i));
  // In two halves, as the record was most likely just copied in two
  // 16-byte stores, which then forward their bytes to the loads.
  const auto* halves = reinterpret_cast<const __m128i*>(&record);
  const __m256i values = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(halves)), _mm_loadu_si128(halves + 1), 1);
  auto* lowest = reinterpret_cast<__m256i*>(&ranges->lowest);
  auto* highest = reinterpret_cast<__m256i*>(&ranges->highest);
  _mm256_storeu_si256(lowest, _mm256_min_epu32(_mm256_loadu_si256(lowest), values));
  // The upper maxPollingLoops, lane 1, is the record's own: blended in, so
  // that the next record's load of the bounds takes them from one store (a
  // narrow store into them would make that load wait).
  const __m256i raised = _mm256_max_epu32(_mm256_loadu_si256(highest), values);
  _mm256_storeu_si256(highest, _mm256_blend_epi32(raised, values, 0x02));
}
#endif

void UpdateRanges(StatRanges* ranges, const StatRecord& record,
                  [[maybe_unused]] VectorPaths paths) {
#if SRVTALLY_AVX2_BUILT
  if (paths.avx2) {
    UpdateRangesAvx2(ranges, record);
    return;
  }
#endif
  StatRecord& lowest = ranges->lowest;
  StatRecord& highest = ranges->highest;
  Lower(&lowest.minPollingLoops, record.minPollingLoops);
  Raise(&highest.minPollingLoops, record.minPollingLoops);
  Lower(&lowest.maxPollingLoops, record.maxPollingLoops);
  // The upper "polling loops" value is the last one read, not the largest.
  highest.maxPollingLoops = record.maxPollingLoops;
  Lower(&lowest.bytesReceived, record.bytesReceived);
  Raise(&highest.bytesReceived, record.bytesReceived);
  Lower(&lowest.bytesTransmitted, record.bytesTransmitted);
  Raise(&highest.bytesTransmitted, record.bytesTransmitted);
  Lower(&lowest.diskBytesRead, record.diskBytesRead);
  Raise(&highest.diskBytesRead, record.diskBytesRead);
  Lower(&lowest.diskBytesWritten, record.diskBytesWritten);
  Raise(&highest.diskBytesWritten, record.diskBytesWritten);
  Lower(&lowest.packetsRouted, record.packetsRouted);
  Raise(&highest.packetsRouted, record.packetsRouted);
  Lower(&lowest.stationsInUse, record.stationsInUse);
  Raise(&highest.stationsInUse, record.stationsInUse);
}

void MergeRanges(StatRanges* ranges, const StatRanges& later) {
  for (int k = 0; k < kCounterCount; ++k) {
    Lower(&Counter(ranges->lowest, k), Counter(later.lowest, k));
    Raise(&Counter(ranges->highest, k), Counter(later.highest, k));
  }
  ranges->highest.maxPollingLoops = later.highest.maxPollingLoops;
}
