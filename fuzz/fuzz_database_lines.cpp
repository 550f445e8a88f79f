// Fuzz target: the lines that time-series databases read, and labelled csv.
// For any labels, counters and time axis, a reader of each format written
// here gives back the same tags, labels, values and time from the influx
// line, every openmetrics sample and the csv line's label columns.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_stream.h"
#include "driver/database_lines.h"
#include "report/data_line.h"
#include "report/label_text.h"
#include "report/openmetrics_line.h"
#include "report/time_axis.h"

namespace {

__extension__ using Wide = __int128;
__extension__ using WideCount = unsigned __int128;

// The fixed part of an input: flags, start and end times, record count,
// interval, the first line's record number, the record and a step byte
// for each line after the first. The labels follow, LF between them.
constexpr std::size_t kStepCount = 4;
constexpr std::size_t kFixedBytes = 1 + 4 + 4 + 8 + 4 + 8 + 32 + kStepCount;
constexpr unsigned kFlagSized = 1;   // the input is a regular file
constexpr unsigned kFlagScalar = 2;  // the scalar digit path
constexpr std::uint64_t kMostInterval = 2147483647;
constexpr std::size_t kMostLabels = 16;
constexpr Wide kNanosPerSecond = 1000000000;

const char* const kFieldNames[kCounterCount] = {
    "min_polling_loops", "max_polling_loops",  "bytes_received", "bytes_transmitted",
    "disk_bytes_read",   "disk_bytes_written", "packets_routed", "stations_in_use"};
const char* const kFamilyNames[kMetricFamilyCount] = {
    "srvtally_utilization_percent", "srvtally_min_polling_loops", "srvtally_max_polling_loops",
    "srvtally_bytes_received",      "srvtally_bytes_transmitted", "srvtally_disk_bytes_read",
    "srvtally_disk_bytes_written",  "srvtally_packets_routed",    "srvtally_stations_in_use"};

// Returns the size bytes at data as a little-endian number.
std::uint64_t Little(const std::uint8_t* data, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | data[i];
  return value;
}

// Shows what broke in which line and aborts.
[[noreturn]] void Fail(const char* what, std::string_view line) {
  std::fprintf(stderr, "fuzz_database_lines: %s\n  line %.*s\n", what,
               static_cast<int>(line.size()), line.data());
  std::abort();
}

// Returns the labels in text: LF between them, each KEY=VALUE, its key's
// bytes mapped onto [a-zA-Z_][a-zA-Z0-9_]*; one the argument scan would
// refuse (no '=', an empty value, a CR, a key given before) or that no
// argument can carry (a NUL) is left out.
std::vector<Label> ReadLabels(std::string_view text) {
  static constexpr char kKeyBytes[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
  std::vector<Label> labels;
  while (!text.empty() && labels.size() < kMostLabels) {
    const std::size_t end = text.find('\n');
    const std::string_view pair = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view value = pair.substr(equals + 1);
    if (value.empty() ||
        value.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
      continue;
    }
    std::string key = "_";
    for (std::size_t i = 0; i < equals; ++i) {
      const auto byte = static_cast<unsigned char>(pair[i]);
      key.resize(i + 1);
      key[i] = kKeyBytes[byte % (i == 0 ? 53 : 63)];
    }
    bool twice = false;
    for (const Label& label : labels) twice = twice || label.key == key;
    if (!twice) labels.push_back(Label{key, std::string(value)});
  }
  return labels;
}

// Returns the time of record number on the axis by the rule of the lines:
// start * 10^9 + (number - 1) * interval * 10^9, or else
// start * 10^9 + (number - 1) * span * 10^9 / records, in whole
// nanoseconds. Both products stay below 2^127 for every axis the options
// and a header allow.
Wide ComputeTime(const TimeAxis& axis, std::uint64_t number) {
  const Wide start = Wide{axis.startTime} * kNanosPerSecond;
  const WideCount steps = number - 1;
  if (axis.interval > 0) {
    return start + static_cast<Wide>(steps * static_cast<WideCount>(axis.interval) *
                                     static_cast<WideCount>(kNanosPerSecond));
  }
  return start + static_cast<Wide>(steps * static_cast<WideCount>(axis.span) *
                                   static_cast<WideCount>(kNanosPerSecond) / axis.records);
}

// Returns the utilization figure as "%.1f" prints the Lotus column:
// 100 less the rounded percentage of min to max, as a float.
std::string PrintUtilization(const StatRecord& record) {
  const std::uint64_t percent =
      (100 * std::uint64_t{record.minPollingLoops} + record.maxPollingLoops / 2) /
      record.maxPollingLoops;
  char text[32];
  const int length =
      std::snprintf(text, sizeof text, "%.1f",
                    double{static_cast<float>(100 - static_cast<std::int64_t>(percent))});
  return std::string(text, static_cast<std::size_t>(length));
}

// A reader over one line; every Take moves on only when it matches.
struct Cursor {
  std::string_view line;
  std::size_t at = 0;
};

bool AtEnd(const Cursor& cursor) { return cursor.at >= cursor.line.size(); }

char Peek(const Cursor& cursor) { return AtEnd(cursor) ? '\0' : cursor.line[cursor.at]; }

// Returns true, having read past text, when the line goes on with it.
bool Take(Cursor* cursor, std::string_view text) {
  if (cursor->line.substr(cursor->at, text.size()) != text) return false;
  cursor->at += text.size();
  return true;
}

// Reads a decimal integer: a '-' when allowed, then digits with no leading
// zero; "-0" is refused. Returns false when there is none.
bool TakeInteger(Cursor* cursor, bool signedValue, Wide* value) {
  const bool negative = signedValue && Take(cursor, "-");
  const std::size_t first = cursor->at;
  WideCount magnitude = 0;
  while (Peek(*cursor) >= '0' && Peek(*cursor) <= '9') {
    if (magnitude > (~WideCount{0} >> 1) / 10) return false;
    magnitude = magnitude * 10 + static_cast<unsigned>(cursor->line[cursor->at++] - '0');
  }
  const std::size_t digits = cursor->at - first;
  if (digits == 0 || (digits > 1 && cursor->line[first] == '0')) return false;
  if (negative && magnitude == 0) return false;
  *value = negative ? -static_cast<Wide>(magnitude) : static_cast<Wide>(magnitude);
  return true;
}

// Reads "%.1f" text up to the byte stop. Returns it, or an empty text.
std::string_view TakeFixed(Cursor* cursor, char stop) {
  const std::size_t first = cursor->at;
  Take(cursor, "-");
  const std::size_t digits = cursor->at;
  while (Peek(*cursor) >= '0' && Peek(*cursor) <= '9') ++cursor->at;
  if (cursor->at == digits || !Take(cursor, ".")) return {};
  if (!(Peek(*cursor) >= '0' && Peek(*cursor) <= '9')) return {};
  ++cursor->at;
  if (Peek(*cursor) != stop) return {};
  return cursor->line.substr(first, cursor->at - first);
}

// Reads an influx tag value: a ',', '=' or ' ' after a '\' stands for
// itself, any other '\' is a '\'; an unescaped ',' or ' ' ends the value
// and an unescaped '=' or a line end breaks the line. Returns false then.
bool TakeTagValue(Cursor* cursor, std::string* value) {
  value->clear();
  for (;;) {
    if (AtEnd(*cursor)) return false;
    const char c = cursor->line[cursor->at];
    if (c == '\\') {
      const char next = cursor->at + 1 < cursor->line.size() ? cursor->line[cursor->at + 1] : '\0';
      if (next == ',' || next == '=' || next == ' ') {
        *value += next;
        cursor->at += 2;
        continue;
      }
    } else if (c == ',' || c == ' ') {
      return !value->empty();
    } else if (c == '=' || c == '\n') {
      return false;
    }
    *value += c;
    ++cursor->at;
  }
}

// Checks an influx line against record, labels and time nanos.
void CheckInfluxLine(std::string_view line, const StatRecord& record,
                     const std::vector<Label>& labels, Wide nanos) {
  Cursor cursor{line};
  if (!Take(&cursor, "srvtally")) Fail("influx: no measurement srvtally", line);
  std::string value;
  for (const Label& label : labels) {
    if (!Take(&cursor, ",") || !Take(&cursor, label.key) || !Take(&cursor, "=")) {
      Fail("influx: a tag key is not the label's", line);
    }
    if (!TakeTagValue(&cursor, &value) || value != label.value) {
      Fail("influx: a tag value does not read back to the label's", line);
    }
  }
  if (!Take(&cursor, " ")) Fail("influx: no single space after the tags", line);
  if (record.maxPollingLoops != 0) {
    if (!Take(&cursor, "utilization=") || TakeFixed(&cursor, ',') != PrintUtilization(record) ||
        !Take(&cursor, ",")) {
      Fail("influx: the utilization field is not the figure", line);
    }
  }
  for (int k = 0; k < kCounterCount; ++k) {
    Wide counter;
    if ((k > 0 && !Take(&cursor, ",")) || !Take(&cursor, kFieldNames[k]) || !Take(&cursor, "=") ||
        !TakeInteger(&cursor, true, &counter) || counter != Counter(record, k) ||
        !Take(&cursor, "i")) {
      Fail("influx: a counter field does not read back to the counter", line);
    }
  }
  Wide time;
  if (!Take(&cursor, " ") || !TakeInteger(&cursor, true, &time) || time != nanos) {
    Fail("influx: the time is not the line's nanoseconds", line);
  }
  if (!Take(&cursor, "\n") || !AtEnd(cursor)) Fail("influx: not one LF at the end", line);
}

// Reads an openmetrics label value up to its closing quote, "\\", "\""
// and "\n" unescaped. Returns false on any other escape or no quote.
bool TakeLabelValue(Cursor* cursor, std::string* value) {
  value->clear();
  for (;;) {
    if (AtEnd(*cursor)) return false;
    const char c = cursor->line[cursor->at++];
    if (c == '"') return true;
    if (c == '\n') return false;
    if (c == '\\') {
      const char next = Peek(*cursor);
      if (next != '\\' && next != '"' && next != 'n') return false;
      *value += next == 'n' ? '\n' : next;
      ++cursor->at;
      continue;
    }
    *value += c;
  }
}

// Checks the openmetrics sample of family against record, labels and time
// nanos: seconds floored to the millisecond with three decimals, or exact
// with nine when nanoDecimals.
void CheckMetricSample(std::string_view line, int family, const StatRecord& record,
                       const std::vector<Label>& labels, Wide nanos, bool nanoDecimals) {
  Cursor cursor{line};
  if (!Take(&cursor, kFamilyNames[family])) Fail("openmetrics: not the family's name", line);
  std::string value;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!Take(&cursor, i == 0 ? "{" : ",") || !Take(&cursor, labels[i].key) ||
        !Take(&cursor, "=\"")) {
      Fail("openmetrics: a label name is not the label's", line);
    }
    if (!TakeLabelValue(&cursor, &value) || value != labels[i].value) {
      Fail("openmetrics: a label value does not read back to the label's", line);
    }
  }
  if (!labels.empty() && !Take(&cursor, "}")) Fail("openmetrics: the labels do not end", line);
  if (!Take(&cursor, " ")) Fail("openmetrics: no space before the value", line);
  if (family == 0) {
    if (TakeFixed(&cursor, ' ') != PrintUtilization(record)) {
      Fail("openmetrics: the utilization value is not the figure", line);
    }
  } else {
    Wide counter;
    if (!TakeInteger(&cursor, false, &counter) || counter != Counter(record, family - 1)) {
      Fail("openmetrics: the value is not the counter", line);
    }
  }
  // Seconds: a '-' before a negative time, the whole seconds, a point and
  // exactly three or nine decimals.
  if (!Take(&cursor, " ")) Fail("openmetrics: no space before the seconds", line);
  const bool negative = Take(&cursor, "-");
  Wide whole;
  if (!TakeInteger(&cursor, false, &whole)) Fail("openmetrics: no whole seconds", line);
  const int decimals = nanoDecimals ? 9 : 3;
  Wide fraction = 0;
  if (!Take(&cursor, ".")) Fail("openmetrics: no point in the seconds", line);
  for (int i = 0; i < decimals; ++i) {
    const char c = Peek(cursor);
    if (c < '0' || c > '9') Fail("openmetrics: too few decimals", line);
    fraction = fraction * 10 + (c - '0');
    ++cursor.at;
  }
  const Wide scale = nanoDecimals ? kNanosPerSecond : 1000;
  const Wide magnitude = whole * scale + fraction;
  if (negative && magnitude == 0) Fail("openmetrics: a negative zero time", line);
  const Wide milliUnit = 1000000;
  const Wide expected = nanoDecimals ? nanos : nanos / milliUnit - (nanos % milliUnit < 0 ? 1 : 0);
  if ((negative ? -magnitude : magnitude) != expected) {
    Fail("openmetrics: the seconds are not the line's time", line);
  }
  if (!Take(&cursor, "\n") || !AtEnd(cursor)) Fail("openmetrics: not one LF at the end", line);
}

