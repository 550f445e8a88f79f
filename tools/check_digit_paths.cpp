// Checks every digit path of the data line layout over all 2^32 counter
// values: each value once in every column place of a csv line, and once in
// a Lotus, an Excel and a Screen line, against a plain digit loop. Not run
// in CI (a few minutes); run it after any change to the digit code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/records.h"
#include "report/data_line.h"

namespace {

// Appends value in decimal, right-aligned in width (0: as long as it is).
void AppendDecimal(std::string* text, std::uint32_t value, std::size_t width) {
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t pad = count; pad < width; ++pad) text->push_back(' ');
  while (count > 0) text->push_back(digits[--count]);
}

// Returns the part of line after its first skip separators.
std::string After(const char* line, std::size_t length, char separator, int skip) {
  std::size_t at = 0;
  for (int found = 0; found < skip && at < length; ++at) {
    if (line[at] == separator) ++found;
  }
  return std::string(line + at, length - at);
}

// Checks the values from first on, count of them, on paths. Returns the
// number of lines that differ (and prints the first few).
std::uint64_t CheckRange(VectorPaths paths, std::uint64_t first, std::uint64_t count) {
  std::uint64_t faults = 0;
  const LinePlan csv{FORMAT_CSV, paths, {}};
  CsvLeadCache cache;
  char line[kDataLineRoom];
  std::string expected;
  for (std::uint64_t base = first; base < first + count; base += 8) {
    StatRecord record;
    for (int k = 0; k < kCounterCount; ++k) {
      Counter(record, k) = static_cast<std::uint32_t>(base + static_cast<std::uint64_t>(k));
    }
    // csv: all eight counters after record, time, elapsed and utilization.
    std::size_t length = FormatDataLine(csv, record, 1, &cache, line);
    expected.clear();
    for (int k = 0; k < kCounterCount; ++k) {
      AppendDecimal(&expected, Counter(record, k), 0);
      expected.push_back(k + 1 < kCounterCount ? ',' : '\n');
    }
    bool same = After(line, length, ',', 4) == expected;
    // Lotus, Excel and Screen: the six counters after the first two, then
    // the same record turned so that the first two come last.
    for (int turn = 0; turn < 2; ++turn) {
      StatRecord shown = record;
      if (turn == 1) {
        for (int k = 0; k < kCounterCount; ++k) {
          Counter(shown, k) = Counter(record, (k + 6) % kCounterCount);
        }
      }
      const struct {
        OutputFormat format;
        char separator;
        std::size_t width;
      } kFormats[] = {{FORMAT_LOTUS, ',', 0}, {FORMAT_EXCEL, '\t', 0}, {FORMAT_SCREEN, ' ', 10}};
      for (const auto& f : kFormats) {
        length = FormatDataLine(LinePlan{f.format, paths, {}}, shown, 1, &cache, line);
        expected.clear();
        for (int k = 2; k < kCounterCount; ++k) {
          expected.push_back(f.separator);
          AppendDecimal(&expected, Counter(shown, k), f.width);
        }
        expected += "\r\n";
        // Every line of these records has a utilization column of 10 or
        // fewer characters: the counters are its last 6 * (1 + digits).
        const std::size_t tail = expected.size();
        same = same && length >= tail &&
               std::memcmp(line + length - tail, expected.data(), tail) == 0;
      }
    }
    if (!same) {
      if (faults < 5) std::fprintf(stderr, "check_digit_paths: mismatch at %llu\n",
                                   static_cast<unsigned long long>(base));
      ++faults;
    }
  }
  return faults;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 4;
  if (argc > 2 || (argc == 2 && (threads = static_cast<unsigned>(std::atoi(argv[1]))) == 0)) {
    std::fprintf(stderr, "usage: check_digit_paths [threads]  (default 4)\n");
    return 2;
  }
  constexpr std::uint64_t kValues = std::uint64_t{1} << 32;
  int result = 0;
  for (const VectorPaths paths : {VectorPaths{false}, VectorPaths{true}}) {
    const char* name = NameVectorPaths(paths);
    if (paths.avx2 && !ProcessorHasAvx2()) {
      std::printf("%s: not supported by this processor, skipped\n", name);
      continue;
    }
    std::vector<std::uint64_t> faults(threads, 0);
    std::vector<std::thread> workers;
    const std::uint64_t share = kValues / threads / 8 * 8;
    for (unsigned t = 0; t < threads; ++t) {
      const std::uint64_t first = t * share;
      const std::uint64_t count = t + 1 == threads ? kValues - first : share;
      workers.emplace_back(
          [&faults, paths, t, first, count] { faults[t] = CheckRange(paths, first, count); });
    }
    std::uint64_t total = 0;
    for (unsigned t = 0; t < threads; ++t) {
      workers[t].join();
      total += faults[t];
    }
    std::printf("%s: %s over all 2^32 values\n", name, total == 0 ? "exact" : "MISMATCHES");
    if (total != 0) result = 1;
  }
  return result;
}
