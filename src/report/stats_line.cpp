// The statistics line laid out front to back with digit loops of its own:
// every value is a whole number, a whole number and a half, or a mean whose
// "%.3f" text is made exactly from the double's bits.
#include "report/stats_line.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "report/json_summary.h"

// The column names, utilization first and then the counters in record
// order, and the statistics' names by GroupStatistic.
static constexpr const char* kColumnNames[1 + kCounterCount] = {
    "utilization",       "min_polling_loops", "max_polling_loops",
    "bytes_received",    "bytes_transmitted", "disk_bytes_read",
    "disk_bytes_written", "packets_routed",   "stations_in_use",
};
static constexpr const char* kStatisticNames[] = {"median", "min", "max", "mean",
                                                  "p90",    "p95", "p99", "last"};

// Returns the number of items of stats that a line takes.
static std::size_t CountLineStatistics(const std::vector<GroupStatistic>& stats) {
  return stats.size() < kMaxLineStatistics ? stats.size() : kMaxLineStatistics;
}

bool IsStatsLineWanted(const RunOptions& options) {
  if (!options.medianMode || options.format != FORMAT_CSV || options.stats.empty()) return false;
  return !(options.stats.size() == 1 && options.stats[0] == STAT_MEDIAN);
}

// Copies text to out. Returns the end of the copy.
static char* PutText(char* out, const char* text) {
  const std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return out + length;
}

std::size_t FormatStatsHeader(const std::vector<GroupStatistic>& stats, char* out) {
  char* p = PutText(out, "record,time,elapsed");
  const std::size_t count = CountLineStatistics(stats);
  for (const char* column : kColumnNames) {
    for (std::size_t s = 0; s < count; ++s) {
      *p++ = ',';
      p = PutText(p, column);
      *p++ = '_';
      p = PutText(p, kStatisticNames[static_cast<int>(stats[s])]);
    }
  }
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

// Writes value in decimal at out; the 20 bytes from out may be
// overwritten. Returns the end of the digits.
static char* PutUnsigned(char* out, std::uint64_t value) {
  // The digits end at the middle, so that a fixed 20 bytes from the first
  // of them can be copied.
  char digits[40];
  char* const end = digits + 20;
  char* first = end;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::memcpy(out, first, 20);
  return out + (end - first);
}

// Writes the whole number value with one decimal, as "%.1f" prints it.
// Returns the end of the text.
static char* PutWhole(char* out, std::int64_t value) {
  if (value < 0) *out++ = '-';
  out = PutUnsigned(out, value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                   : static_cast<std::uint64_t>(value));
  std::memcpy(out, ".0", 2);
  return out + 2;
}

// Writes twice / 2 with one decimal, as "%.1f" prints it: the half is
// exact. Returns the end of the text.
static char* PutHalves(char* out, std::int64_t twice) {
  const std::uint64_t magnitude =
      twice < 0 ? 0 - static_cast<std::uint64_t>(twice) : static_cast<std::uint64_t>(twice);
  if (twice < 0) *out++ = '-';
  out = PutUnsigned(out, magnitude / 2);
  *out++ = '.';
  *out++ = magnitude % 2 != 0 ? '5' : '0';
  return out;
}

// Writes value as "%.3f" prints it: its exact binary value brought to the
// nearest thousandth, an exact half going to the even one; without the
// sign of a negative value that prints as zero. Returns the end of the text.
static char* PutThousandths(char* out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const auto exponentBits = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  // The magnitude is mantissa * 2^exponent.
  const std::uint64_t mantissa =
      exponentBits == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int exponent = (exponentBits == 0 ? 1 : exponentBits) - 1075;
  if (exponentBits == 0x7FF || exponent > 0) {
    // 2^53 and more, infinities and NaNs: not a mean of 32-bit figures.
    char text[400];
    if (negative) *out++ = '-';
    const int printed = std::snprintf(text, sizeof text, "%.3f", value < 0 ? -value : value);
    std::memcpy(out, text, static_cast<std::size_t>(printed));
    return out + printed;
  }
  // mantissa < 2^53, so the product stays below 2^63.
  const std::uint64_t scaled = mantissa * 1000;
  const int shift = -exponent;
  std::uint64_t thousandths = 0;
  if (shift == 0) {
    thousandths = scaled;
  } else if (shift < 64) {
    thousandths = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (thousandths & 1) != 0)) ++thousandths;
  }  // else below half a thousandth: 0
  // As the JSON summary: a mean that rounds to zero from below is 0.000.
  if (negative && thousandths != 0) *out++ = '-';
  out = PutUnsigned(out, thousandths / 1000);
  const auto part = static_cast<unsigned>(thousandths % 1000);
  out[0] = '.';
  out[1] = static_cast<char>('0' + part / 100);
  out[2] = static_cast<char>('0' + part / 10 % 10);
  out[3] = static_cast<char>('0' + part % 10);
  return out + 4;
}