// Reads one RFC 4180 field: quoted (each '"' inside doubled) or up to the
// next ','. Returns false for a quote in an unquoted field or none closing.
bool TakeCsvField(Cursor* cursor, std::string* value) {
  value->clear();
  if (Take(cursor, "\"")) {
    for (;;) {
      if (AtEnd(*cursor)) return false;
      const char c = cursor->line[cursor->at++];
      if (c != '"') {
        *value += c;
      } else if (!Take(cursor, "\"")) {
        return true;
      } else {
        *value += '"';
      }
    }
  }
  while (!AtEnd(*cursor) && Peek(*cursor) != ',' && Peek(*cursor) != '\n') {
    if (Peek(*cursor) == '"') return false;
    *value += cursor->line[cursor->at++];
  }
  return true;
}

// Checks that the csv line or header line begins with lead, its line end
// left out, and that its fields after it read back to texts.
void CheckCsvTail(std::string_view line, std::string_view lead,
                  const std::vector<std::string_view>& texts) {
  Cursor cursor{line};
  if (!Take(&cursor, lead.substr(0, lead.size() - 1)))
    Fail("csv: not the line without labels", line);
  std::string value;
  for (std::string_view text : texts) {
    if (!Take(&cursor, ",") || !TakeCsvField(&cursor, &value) || value != text) {
      Fail("csv: a label column does not read back to the label's", line);
    }
  }
  if (!Take(&cursor, "\n") || !AtEnd(cursor)) Fail("csv: not one LF after the labels", line);
}

}  // namespace

