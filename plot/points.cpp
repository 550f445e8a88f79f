// The reduction of srvtally's csv lines to the points drawn: a hand-written
// parse of the columns that are drawn (the others are only checked to be
// digits), runs of samples that merge pairwise as the input grows, and the
// columns made from them at the end.
#include "points.h"

#include "csv_line.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// The first line of srvtally's csv as this reader takes it: a copy of its
// own, the contract between the two programs, so that a change on
// srvtally's side shows as a header refused.
constexpr std::string_view kHeader =
    "record,time,elapsed,utilization,min_polling_loops,max_polling_loops,bytes_received,"
    "bytes_transmitted,disk_bytes_read,disk_bytes_written,packets_routed,stations_in_use";
// The runs held, as a multiple of the columns drawn: at the end they are
// grouped into columns of equal length, which from eight samples a column
// number more than eight ninths of those asked for.
constexpr std::size_t kRunsPerColumn = 16;

// Adds value to spread. No result.
inline void AddValue(Spread* spread, std::int64_t value) {
  if (spread->count == 0) {
    spread->low = value;
    spread->high = value;
  } else {
    spread->low = std::min(spread->low, value);
    spread->high = std::max(spread->high, value);
  }
  spread->sum += value;
  spread->squares += static_cast<PointsWide>(value) * value;
  ++spread->count;
}

// Adds the samples of spread to into. No result.
void AddSpread(Spread* into, const Spread& spread) {
  if (spread.count == 0) return;
  if (into->count == 0) {
    *into = spread;
    return;
  }
  into->low = std::min(into->low, spread.low);
  into->high = std::max(into->high, spread.high);
  into->sum += spread.sum;
  into->squares += spread.squares;
  into->count += spread.count;
}

// Adds the later run next to run. No result.
void AddRun(Run* run, const Run& next) {
  if (run->samples == 0) {
    *run = next;
    return;
  }
  run->samples += next.samples;
  AddSpread(&run->utilization, next.utilization);
  AddSpread(&run->received, next.received);
  AddSpread(&run->transmitted, next.transmitted);
}

// Makes each two neighbouring runs one, doubling the run length. No result.
void HalveRuns(Reduction* reduction) {
  std::vector<Run>& runs = reduction->runs;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < runs.size(); i += 2) {
    Run joined = runs[i];
    if (i + 1 < runs.size()) AddRun(&joined, runs[i + 1]);
    runs[kept++] = joined;
  }
  runs.resize(kept);
  reduction->runLength *= 2;
}

// Adds the sample read from line to the reduction; a sample that opens a
// run gives it its record and time, read now. Returns POINTS_OK, or
// POINTS_BAD_LINE when those are not srvtally's.
int AddSample(Reduction* reduction, const LineSample& read) {
  std::vector<Run>& runs = reduction->runs;
  if (runs.empty() || runs.back().samples == reduction->runLength) {
    CsvSample sample;
    if (!ReadCsvLine(read.line, read.end, true, &sample)) return POINTS_BAD_LINE;
    if (runs.size() == reduction->capacity) HalveRuns(reduction);
    runs.push_back(Run{});
    runs.back().firstRecord = sample.record;
    runs.back().firstTime = sample.time;
  }
  const CsvSample& sample = read.sample;
  Run& run = runs.back();
  ++run.samples;
  if (sample.hasUtilization) AddValue(&run.utilization, sample.tenths);
  AddValue(&run.received, sample.received);
  AddValue(&run.transmitted, sample.transmitted);
  ++reduction->samples;
  if (!sample.timed) reduction->everyTimed = false;
  return POINTS_OK;
}

// Returns the figures of spread, its values divided by scale.
Figures MakeFigures(const Spread& spread, double scale) {
  Figures figures;
  figures.count = spread.count;
  if (spread.count == 0) return figures;
  const auto n = static_cast<long double>(spread.count);
  const long double low = static_cast<long double>(spread.low);
  const long double high = static_cast<long double>(spread.high);
  // The exact mean lies within the lowest and highest; its rounding might not.
  const long double mean = std::clamp(static_cast<long double>(spread.sum) / n, low, high);
  // n² times the variance, exact when it fits in 127 bits.
  PointsWide scaled, sumSquared;
  long double variance;
  if (!__builtin_mul_overflow(static_cast<PointsWide>(spread.count), spread.squares, &scaled) &&
      !__builtin_mul_overflow(spread.sum, spread.sum, &sumSquared) &&
      !__builtin_sub_overflow(scaled, sumSquared, &scaled)) {
    variance = static_cast<long double>(scaled) / (n * n);
  } else {
    variance = static_cast<long double>(spread.squares) / n - mean * mean;
  }
  const long double deviation = std::sqrt(std::max(variance, 0.0L));
  figures.lowest = static_cast<double>(low / scale);
  figures.bandLow = static_cast<double>(std::max(low, mean - deviation) / scale);
  figures.mean = static_cast<double>(mean / scale);
  figures.bandHigh = static_cast<double>(std::min(high, mean + deviation) / scale);
  figures.highest = static_cast<double>(high / scale);
  return figures;
}

