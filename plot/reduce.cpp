// srvtally-plot-reduce: reads srvtally's csv lines and writes the points that
// srvtally-plot draws, at most one per pixel column: the lowest, highest and
// mean of an equal run of samples, in constant memory at any input length.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kProgram = "srvtally-plot-reduce";
// The first line of srvtally's csv as this reader takes it: a copy of its
// own, the contract between the two programs, so that a change on
// srvtally's side shows as a header refused.
constexpr const char* kHeader =
    "record,time,elapsed,utilization,min_polling_loops,max_polling_loops,bytes_received,"
    "bytes_transmitted,disk_bytes_read,disk_bytes_written,packets_routed,stations_in_use";
constexpr std::size_t kFieldCount = 12;
// The runs of samples held while reading, as a multiple of the columns
// drawn: at the end they are grouped into columns of equal length, which
// from eight samples a column number more than eight ninths of those asked
// for.
constexpr std::size_t kRunsPerColumn = 16;

constexpr int REDUCE_OK = 0;
constexpr int BAD_LINE = -1;   // a line that is not srvtally's csv
constexpr int READ_FAILED = -2;

// The lowest, highest and sum of one quantity over a run of samples.
struct Spread {
  std::int64_t low = 0;
  std::int64_t high = 0;
  std::int64_t sum = 0;
  std::uint64_t count = 0;  // samples that have the quantity
};

// A run of consecutive samples.
struct Run {
  std::uint64_t firstRecord = 0;
  std::int64_t firstTime = 0;  // seconds since 1970 of the first sample
  bool timed = false;          // the first sample has a time
  std::uint64_t samples = 0;
  Spread utilization;  // in tenths of a percent
  Spread received;
  Spread transmitted;
};

struct Reduction {
  std::vector<Run> runs;     // at most kRunsPerColumn * columns
  std::size_t capacity = 0;  // runs held before two become one
  std::uint64_t runLength = 1;  // samples in each run but the last
  std::uint64_t samples = 0;
  bool everyTimed = true;  // every sample had a time
};

// Adds value to spread. No result.
void AddValue(Spread* spread, std::int64_t value) {
  if (spread->count == 0 || value < spread->low) spread->low = value;
  if (spread->count == 0 || value > spread->high) spread->high = value;
  spread->sum += value;
  ++spread->count;
}

// Adds the samples of spread to into. No result.
void AddSpread(Spread* into, const Spread& spread) {
  if (spread.count == 0) return;
  if (into->count == 0 || spread.low < into->low) into->low = spread.low;
  if (into->count == 0 || spread.high > into->high) into->high = spread.high;
  into->sum += spread.sum;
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

// Reads text, digits only, as a whole number. Returns true with value set,
// or false when text is empty, holds anything else or is too large.
bool ReadWhole(std::string_view text, std::uint64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *value = number;
  return true;
}

// Reads a utilization text such as "75.0" or "-350.0" in tenths. Returns
// true with tenths set, or false for any other text.
bool ReadTenths(std::string_view text, std::int64_t* tenths) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  std::uint64_t whole = 0;
  std::uint64_t tenth = 0;
  if (point == std::string_view::npos || text.size() != point + 2 ||
      !ReadWhole(text.substr(0, point), &whole) || !ReadWhole(text.substr(point + 1), &tenth) ||
      whole > (std::uint64_t{1} << 50)) {
    return false;
  }
  const auto value = static_cast<std::int64_t>(whole * 10 + tenth);
  *tenths = negative ? -value : value;
  return true;
}

// Returns the days from 1970-01-01 to the given date of the proleptic
// Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Reads a time as srvtally writes it, "1992-03-04T19:05:09Z". Returns true
// with seconds set to the seconds since 1970, or false for any other text.
bool ReadUtcTime(std::string_view text, std::int64_t* seconds) {
  std::uint64_t year, month, day, hour, minute, second;
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != 'Z' ||
      !ReadWhole(text.substr(0, 4), &year) || !ReadWhole(text.substr(5, 2), &month) ||
      !ReadWhole(text.substr(8, 2), &day) || !ReadWhole(text.substr(11, 2), &hour) ||
      !ReadWhole(text.substr(14, 2), &minute) || !ReadWhole(text.substr(17, 2), &second) ||
      month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  const std::int64_t days = DaysFromCivil(static_cast<std::int64_t>(year),
                                          static_cast<std::int64_t>(month),
                                          static_cast<std::int64_t>(day));
  *seconds = days * 86400 + static_cast<std::int64_t>(hour * 3600 + minute * 60 + second);
  return true;
}