// Lays out a run's lines in every database format and labelled csv, and
// reads each back. Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kFixedBytes) return 0;
  const unsigned flags = data[0];
  const auto start = static_cast<std::int32_t>(Little(data + 1, 4));
  const auto end = static_cast<std::int32_t>(Little(data + 5, 4));
  const bool sized = (flags & kFlagSized) != 0;
  const std::uint64_t records = sized ? Little(data + 9, 8) : 0;
  const auto interval = static_cast<std::int64_t>(Little(data + 17, 4) % (kMostInterval + 1));
  std::uint64_t number = Little(data + 21, 8);
  if (number == 0) number = 1;
  StatRecord record;
  for (int k = 0; k < kCounterCount; ++k) {
    Counter(record, k) = static_cast<std::uint32_t>(Little(data + 29 + 4 * k, 4));
  }
  const std::uint8_t* steps = data + 61;
  const std::vector<Label> labels = ReadLabels(
      std::string_view(reinterpret_cast<const char*>(data) + kFixedBytes, size - kFixedBytes));
  std::vector<std::string_view> values, keys;
  // Line protocol has no escape for a backslash: one that ends a tag value
  // escapes the separator after it, so such a line cannot be read back (the
  // argument scan refuses such a value with influx).
  bool tagsReadable = true;
  for (const Label& label : labels) {
    values.push_back(label.value);
    keys.push_back(label.key);
    tagsReadable = tagsReadable && label.value.back() != '\\';
  }

  const TimeAxis axis{start, std::int64_t{end} - start, records, sized, interval};
  // A sized input of no records has no lines to place.
  const bool timed = interval > 0 || (sized && end >= start && records > 0);
  if (IsLineTimeKnown(axis) != (interval > 0 || (sized && end >= start))) {
    Fail("the time is known, or not, against the rule", "");
  }
  const bool nanoDecimals = HasSubMillisecondSteps(axis);
  if (nanoDecimals != (interval == 0 && sized && end >= start &&
                       WideCount(std::int64_t{end} - start) * 1000 < records)) {
    Fail("nine decimals, or three, against the rule", "");
  }

  static OutputStream* const stream = new OutputStream;
  static const bool hasAvx2 = ProcessorHasAvx2();
  const LinePlan plan{FORMAT_CSV, VectorPaths{(flags & kFlagScalar) == 0 && hasAvx2},
                      LineClock{start, axis.span, records, interval}};
  DatabaseLines influx;
  influx.format = FORMAT_INFLUX;
  influx.labels = MakeLabelTexts(labels);
  influx.axis = axis;
  DatabaseLines csv;
  csv.format = FORMAT_CSV;
  csv.labels = influx.labels;
  csv.axis = axis;
  CsvLeadCache cache;
  NanoCursor metricCursor;

  stream->used = 0;
  WriteDatabaseHeader(csv, stream);
  CheckCsvTail(std::string_view(stream->buffer, stream->used), kCsvHeader, keys);

  // On the heap, exactly as long as promised, so that ASan sees any overrun.
  const std::size_t sampleRoom = kMetricSampleRoom + influx.labels.metricLabels.size();
  std::vector<char> sample(sampleRoom);
  static char* const fresh = new char[kDataLineRoom];
  for (std::size_t line = 0;; ++line) {
    if (timed) {
      const Wide nanos = ComputeTime(axis, number);
      stream->used = 0;
      PutDatabaseLine(&influx, plan, &cache, record, number, static_cast<std::int64_t>(line),
                      stream);
      if (tagsReadable) {
        CheckInfluxLine(std::string_view(stream->buffer, stream->used), record, labels, nanos);
      }
      const NanoTime metricNanos = GetCursorNanos(axis, &metricCursor, number);
      for (int family = 0; family < kMetricFamilyCount; ++family) {
        const std::size_t length = FormatMetricSample(record, family, metricNanos, nanoDecimals,
                                                      influx.labels.metricLabels, sample.data());
        if (length > sampleRoom) Fail("openmetrics: the sample overran its room", "");
        if (family == 0 && record.maxPollingLoops == 0) {
          if (length != 0) Fail("openmetrics: a utilization sample with no figure", "");
          continue;
        }
        CheckMetricSample(std::string_view(sample.data(), length), family, record, labels, nanos,
                          nanoDecimals);
      }
    }
    stream->used = 0;
    PutDatabaseLine(&csv, plan, &cache, record, number, static_cast<std::int64_t>(line), stream);
    CsvLeadCache freshCache;
    const std::size_t freshLength = FormatDataLine(plan, record, number, &freshCache, fresh);
    CheckCsvTail(std::string_view(stream->buffer, stream->used),
                 std::string_view(fresh, freshLength), values);
    if (line == kStepCount) break;
    // Steps up to 32513, the size of the largest -M groups.
    const std::uint64_t step = 1 + std::uint64_t{steps[line]} * steps[line] / 2;
    if (number > UINT64_MAX - step) break;
    number += step;
  }
  return 0;
}
