// Where the data lines go: standard output, or the series of numbered files.
// The sink owns the current file, the csv header row, the rotation to the
// next name when a line finds its file full, the question before a name is
// replaced, the guard against writing over the input, the wrap and the
// files left over, and the one report of a failure; the summaries go
// through it too, after the last data line.
#ifndef SRVTALLY_DRIVER_LINE_SINK_H_
#define SRVTALLY_DRIVER_LINE_SINK_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/output_stream.h"
#include "common/records.h"
#include "common/status.h"
#include "driver/database_lines.h"
#include "driver/dos_path.h"
#include "report/data_line.h"

// The extensions of the series, .TY0 to .TYF.
inline constexpr int kSeriesLength = 16;

// How a name that exists is treated before it is replaced.
struct ReplaceRules {
  int keyFd = 0;       // where the question's keys come from; -1: none
  bool force = false;  // replace without asking
  bool quiet = false;  // no "Opening output file" line
};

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
};

// Points sink at standard output when options.outputPath is empty, else
// readies the series (nothing is split or opened yet); inputFd is the open
// input, and stream the buffer that every output of the run goes through.
// When standard input is the input itself, the question's keys come from
// the controlling terminal, or there are none. Returns RESULT_OK, or
// OUTPUT_IS_INPUT after "standard output is the input file".
int AttachLineSink(LineSink* sink, const RunOptions& options, int inputFd,
                   OutputStream* stream);

// Readies the first line: on standard output the csv header; for the
// series the output path is split (with the warning when it has an
// extension; a folder takes the input's name), a series too short for the
// expectedLines of a regular input (0: not known) is said, and the first
// file is opened. Returns RESULT_OK, or OPEN_FAILED, OUTPUT_IS_INPUT or
// ANSWERED_NO with their lines said.
int StartLines(LineSink* sink, const RunOptions& options, std::uint64_t expectedLines);

// Closes the full file and opens the next one of the series. Returns
// RESULT_OK, or WRITE_FAILED, OPEN_FAILED, OUTPUT_IS_INPUT or ANSWERED_NO
// with their lines said.
int TurnToNextFile(LineSink* sink);

// Says a data line that could not be written: its reason and "error writing
// output file", after the writer's own line. Returns WRITE_FAILED.
int ReportLineFailure(const LineSink* sink);

// Writes the line of record, number recordNumber in the input, opening the
// next file of the series first when the open one is full. Returns
// RESULT_OK, or the failure with its lines said.
inline int PutLine(LineSink* sink, const StatRecord& record, std::uint64_t recordNumber,
                   const LineClock& clock) {
  if (sink->linesInFile == sink->itemsPerFile) {
    int result = TurnToNextFile(sink);
    if (result != RESULT_OK) return result;
  }
  const int written =
      sink->database == nullptr
          ? WriteRecord(record, recordNumber, clock, sink->stream, sink->format)
          : PutDatabaseLine(sink->database, record, recordNumber, sink->linesInFile, clock,
                            sink->stream);
  if (written != 0) return ReportLineFailure(sink);
  ++sink->linesInFile;
  ++sink->linesWritten;
  return RESULT_OK;
}

// Ends the data lines, the record loop having ended with status: the data
// file is closed, or standard output written out. Returns status, or
// WRITE_FAILED after the failure lines when that failed a run that had not
// failed already.
int EndLines(LineSink* sink, int status);

// Series only: says each data file after the last one this run wrote that
// is left from an earlier run; none once the series wrapped. No result.
void ReportLeftoverFiles(const LineSink* sink);

// Opens the summary file of the series (nothing on standard output).
// Returns RESULT_OK; OPEN_FAILED or OUTPUT_IS_INPUT after "unable to open
// summary file" and its reason; ANSWERED_NO after a refused replacement.
int BeginSummary(LineSink* sink);

// Opens path for the JSON summary, as the summary file is opened; "-" is
// standard output. Returns as BeginSummary.
int BeginJsonSummary(LineSink* sink, const std::string& path);

// Ends a summary that its writer ended with result (0 or -1): a failed
// write gets its reason, the file is closed, standard output written out.
// Returns RESULT_OK, or WRITE_FAILED after the summary's failure line when
// the close or the writing out failed.
int EndSummary(LineSink* sink, int result);

// Replaces the fourth character of ext by the next one of the series 0-9,
// A-F, after F again 0. No result; a character outside the series and an
// extension shorter than four characters are left as they are.
void NextExt(std::string* ext);

// Opens the composed file name path for writing, emptied, and attaches it
// to stream; when the name exists (any file type, a dangling link too) it
// asks first with keys from rules.keyFd, unless rules.force. Returns
// RESULT_OK, OPEN_FAILED with the stream detached and errno kept (after
// the "Opening output file" line), or ANSWERED_NO when the answer was N
// or the console had no more keys.
int OpenOutputFile(const std::string& path, const ReplaceRules& rules, OutputStream* stream);

#endif  // SRVTALLY_DRIVER_LINE_SINK_H_
