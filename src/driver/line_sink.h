// Where the data lines go: standard output, or the series of numbered files.
// The sink owns the current file, the csv header row, the rotation to the
// next name when a line finds its file full, the question before a name is
// replaced, the locks that keep a second run off the series, the guards
// against writing over the input or where no series belongs, the wrap and
// the files left over; the summaries go through it too, after the last
// data line. Every failure is recorded in the run's Failure, for the
// driver to say.
#ifndef SRVTALLY_DRIVER_LINE_SINK_H_
#define SRVTALLY_DRIVER_LINE_SINK_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/group_figures.h"
#include "common/options.h"
#include "common/output_stream.h"
#include "common/records.h"
#include "common/status.h"
#include "driver/database_lines.h"
#include "driver/dos_path.h"
#include "driver/messages.h"
#include "driver/output_file.h"
#include "report/data_line.h"
#include "report/stats_line.h"

// The extensions of the series, .TY0 to .TYF.
inline constexpr int kSeriesLength = 16;

// The state of the sink. Its fields belong to the functions below (and to
// PutLine, which is inline for the record loop): the run holds a sink and
// hands it to them, and reads nothing of it but through them.
struct LineSink {
  bool series = false;               // false: standard output
  OutputFormat format = FORMAT_LOTUS;
  std::int64_t itemsPerFile = -1;    // lines a file takes; -1: no limit
  ReplaceRules rules;
  DosPath path;                      // the split output path, current extension
  std::string lastExtension;         // of the last data file written
  std::string name;                  // the open file's name, or "standard output"
  bool inputIsFile = false;          // the input is a regular file, and this is it
  struct stat input = {};
  std::int64_t linesInFile = 0;      // data lines in the open file
  std::int64_t linesWritten = 0;     // data lines over the run
  int filesOpened = 0;               // data files this run has opened
  std::vector<std::string> fileNames;  // each data file's name once, in order
  OutputStream* stream = nullptr;    // the one output buffer of the run
  DatabaseLines* database = nullptr;  // influx, openmetrics, csv with labels
  const std::vector<GroupStatistic>* stats = nullptr;  // with --stats: its lines' list
  Failure* failure = nullptr;        // the run's record of what failed
  int seriesLock = -1;  // holds the lock on the first data file until the exit
  int jsonLock = -1;    // and the one on the JSON file
};

// Returns RESULT_OK when the output path of options can take a series (or
// there is none), else OUTPUT_REFUSED with failure recorded: a path under
// /dev or /proc, or one whose split leaves no file name. Looks at the path
// only: nothing is opened.
int CheckOutputPath(const RunOptions& options, Failure* failure);

// Points sink at standard output when options.outputPath is empty, else
// readies the series (nothing is split or opened yet); inputFd is the open
// input, stream the buffer that every output of the run goes through, and
// failure where the sink records what fails. When standard input is the
// input itself, the question's keys come from the controlling terminal, or
// there are none. Returns RESULT_OK, or OUTPUT_IS_INPUT when standard
// output is the input.
int AttachLineSink(LineSink* sink, const RunOptions& options, int inputFd,
                   OutputStream* stream, Failure* failure);

// Hands the lines to database from now on, in place of the seam's line
// writer: influx, openmetrics and csv with labels. No result.
void UseDatabaseLines(LineSink* sink, DatabaseLines* database);

// Readies the first line: on standard output the csv header; for the
// series the output path is split (with the warning when it has an
// extension; a folder takes the input's name), a JSON file that would be
// one of the series' files is refused, a series too short for the
// expectedLines of a regular input (0: not known) is said, or refused under
// --force, and the first file is opened and locked. Returns RESULT_OK, or
// the failure recorded: OUTPUT_REFUSED, OPEN_FAILED, OUTPUT_IS_INPUT,
// ANSWERED_NO, NO_KEY or FILE_LOCKED.
int StartLines(LineSink* sink, const RunOptions& options, std::uint64_t expectedLines);

// Closes the full file (an openmetrics document written first) and opens
// the next one of the series; under --force the series may not come round
// onto this run's own first file. Returns RESULT_OK, or the failure
// recorded: WRITE_FAILED, READ_ERROR (the document's records), OUTPUT_REFUSED
// or one of StartLines' failures to open. A writer of many lines at once writes
// at most itemsPerFile - linesInFile of them before it turns.
int TurnToNextFile(LineSink* sink);

// Records that a data line could not be written. Returns WRITE_FAILED.
int FailLine(LineSink* sink);

// Opens the next file of the series when the open one is full, before a
// line. Returns RESULT_OK, or the failure recorded.
inline int MakeRoomForLine(LineSink* sink) {
  return sink->linesInFile == sink->itemsPerFile ? TurnToNextFile(sink) : RESULT_OK;
}

// Counts the line just written, whose writer returned written (0 or -1).
// Returns RESULT_OK, or the failure recorded.
inline int CountLine(LineSink* sink, int written) {
  if (written != 0) return FailLine(sink);
  ++sink->linesInFile;
  ++sink->linesWritten;
  return RESULT_OK;
}