// Writes the five figures, or five '?' without samples. No result.
void PutFigures(std::FILE* output, const Figures& figures) {
  if (figures.count == 0) {
    std::fputs("\t?\t?\t?\t?\t?", output);
    return;
  }
  std::fprintf(output, "\t%.10g\t%.10g\t%.10g\t%.10g\t%.10g", figures.lowest, figures.bandLow,
               figures.mean, figures.bandHigh, figures.highest);
}

}  // namespace

void StartReduction(Reduction* reduction, std::size_t columns) {
  *reduction = Reduction{};
  reduction->columns = std::max<std::size_t>(columns, 1);
  reduction->capacity = kRunsPerColumn * reduction->columns;
  reduction->runs.reserve(reduction->capacity);
}

void ReadCsvBlock(const char* text, std::size_t size, bool header, bool plainOnly,
                  CsvBlock* block) {
  const char* const stop = text + size;
  const char* line = text;
  block->samples.clear();
  block->result = POINTS_OK;
  block->headerRead = false;
  block->badLine = 0;
  for (std::uint64_t number = 1;; ++number) {
    LineSample read;
    read.line = line;
    read.end = nullptr;
    if (!header && !plainOnly && static_cast<std::size_t>(stop - line) >= kQuickLineBytes) {
      read.end = ReadCsvLineQuickly(line, false, &read.sample);
    }
    if (read.end == nullptr) {
      read.end = static_cast<const char*>(
          std::memchr(line, '\n', static_cast<std::size_t>(stop - line)));
      if (read.end == nullptr) break;
      const bool good =
          header ? std::string_view(line, static_cast<std::size_t>(read.end - line)) == kHeader
                 : ReadCsvLine(line, read.end, false, &read.sample);
      if (!good) {
        block->result = POINTS_BAD_LINE;
        block->badLine = number;
        break;
      }
    }
    if (header) {
      block->headerRead = true;
      header = false;
    } else {
      block->samples.push_back(read);
    }
    line = read.end + 1;
  }
  block->used = static_cast<std::size_t>(line - text);
}

int AddCsvBlock(Reduction* reduction, const CsvBlock& block) {
  const std::uint64_t before = reduction->lines;
  if (block.headerRead) {
    reduction->headerSeen = true;
    ++reduction->lines;
  }
  for (const LineSample& read : block.samples) {
    ++reduction->lines;
    if (AddSample(reduction, read) != POINTS_OK) return POINTS_BAD_LINE;
  }
  if (block.result != POINTS_OK) {
    reduction->lines = before + block.badLine;
    return POINTS_BAD_LINE;
  }
  return POINTS_OK;
}

int ReadCsvLines(Reduction* reduction, const char* text, std::size_t size, std::size_t* used) {
  ReadCsvBlock(text, size, !reduction->headerSeen, reduction->plainOnly, &reduction->block);
  *used = reduction->block.used;
  return AddCsvBlock(reduction, reduction->block);
}

int EndCsv(Reduction* reduction, std::size_t rest) {
  // Text after the last line end is a line cut off.
  if (rest != 0) {
    ++reduction->lines;
    return POINTS_BAD_LINE;
  }
  if (!reduction->headerSeen) {
    reduction->lines = 1;
    return POINTS_BAD_LINE;
  }
  return POINTS_OK;
}

std::vector<Column> MakeColumns(const Reduction& reduction, std::uint64_t* perColumn) {
  const std::vector<Run>& runs = reduction.runs;
  const std::size_t group =
      runs.empty() ? 1 : (runs.size() + reduction.columns - 1) / reduction.columns;
  *perColumn = reduction.runLength * group;
  std::vector<Column> columns;
  for (std::size_t first = 0; first < runs.size(); first += group) {
    Run joined;
    for (std::size_t i = first; i < first + group && i < runs.size(); ++i) AddRun(&joined, runs[i]);
    Column column;
    column.firstRecord = joined.firstRecord;
    column.firstTime = joined.firstTime;
    column.samples = joined.samples;
    column.utilization = MakeFigures(joined.utilization, 10);
    column.received = MakeFigures(joined.received, 1);
    column.transmitted = MakeFigures(joined.transmitted, 1);
    columns.push_back(column);
  }
  return columns;
}

void WriteColumns(std::FILE* output, const Reduction& reduction) {
  std::uint64_t perColumn;
  const std::vector<Column> columns = MakeColumns(reduction, &perColumn);
  std::fprintf(output, "# %llu %llu %zu %d\n", static_cast<unsigned long long>(reduction.samples),
               static_cast<unsigned long long>(perColumn), columns.size(),
               reduction.everyTimed ? 1 : 0);
  for (std::size_t i = 0; i <= columns.size() && !columns.empty(); ++i) {
    const bool end = i == columns.size();
    const Column& column = columns[end ? i - 1 : i];
    std::fprintf(output, "%llu\t",
                 static_cast<unsigned long long>(end ? reduction.samples + 1 : column.firstRecord));
    if (reduction.everyTimed && !end) {
      std::fprintf(output, "%lld", static_cast<long long>(column.firstTime));
    } else {
      std::fputc('?', output);
    }
    std::fprintf(output, "\t%llu", static_cast<unsigned long long>(end ? 0 : column.samples));
    PutFigures(output, column.utilization);
    PutFigures(output, column.received);
    PutFigures(output, column.transmitted);
    std::fputc('\n', output);
  }
}
