// Range tracking, run once per record read: field by field, so that the
// compiler can turn each bound into a conditional move.
#include "aggregate/ranges.h"

#include <cstdint>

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

void UpdateRanges(StatRanges* ranges, const StatRecord& record) {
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