// Reads one csv line into a run of one sample. Returns REDUCE_OK, or
// BAD_LINE when the line does not hold srvtally's fields.
int ReadSample(std::string_view line, Run* sample) {
  std::string_view fields[kFieldCount];
  std::size_t count = 0;
  for (;;) {
    const std::size_t comma = line.find(',');
    if (count == kFieldCount) return BAD_LINE;
    fields[count++] = line.substr(0, comma);
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  if (count != kFieldCount) return BAD_LINE;
  std::uint64_t received, transmitted;
  if (!ReadWhole(fields[0], &sample->firstRecord) || !ReadWhole(fields[6], &received) ||
      !ReadWhole(fields[7], &transmitted) || received > UINT32_MAX ||
      transmitted > UINT32_MAX) {
    return BAD_LINE;
  }
  sample->timed = !fields[1].empty();
  if (sample->timed && !ReadUtcTime(fields[1], &sample->firstTime)) return BAD_LINE;
  if (!fields[3].empty()) {
    std::int64_t tenths;
    if (!ReadTenths(fields[3], &tenths)) return BAD_LINE;
    AddValue(&sample->utilization, tenths);
  }
  AddValue(&sample->received, static_cast<std::int64_t>(received));
  AddValue(&sample->transmitted, static_cast<std::int64_t>(transmitted));
  sample->samples = 1;
  return REDUCE_OK;
}

// Adds one sample to the reduction. No result.
void AddSample(Reduction* reduction, const Run& sample) {
  std::vector<Run>& runs = reduction->runs;
  if (runs.empty() || runs.back().samples == reduction->runLength) {
    if (runs.size() == reduction->capacity) HalveRuns(reduction);
    runs.push_back(Run{});
  }
  AddRun(&runs.back(), sample);
  ++reduction->samples;
  if (!sample.timed) reduction->everyTimed = false;
}

// Reads the csv text of input to its end into reduction. Returns REDUCE_OK,
// BAD_LINE (with lineNumber set) or READ_FAILED.
int ReadCsv(std::FILE* input, Reduction* reduction, std::uint64_t* lineNumber) {
  std::vector<char> buffer(std::size_t{1} << 20);
  std::size_t held = 0;
  bool headerSeen = false;
  *lineNumber = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer.data() + held, 1, buffer.size() - held, input);
    if (got == 0) {
      if (std::ferror(input)) return READ_FAILED;
      // Text after the last line end is a line cut off.
      if (held != 0) {
        ++*lineNumber;
        return BAD_LINE;
      }
      if (!headerSeen) {
        *lineNumber = 1;
        return BAD_LINE;
      }
      return REDUCE_OK;
    }
    held += got;
    std::string_view text(buffer.data(), held);
    std::size_t end;
    while ((end = text.find('\n')) != std::string_view::npos) {
      const std::string_view line = text.substr(0, end);
      text.remove_prefix(end + 1);
      ++*lineNumber;
      if (!headerSeen) {
        if (line != kHeader) return BAD_LINE;
        headerSeen = true;
        continue;
      }
      Run sample;
      if (ReadSample(line, &sample) != REDUCE_OK) return BAD_LINE;
      AddSample(reduction, sample);
    }
    // A line longer than the buffer is no line of srvtally's.
    if (text.size() == buffer.size()) return BAD_LINE;
    std::memmove(buffer.data(), text.data(), text.size());
    held = text.size();
  }
}

// Writes "low mean high" of spread, or "? ? ?" without samples, with the
// mean of its sum divided by scale. No result.
void PutSpread(std::FILE* output, const Spread& spread, double scale) {
  if (spread.count == 0) {
    std::fputs("\t?\t?\t?", output);
    return;
  }
  const double mean = static_cast<double>(spread.sum) / static_cast<double>(spread.count);
  std::fprintf(output, "\t%.10g\t%.10g\t%.10g", static_cast<double>(spread.low) / scale,
               mean / scale, static_cast<double>(spread.high) / scale);
}

// Writes the reduction as at most columns columns of equal length (the
// last may be shorter): a line "# SAMPLES PER_COLUMN COLUMNS EVERY_TIMED",
// then a line a column. No result: the caller checks the stream.
void WriteColumns(std::FILE* output, const Reduction& reduction, std::size_t columns) {
  const std::vector<Run>& runs = reduction.runs;
  const std::size_t group = runs.empty() ? 1 : (runs.size() + columns - 1) / columns;
  const std::size_t written = (runs.size() + group - 1) / group;
  std::fprintf(output, "# %llu %llu %zu %d\n",
               static_cast<unsigned long long>(reduction.samples),
               static_cast<unsigned long long>(reduction.runLength * group), written,
               reduction.everyTimed ? 1 : 0);
  for (std::size_t first = 0; first < runs.size(); first += group) {
    Run column;
    for (std::size_t i = first; i < first + group && i < runs.size(); ++i) {
      AddRun(&column, runs[i]);
    }
    std::fprintf(output, "%llu\t", static_cast<unsigned long long>(column.firstRecord));
    if (reduction.everyTimed) {
      std::fprintf(output, "%lld", static_cast<long long>(column.firstTime));
    } else {
      std::fputs("?", output);
    }
    std::fprintf(output, "\t%llu", static_cast<unsigned long long>(column.samples));
    PutSpread(output, column.utilization, 10);
    PutSpread(output, column.received, 1);
    PutSpread(output, column.transmitted, 1);
    std::fputc('\n', output);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s COLUMNS <CSV >POINTS\n", kProgram);
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long columns = std::strtoul(argv[1], &end, 10);
  if (*argv[1] < '1' || *argv[1] > '9' || *end != '\0' || errno != 0 || columns > 100000) {
    std::fprintf(stderr, "%s: COLUMNS must be a whole number from 1 to 100000\n", kProgram);
    return 2;
  }
  Reduction reduction;
  reduction.capacity = kRunsPerColumn * columns;
  reduction.runs.reserve(reduction.capacity);
  std::uint64_t lineNumber = 0;
  const int result = ReadCsv(stdin, &reduction, &lineNumber);
  if (result == READ_FAILED) {
    std::fprintf(stderr, "%s: cannot read standard input: %s\n", kProgram, std::strerror(errno));
    return 1;
  }
  if (result == BAD_LINE) {
    std::fprintf(stderr, "%s: line %llu is not srvtally's csv\n", kProgram,
                 static_cast<unsigned long long>(lineNumber));
    return 1;
  }
  WriteColumns(stdout, reduction, columns);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write the points: %s\n", kProgram, std::strerror(errno));
    return 1;
  }
  return 0;
}
