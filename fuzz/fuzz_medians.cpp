// Fuzz target: the median reduction against a plain reference (a sorted
// copy, the even median as the 64-bit mean rounded down).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "aggregate/medians.h"
#include "input/reader.h"

namespace {

constexpr std::size_t kMostElements = 32767;

// Returns when holds; else reports what broke and aborts, which libFuzzer
// takes as a finding.
void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_medians: %s\n", what);
    std::abort();
  }
}

// Returns the median of values by the reference rule.
std::uint32_t ReferenceMedian(std::vector<std::uint32_t> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n % 2 != 0) return values[n / 2];
  const std::uint64_t sum = std::uint64_t{values[n / 2 - 1]} + values[n / 2];
  return static_cast<std::uint32_t>(sum / 2);
}

}  // namespace

// Input: three parameter bytes (the first sets the spare room after the
// group; the others are not used), then records of 32 bytes. Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 + kRecordSize) return 0;
  const std::size_t n = std::min((size - 3) / kRecordSize, kMostElements);
  const std::size_t group = std::min(n + data[0] % 3, kMostElements);

  static MedianBuffers* const buffers = new MedianBuffers;
  static const VectorPaths paths = DecideVectorPaths();
  Check(CreateMedianBuffers(buffers, static_cast<std::int16_t>(group)) == 0,
        "buffers not created");
  Check(buffers->size == static_cast<std::int16_t>(group), "wrong buffer size");

  std::vector<std::uint32_t> columns[kCounterCount];
  for (std::size_t k = 0; k < n; ++k) {
    StatRecord record;
    DecodeRecord(data + 3 + k * kRecordSize, &record);
    CopyData(record, buffers, static_cast<std::int16_t>(k), paths);
    for (int c = 0; c < kCounterCount; ++c) columns[c].push_back(Counter(record, c));
  }
  // Elements beyond the group must neither count nor move.
  const StatRecord beyond{7, 0, 4294967295u, 1, 2147483648u, 3, 0, 9};
  for (std::size_t k = n; k < group; ++k) {
    CopyData(beyond, buffers, static_cast<std::int16_t>(k), paths);
  }

  StatRecord median{};
  ComputeMedians(&median, buffers, static_cast<std::int16_t>(n), paths);
  for (int c = 0; c < kCounterCount; ++c) {
    Check(Counter(median, c) == ReferenceMedian(columns[c]), "median differs");
    std::vector<std::uint32_t> sorted = columns[c];
    std::sort(sorted.begin(), sorted.end());
    const std::uint32_t* values = buffers->values[c].get();
    std::vector<std::uint32_t> after(values, values + n);
    std::sort(after.begin(), after.end());
    Check(after == sorted, "group does not hold its own values");
    for (std::size_t k = n; k < group; ++k) {
      Check(values[k] == Counter(beyond, c), "element beyond the group changed");
    }
  }

  // A count outside 1 to size leaves the record alone.
  const StatRecord untouched{1, 2, 3, 4, 5, 6, 7, 8};
  StatRecord same = untouched;
  ComputeMedians(&same, buffers, 0, paths);
  if (group < kMostElements) {
    ComputeMedians(&same, buffers, static_cast<std::int16_t>(group + 1), paths);
  }
  for (int c = 0; c < kCounterCount; ++c) {
    Check(Counter(same, c) == Counter(untouched, c), "record changed for a bad count");
  }

  return 0;
}