// Writes the line of record, number recordNumber in the input, as plan lays
// it out with the writer's cache, opening the next file of the series
// first when the open one is full. Returns RESULT_OK, or the failure
// recorded.
inline int PutLine(LineSink* sink, const LinePlan& plan, CsvLeadCache* cache,
                   const StatRecord& record, std::uint64_t recordNumber) {
  const int result = MakeRoomForLine(sink);
  if (result != RESULT_OK) return result;
  return CountLine(sink, sink->database == nullptr
                             ? WriteDataLine(plan, record, recordNumber, cache, sink->stream)
                             : PutDatabaseLine(sink->database, plan, cache, record, recordNumber,
                                               sink->linesInFile, sink->stream));
}

// Writes the statistics line of a group whose first record is
// recordNumber, as PutLine writes a line; the sink's stats must be set.
// Returns as PutLine.
inline int PutStatsLine(LineSink* sink, const LinePlan& plan, CsvLeadCache* cache,
                        const GroupStatistics& statistics, std::uint64_t recordNumber) {
  const int result = MakeRoomForLine(sink);
  if (result != RESULT_OK) return result;
  const std::string_view labels =
      sink->database != nullptr ? sink->database->labels.csvColumns : std::string_view();
  return CountLine(sink, WriteStatsLine(statistics, *sink->stats, recordNumber, plan.clock,
                                        cache, labels, sink->stream));
}

// Writes count lines laid out one after another at text, line k ending at
// offset ends[k], as count calls of PutLine (or PutStatsLine, with labels
// that fit its room) would, for any format but openmetrics: each file of
// the series takes the lines that fill it, and the output sees the same
// writes. The last lines may stay in text until a later write takes them:
// text stays in place while HoldsLines says so. Returns RESULT_OK, or the
// failure recorded.
inline int PutLines(LineSink* sink, const char* text, const std::uint32_t* ends,
                    std::size_t count) {
  // PutLine's or PutStatsLine's reservation for each line.
  const std::size_t lineRoom = sink->stats != nullptr      ? kMaxStatsLine
                               : sink->database == nullptr ? kDataLineRoom
                                                           : GetDatabaseLineRoom(*sink->database);
  std::size_t line = 0;
  while (line < count) {
    if (sink->linesInFile == sink->itemsPerFile) {
      int result = TurnToNextFile(sink);
      if (result != RESULT_OK) return result;
    }
    std::size_t take = count - line;
    if (sink->itemsPerFile >= 0) {
      const auto room = static_cast<std::size_t>(sink->itemsPerFile - sink->linesInFile);
      if (room < take) take = room;
    }
    if (WriteLines(sink->stream, text, ends, line, take, lineRoom) != 0) {
      return FailLine(sink);
    }
    sink->linesInFile += static_cast<std::int64_t>(take);
    sink->linesWritten += static_cast<std::int64_t>(take);
    line += take;
  }
  return RESULT_OK;
}

// Returns true while lines that PutLines took from begin to end are still
// to be written from there.
inline bool HoldsLines(const LineSink* sink, const char* begin, const char* end) {
  return HoldsOutputText(sink->stream, begin, end);
}

// Copies every line that PutLines left in its caller's text into the
// sink's own buffer. No result.
inline void KeepHeldLines(LineSink* sink) { CopyHeldText(sink->stream); }

// Ends the data lines, the record loop having ended with status: the data
// file is closed, or standard output written out, an openmetrics document
// written first. Returns status, or WRITE_FAILED or READ_ERROR with the
// failure recorded when that failed a run that had not failed already.
int EndLines(LineSink* sink, int status);

// Returns true when the lines go to a series of files.
bool WritesSeries(const LineSink* sink);

// Returns the data lines written over the run.
std::int64_t LinesWritten(const LineSink* sink);

// Returns the names of the data files this run opened, each once, in order.
const std::vector<std::string>& DataFileNames(const LineSink* sink);

// Series only: says each data file after the last one this run wrote that
// is left from an earlier run; none once the series wrapped. No result.
void ReportLeftoverFiles(const LineSink* sink);

// Opens the summary file of the series (nothing on standard output) and
// points *stream at the buffer to write it through. Returns RESULT_OK, or
// the failure recorded: OPEN_FAILED, OUTPUT_IS_INPUT, ANSWERED_NO or
// NO_KEY.
int BeginSummary(LineSink* sink, OutputStream** stream);

// Opens path for the JSON summary as the summary file is opened, locked as
// the first data file is; a device or FIFO is written as it is, and "-" is
// standard output. Returns as BeginSummary, or FILE_LOCKED.
int BeginJsonSummary(LineSink* sink, const std::string& path, OutputStream** stream);

// Ends a summary that its writer ended with result (0 or -1): the file is
// closed, standard output written out. Returns RESULT_OK, or WRITE_FAILED
// with the failure recorded when the writing, the close or the writing out
// failed.
int EndSummary(LineSink* sink, int result);

#endif  // SRVTALLY_DRIVER_LINE_SINK_H_
