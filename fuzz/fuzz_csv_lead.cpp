// Fuzz target: the first three columns of csv lines on any clock. A run of
// lines whose cache holds whatever the lines before left in it must equal
// the same lines made from a fresh cache, and those the columns worked out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "report/data_line.h"
#include "report/utc_time.h"

namespace {

// The checks need no coverage feedback: uninstrumented, they leave the
// fuzzer's time to the code under test.
#define SRVTALLY_UNTRACED __attribute__((no_sanitize("coverage")))

// The fixed part of an input: flags, start and end times, record count,
// interval, the record of every line and the first line's record number.
constexpr std::size_t kFixedBytes = 1 + 4 + 4 + 8 + 8 + 32 + 8;
constexpr unsigned kFlagScalar = 1;  // the scalar digit path
// A step byte from this value on is followed by the next record number
// itself; below it, it is the distance to the next one.
constexpr unsigned kJumpStep = 0xf0;
// The largest --interval the options take.
constexpr std::uint64_t kMostInterval = 2147483647;
constexpr int kMostLines = 128;

// Returns the size bytes at data as a little-endian number.
SRVTALLY_UNTRACED std::uint64_t Little(const std::uint8_t* data, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | data[i];
  return value;
}

// Returns the length of the first three columns of the csv line of record
// number on clock, with their commas, worked out apart from the layout
// into text: the elapsed seconds from the clock's rule, the time as
// FormatUtcTime gives it, both empty when the clock cannot tell.
SRVTALLY_UNTRACED std::size_t PrintLead(const LineClock& clock, std::uint64_t number,
                                        char* text) {
  __extension__ using Wide = __int128;
  const Wide steps = number > 0 ? number - 1 : 0;
  bool timed = true;
  Wide elapsed = 0;
  if (clock.interval > 0) {
    elapsed = steps * clock.interval;
  } else if (clock.records > 0 && clock.span >= 0) {
    elapsed = steps * clock.span / static_cast<Wide>(clock.records);
  } else {
    timed = false;
  }
  if (elapsed > INT64_MAX / 2) timed = false;
  if (!timed) {
    return static_cast<std::size_t>(
        std::snprintf(text, 64, "%llu,,,", static_cast<unsigned long long>(number)));
  }
  // ISO 8601 has four digits for the year: later times are left empty.
  constexpr std::int64_t kLastIsoSecond = 253402300799;  // 9999-12-31T23:59:59Z
  const std::int64_t seconds = clock.startTime + static_cast<std::int64_t>(elapsed);
  char time[32] = "";
  if (seconds <= kLastIsoSecond) FormatUtcTime(seconds, time);
  return static_cast<std::size_t>(std::snprintf(text, 96, "%llu,%s,%lld,",
                                                static_cast<unsigned long long>(number), time,
                                                static_cast<long long>(elapsed)));
}

// Returns when the size bytes at text equal the expected ones; else shows
// both with what broke and aborts.
SRVTALLY_UNTRACED void CheckSame(const char* text, std::size_t size, const char* expected,
                                 std::size_t expectedSize, std::uint64_t number,
                                 const char* what) {
  if (size == expectedSize && std::memcmp(text, expected, size) == 0) return;
  std::fprintf(stderr, "fuzz_csv_lead: record %llu: %s\n  got      %.*s\n  expected %.*s\n",
               static_cast<unsigned long long>(number), what, static_cast<int>(size), text,
               static_cast<int>(expectedSize), expected);
  std::abort();
}

}  // namespace

// Lays out a run of csv lines on one clock and checks each. Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kFixedBytes) return 0;
  const unsigned flags = data[0];
  const auto start = static_cast<std::int32_t>(Little(data + 1, 4));
  const auto end = static_cast<std::int32_t>(Little(data + 5, 4));
  const LineClock clock{start, std::int64_t{end} - start, Little(data + 9, 8),
                        static_cast<std::int64_t>(Little(data + 17, 8) % (kMostInterval + 1))};
  StatRecord record;
  for (int k = 0; k < kCounterCount; ++k) {
    Counter(record, k) = static_cast<std::uint32_t>(Little(data + 25 + 4 * k, 4));
  }
  std::uint64_t number = Little(data + 57, 8);
  static const bool hasAvx2 = ProcessorHasAvx2();
  const LinePlan plan{FORMAT_CSV, VectorPaths{(flags & kFlagScalar) == 0 && hasAvx2}, clock};
  CsvLeadCache cache;

  // On the heap, exactly as long as promised, so that ASan sees any overrun.
  static char* const line = new char[kDataLineRoom];
  static char* const fresh = new char[kDataLineRoom];
  char lead[128];
  std::size_t at = kFixedBytes;
  for (int k = 0; k < kMostLines; ++k) {
    const std::size_t length = FormatDataLine(plan, record, number, &cache, line);
    CsvLeadCache freshCache;
    const std::size_t freshLength = FormatDataLine(plan, record, number, &freshCache, fresh);
    CheckSame(line, length, fresh, freshLength, number,
              "the line differs from the line made from a fresh cache");
    const std::size_t leadLength = PrintLead(clock, number, lead);
    CheckSame(line, length < leadLength ? length : leadLength, lead, leadLength, number,
              "the first three columns differ from those worked out");
    if (at >= size) break;
    const unsigned step = data[at++];
    if (step < kJumpStep) {
      number += step;
    } else {
      if (size - at < 8) break;
      number = Little(data + at, 8);
      at += 8;
    }
  }
  return 0;
}
