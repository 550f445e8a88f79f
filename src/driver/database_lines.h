// The data lines that time-series databases take, and the labels: influx
// lines as they come, openmetrics documents when each file is closed, and
// csv lines with a column per label. The line sink hands these formats
// here; Lotus, Excel, Screen and csv without labels never come.
#ifndef SRVTALLY_DRIVER_DATABASE_LINES_H_
#define SRVTALLY_DRIVER_DATABASE_LINES_H_

#include <cstdint>
#include <vector>

#include "aggregate/medians.h"
#include "common/options.h"
#include "common/output_stream.h"
#include "common/records.h"
#include "driver/messages.h"
#include "driver/openmetrics_document.h"
#include "input/input_stream.h"
#include "report/data_line.h"
#include "report/label_text.h"
#include "report/time_axis.h"

struct DatabaseLines {
  OutputFormat format = FORMAT_CSV;
  LabelTexts labels;
  TimeAxis axis;
  NanoCursor cursor;                 // of the influx lines
  std::vector<char> spill;           // a line too long for the stream's buffer
  std::uint64_t fileFirstRecord = 0;  // openmetrics: the open file's first line's record
  MetricsDocument document;          // openmetrics
};

// Returns true when options' lines go through DatabaseLines: influx,
// openmetrics, or csv with labels.
bool NeedsDatabaseLines(const RunOptions& options);

// Readies lines for a run of options over input, whose header held times;
// sized when it is a regular file, of records whole records. medians are
// the openmetrics documents' own with -M (created for its group), paths
// the run's. Returns RESULT_OK, or INPUT_UNFIT with the failure recorded:
// openmetrics from an input that is not a regular file, or influx and
// openmetrics without a known time.
int PrepareDatabaseLines(DatabaseLines* lines, const RunOptions& options,
                         const InputStream& input, const TestTimes& times, bool sized,
                         std::uint64_t records, MedianBuffers* medians, VectorPaths paths,
                         Failure* failure);

// Writes the header row that begins every file, and standard output: the
// csv columns with one per label; nothing for the other formats. A failed
// write shows in the stream's state. No result.
void WriteDatabaseHeader(const DatabaseLines& lines, OutputStream* stream);

// Returns the room that the line of an influx or labelled csv run needs,
// which PutDatabaseLine reserves for it.
std::size_t GetDatabaseLineRoom(const DatabaseLines& lines);

// Lays out the influx or labelled csv line of record, number recordNumber
// in the input, at out, which has GetDatabaseLineRoom bytes, with the
// writer's own cursor and cache, as PutDatabaseLine does: lines only read,
// so that many writers may share them. Returns its length. Never fails.
std::size_t FormatDatabaseLine(const DatabaseLines& lines, const LinePlan& plan,
                               NanoCursor* cursor, CsvLeadCache* cache,
                               const StatRecord& record, std::uint64_t recordNumber, char* out);

// Writes the line of record, number recordNumber in the input, the
// linesInFile-th of its file from 0 (an openmetrics line is only noted);
// a labelled csv line is laid out by plan with the writer's cache. Returns
// 0, or -1 when the stream has failed (the sink records it).
int PutDatabaseLine(DatabaseLines* lines, const LinePlan& plan, CsvLeadCache* cache,
                    const StatRecord& record, std::uint64_t recordNumber,
                    std::int64_t linesInFile, OutputStream* stream);

// Ends a file, or standard output, of linesInFile lines: an openmetrics
// document is written now. Returns RESULT_OK with a failed write left in
// the stream's state, or READ_ERROR with the failure recorded as
// WriteMetricsDocument records it.
int EndDatabaseFile(DatabaseLines* lines, std::int64_t linesInFile, OutputStream* stream,
                    Failure* failure);

#endif  // SRVTALLY_DRIVER_DATABASE_LINES_H_
