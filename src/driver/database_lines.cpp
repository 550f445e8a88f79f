// The database formats and labelled csv behind the line sink. The texts of
// the labels are made once; each line copies them.
#include "driver/database_lines.h"

#include <unistd.h>

#include <cstring>

#include "common/status.h"
#include "report/influx_line.h"

// Returns the name of format in its option, for the refusals.
static const char* FormatOption(OutputFormat format) {
  // Every format but influx gets the openmetrics name, so only these two may be passed;
  // PrepareDatabaseLines returns for csv before either call.
  return format == FORMAT_INFLUX ? "--format=influx" : "--format=openmetrics";
}

bool NeedsDatabaseLines(const RunOptions& options) {
  return options.format == FORMAT_INFLUX || options.format == FORMAT_OPENMETRICS ||
         (options.format == FORMAT_CSV && !options.labels.empty());
}

// The order of the checks decides which refusal is recorded: an openmetrics run from a pipe that
// also lacks a known time is refused for its input, not for its time.
int PrepareDatabaseLines(DatabaseLines* lines, const RunOptions& options,
                         const InputStream& input, const TestTimes& times, bool sized,
                         std::uint64_t records, MedianBuffers* medians, VectorPaths paths,
                         Failure* failure) {
  lines->format = options.format;
  lines->labels = MakeLabelTexts(options.labels);
  // Both times are widened to 64 bits before the subtraction, so an end before the start gives a
  // negative span (start 100, end 40: -60) instead of wrapping round.
  lines->axis = TimeAxis{times.startTime,
                         std::int64_t{times.endTime} - std::int64_t{times.startTime}, records,
                         sized, options.interval};
  // Labelled csv passes neither check below, so it may come from a pipe or without a known time.
  if (options.format == FORMAT_CSV) return RESULT_OK;
  if (options.format == FORMAT_OPENMETRICS && !sized) {
    RecordFailure(failure, FORMAT_NEEDS_REGULAR_INPUT, FormatOption(options.format), 0);
    return INPUT_UNFIT;
  }
  if (!IsLineTimeKnown(lines->axis)) {
    RecordFailure(failure, NO_KNOWN_TIME, FormatOption(options.format), 0);
    return INPUT_UNFIT;
  }
  if (options.format == FORMAT_INFLUX) return RESULT_OK;
  // Record 1 lies where the record loop will read from: the descriptor's
  // position less what the stream holds unread.
  const off_t position = lseek(input.fd, 0, SEEK_CUR);
  // With the descriptor at 65536 and 65000 bytes still unread in the stream, the document starts
  // at offset 536.
  const auto buffered = static_cast<off_t>(input.end - input.begin);
  PrepareMetricsDocument(&lines->document, input.fd, position - buffered, options,
                         lines->axis, lines->labels.metricLabels, medians, paths);
  return RESULT_OK;
}

void WriteDatabaseHeader(const DatabaseLines& lines, OutputStream* stream) {
  if (lines.format != FORMAT_CSV) return;
  // The 2 are the line end and the terminating NUL that sizeof counts; the line end is written
  // last, behind the label columns.
  WriteOutput(stream, kCsvHeader, sizeof kCsvHeader - 2);  // up to its line end
  WriteOutput(stream, lines.labels.csvHeader.data(), lines.labels.csvHeader.size());
  WriteOutput(stream, "\n", 1);
}

// Lays out the csv line of record at out as plan does, its label columns
// before its line end. Returns its length.
static std::size_t LayLabelledCsvLine(const DatabaseLines& lines, const LinePlan& plan,
                                      CsvLeadCache* cache, const StatRecord& record,
                                      std::uint64_t recordNumber, char* out) {
  // Taking 1 off the length lets the label columns overwrite the line end. A line of 41 bytes with
  // 10 bytes of columns gets its new line end at index 50 and returns 51.
  const std::size_t length = FormatDataLine(plan, record, recordNumber, cache, out) - 1;
  const std::string& columns = lines.labels.csvColumns;
  std::memcpy(out + length, columns.data(), columns.size());
  out[length + columns.size()] = '\n';
  return length + columns.size() + 1;
}

std::size_t GetDatabaseLineRoom(const DatabaseLines& lines) {
  return lines.format == FORMAT_INFLUX ? kInfluxLineRoom + lines.labels.influxTags.size()
                                       : kDataLineRoom + lines.labels.csvColumns.size();
}

std::size_t FormatDatabaseLine(const DatabaseLines& lines, const LinePlan& plan,
                               NanoCursor* cursor, CsvLeadCache* cache,
                               const StatRecord& record, std::uint64_t recordNumber, char* out) {
  // An openmetrics run would be laid out as csv here; PutDatabaseLine returns before this call for
  // that format.
  if (lines.format != FORMAT_INFLUX) {
    return LayLabelledCsvLine(lines, plan, cache, record, recordNumber, out);
  }
  const NanoTime nanos = GetCursorNanos(lines.axis, cursor, recordNumber);
  return FormatInfluxLine(record, nanos, lines.labels.influxTags, out);
}

int PutDatabaseLine(DatabaseLines* lines, const LinePlan& plan, CsvLeadCache* cache,
                    const StatRecord& record, std::uint64_t recordNumber,
                    std::int64_t linesInFile, OutputStream* stream) {
  if (lines->format == FORMAT_OPENMETRICS) {
    // The first line of each file resets this, and EndDatabaseFile pairs it with the line count: a
    // file of 500 lines begun at record 501 passes on 501 and 500.
    if (linesInFile == 0) lines->fileFirstRecord = recordNumber;
    return 0;
  }
  char* line = ReserveLineRoom(stream, &lines->spill, GetDatabaseLineRoom(*lines));
  const std::size_t length =
      FormatDatabaseLine(*lines, plan, &lines->cursor, cache, record, recordNumber, line);
  // The room was reserved for the longest line; only the length really laid out is committed.
  CommitLineRoom(stream, line, length);
  return OutputFailed(stream) ? -1 : 0;
}

int EndDatabaseFile(DatabaseLines* lines, std::int64_t linesInFile, OutputStream* stream,
                    Failure* failure) {
  // Influx and csv lines have already gone to the stream one by one, so nothing is left to write
  // for them.
  if (lines->format != FORMAT_OPENMETRICS) return RESULT_OK;
  return WriteMetricsDocument(&lines->document, lines->fileFirstRecord,
                              static_cast<std::uint64_t>(linesInFile), stream, failure);
}