// Writes the mean of the whole numbers summing to sum over count (> 0) as
// the JSON summary prints its means: the quotient rounded once to the
// nearest double, then "%.3f". Returns the end of the text.
static char* PutMean(char* out, std::int64_t sum, std::uint64_t count) {
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  if (sum <= kExact && sum >= -kExact) {
    // Both exact as doubles, so one division rounds the quotient once.
    return PutThousandths(out, static_cast<double>(sum) / static_cast<double>(count));
  }
  // Beyond 2^53 only the summary's long division rounds it once. The
  // string keeps its room from one group to the next.
  static std::string text;
  text.clear();
  AppendQuotient(sum, count, &text);
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Writes the utilization's value of statistic, nothing when the group has
// no figure. Returns the end of the text.
static char* PutUtilization(char* out, const UtilizationStatistics& utilization,
                            GroupStatistic statistic) {
  if (utilization.count == 0) return out;
  float figure = 0;
  switch (statistic) {
    case STAT_MEDIAN: return PutHalves(out, utilization.medianTwice);
    case STAT_MEAN: return PutMean(out, utilization.sum, utilization.count);
    case STAT_MIN: figure = utilization.lowest; break;
    case STAT_MAX: figure = utilization.highest; break;
    case STAT_P90: figure = utilization.percentiles[0]; break;
    case STAT_P95: figure = utilization.percentiles[1]; break;
    case STAT_P99: figure = utilization.percentiles[2]; break;
    case STAT_LAST: figure = utilization.last; break;
  }
  return PutWhole(out, static_cast<std::int64_t>(figure));
}

// Writes a counter's value of statistic over a group of records. Returns
// the end of the text.
static char* PutCounter(char* out, const CounterStatistics& counter, std::uint32_t records,
                        GroupStatistic statistic) {
  std::uint32_t value = 0;
  switch (statistic) {
    case STAT_MEAN:
      return PutMean(out, static_cast<std::int64_t>(counter.sum), records);
    case STAT_MEDIAN: value = counter.median; break;
    case STAT_MIN: value = counter.lowest; break;
    case STAT_MAX: value = counter.highest; break;
    case STAT_P90: value = counter.percentiles[0]; break;
    case STAT_P95: value = counter.percentiles[1]; break;
    case STAT_P99: value = counter.percentiles[2]; break;
    case STAT_LAST: value = counter.last; break;
  }
  return PutUnsigned(out, value);
}

std::size_t FormatStatsLine(const GroupStatistics& statistics,
                            const std::vector<GroupStatistic>& stats, std::uint64_t recordNumber,
                            const LineClock& clock, CsvLeadCache* cache, char* out) {
  // The lead ends in its comma; every value is followed by one, and the
  // last of them becomes the line end.
  char* p = out + PutCsvLead(out, recordNumber, clock, cache);
  const std::size_t count = CountLineStatistics(stats);
  for (std::size_t s = 0; s < count; ++s) {
    p = PutUtilization(p, statistics.utilization, stats[s]);
    *p++ = ',';
  }
  for (const CounterStatistics& counter : statistics.counters) {
    for (std::size_t s = 0; s < count; ++s) {
      p = PutCounter(p, counter, statistics.records, stats[s]);
      *p++ = ',';
    }
  }
  p[-1] = '\n';
  return static_cast<std::size_t>(p - out);
}

// Commits the line of length bytes laid out in the stream's reserved room,
// extra before its line end. No result.
static void CommitLineWith(OutputStream* stream, std::size_t length, std::string_view extra) {
  if (extra.empty()) {
    CommitOutput(stream, length);
    return;
  }
  CommitOutput(stream, length - 1);
  WriteOutput(stream, extra.data(), extra.size());
  WriteOutput(stream, "\n", 1);
}

void WriteStatsHeader(OutputStream* stream, const std::vector<GroupStatistic>& stats,
                      std::string_view labelHeader) {
  char* header = ReserveOutput(stream, kMaxStatsLine);
  CommitLineWith(stream, FormatStatsHeader(stats, header), labelHeader);
}

std::int16_t WriteStatsLine(const GroupStatistics& statistics,
                            const std::vector<GroupStatistic>& stats, std::uint64_t recordNumber,
                            const LineClock& clock, CsvLeadCache* cache,
                            std::string_view labelColumns, OutputStream* stream) {
  char* line = ReserveOutput(stream, kMaxStatsLine);
  CommitLineWith(stream, FormatStatsLine(statistics, stats, recordNumber, clock, cache, line),
                 labelColumns);
  return OutputFailed(stream) ? -1 : 0;
}
