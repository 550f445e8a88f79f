// The conversion driver: from the command line through the passes of the
// record loop to the summary, and the only place that picks the exit status.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "aggregate/medians.h"
#include "aggregate/ranges.h"
#include "aggregate/run_statistics.h"
#include "common/output_stream.h"
#include "common/options.h"
#include "common/records.h"
#include "common/status.h"
#include "driver/arguments.h"
#include "driver/database_lines.h"
#include "driver/messages.h"
#include "driver/line_sink.h"
#include "input/input_stream.h"
#include "input/reader.h"
#include "report/data_line.h"
#include "report/json_summary.h"
#include "report/local_time.h"
#include "report/summary.h"

// Occupies each closed standard descriptor with a read-only /dev/null, so
// that no file the run opens takes its number and writes meant for it fail
// instead of landing in that file.
static void HoldStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int held = open("/dev/null", O_RDONLY);
      if (held >= 0 && held != fd) close(held);
    }
  }
}

// The exit status for result, turned to 1 when a message on standard error
// was lost.
static int ExitStatus(int result) {
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) return 1;
  return result;
}

// The state of the record loop that lasts over the whole run.
struct RunTotals {
  StatRanges ranges;
  std::int64_t recordsRead = 0;
  RunStatistics* statistics = nullptr;  // kept only for the JSON summary
};

// Reads records until the input ends or a read or a write fails, handing
// each data line to sink: one per record, or one per complete group with
// -M. Returns the status that ended it, READ_EOF or a failure, said.
static int ConvertRecords(InputStream* input, LineSink* sink, const RunOptions& options,
                          const LineClock& clock, MedianBuffers* medians, RunTotals* totals) {
  std::int16_t groupCount = 0;
  StatRecord record{};
  StatRecord medianRecord{};
  int status;
  while ((status = GetRecord(input, &record)) == READ_OK) {
    ++totals->recordsRead;
    UpdateRanges(&totals->ranges, record);
    if (totals->statistics != nullptr) UpdateRunStatistics(totals->statistics, record);
    const StatRecord* line = &record;
    auto recordNumber = static_cast<std::uint64_t>(totals->recordsRead);
    if (options.medianMode) {
      CopyData(record, medians, groupCount);
      ++groupCount;
      if (groupCount < medians->size) continue;
      ComputeMedians(&medianRecord, medians, groupCount);
      groupCount = 0;
      line = &medianRecord;
      // A median line stands at its group's first record.
      recordNumber -= static_cast<std::uint64_t>(medians->size - 1);
    }
    status = PutLine(sink, *line, recordNumber, clock);
    if (status != RESULT_OK) return status;
  }
  if (status == READ_ERROR) {
    std::fprintf(stderr, "%s: error reading server data file\n", kProgramName);
    ReportReason(options.inputPath, input->errorNumber);
  } else if (int partial = PartialRecordBytes(input); partial > 0) {
    std::fprintf(stderr, "%s: input file ends in a partial record of %d bytes; ignored\n",
                 kProgramName, partial);
  }
  return status;
}

// Returns true when fd is open on the regular file described by input.
static bool IsOnFile(int fd, const struct stat& input) {
  struct stat status;
  return S_ISREG(input.st_mode) && fstat(fd, &status) == 0 && status.st_dev == input.st_dev &&
         status.st_ino == input.st_ino;
}

// Returns the whole records of a regular input of status, or 0 when its
// size tells nothing.
static std::uint64_t CountRecords(const struct stat& status) {
  if (!S_ISREG(status.st_mode) || status.st_size < 8) return 0;
  return static_cast<std::uint64_t>(status.st_size - 8) / 32;
}

// Says that TZ is set to a value that cannot be read. No result.
static void NoteTimeZone() {
  if (const char* zone = std::getenv("TZ"); IsTimeZoneIgnored(zone)) {
    std::fprintf(stderr, "%s: TZ=%s not understood; local times use UTC\n", kProgramName,
                 zone);
  }
}

// Writes the summaries of a run that read its input to the end: the text
// summary (not after csv, influx or openmetrics lines on standard output,
// which stay one table or document) and the JSON summary when asked for,
// each through sink. Returns RESULT_OK, or the failure that ended them,
// said.
static int WriteSummaries(const RunOptions& options, LineSink* sink, const TestTimes& times,
                          const RunTotals& totals, int partialRecordBytes) {
  const bool textSummary = sink->series || options.format == FORMAT_LOTUS ||
                           options.format == FORMAT_EXCEL || options.format == FORMAT_SCREEN;
  if (textSummary) {
    int status = BeginSummary(sink);
    if (status != RESULT_OK) return status;
    NoteTimeZone();
    status = WriteSummary(times, sink->stream, totals.recordsRead, sink->linesWritten,
                          totals.ranges.lowest, totals.ranges.highest, options.format);
    status = EndSummary(sink, status == 0 ? RESULT_OK : WRITE_FAILED);
    if (status != RESULT_OK) return status;
  }
  if (totals.statistics == nullptr) return RESULT_OK;
  int status = BeginJsonSummary(sink, options.summaryJsonPath);
  if (status != RESULT_OK) return status;
  if (!textSummary) NoteTimeZone();
  RunFigures figures;
  SummarizeRunStatistics(*totals.statistics, &figures);
  const JsonSummary document{SRVTALLY_VERSION,      options.inputPath,
                             times,                 totals.recordsRead,
                             sink->linesWritten,    partialRecordBytes,
                             options.medianMode,    options.medianGroup,
                             &sink->fileNames,      totals.ranges.lowest,
                             totals.ranges.highest, &figures};
  status = WriteJsonSummary(document, sink->stream);
  if (status != 0) std::fprintf(stderr, "%s Unable to write to output file\n", kProgramName);
  return EndSummary(sink, status == 0 ? RESULT_OK : WRITE_FAILED);
}

// Converts the input named in options into the output it names. Returns
// RESULT_OK once the summaries are written, else the status that ended the
// run, its messages said.
static int RunConversion(const RunOptions& options, MedianBuffers* medians) {
  // Static: a run must not depend on a large stack (ulimit -s 256).
  static InputStream input;
  static OutputStream output;
  const bool standardInput = options.inputPath == "-";
  if (standardInput) {
    AttachInputStream(&input, STDIN_FILENO);
  } else if (OpenInputStream(&input, options.inputPath.c_str()) != 0) {
    int openError = errno;
    std::fprintf(stderr, "%s: unable to open input file\n", kProgramName);
    ReportReason(options.inputPath, openError);
    return OPEN_FAILED;
  }
  struct stat inputStatus = {};
  fstat(input.fd, &inputStatus);
  // Its own messages would come back as records, without end.
  if (IsOnFile(STDERR_FILENO, inputStatus)) {
    std::fprintf(stderr, "%s: standard error is the input file\n", kProgramName);
    return OUTPUT_IS_INPUT;
  }
  if (!options.quiet) {
    std::fprintf(stderr, "%s: processing input file: %s\n", kProgramName,
                 options.inputPath.c_str());
  }
  LineSink sink;
  int status = AttachLineSink(&sink, options, input.fd, &output);
  if (status != RESULT_OK) return status;
  TestTimes times;
  status = GetTimes(&input, &times);
  if (status != READ_OK) {
    std::fprintf(stderr, "%s: unable to read start/end times from input file\n",
                 kProgramName);
    if (status == READ_ERROR) ReportReason(options.inputPath, input.errorNumber);
    return status;
  }

  const std::uint64_t records = CountRecords(inputStatus);
  const LineClock clock{times.startTime,
                        std::int64_t{times.endTime} - std::int64_t{times.startTime}, records,
                        options.interval};
  const std::uint64_t expectedLines =
      options.medianMode ? records / static_cast<std::uint64_t>(medians->size) : records;
  DatabaseLines database;
  if (NeedsDatabaseLines(options)) {
    status = PrepareDatabaseLines(&database, options, input, times,
                                  S_ISREG(inputStatus.st_mode), records);
    if (status != RESULT_OK) return status;
    sink.database = &database;
  }
  status = StartLines(&sink, options, expectedLines);
  if (status != RESULT_OK) return status;
  RunTotals totals;
  InitRanges(&totals.ranges);
  static RunStatistics statistics;
  if (!options.summaryJsonPath.empty()) {
    InitRunStatistics(&statistics);
    totals.statistics = &statistics;
  }
  status = ConvertRecords(&input, &sink, options, clock, medians, &totals);
  status = EndLines(&sink, status);
  if (status == READ_ERROR || status == WRITE_FAILED) {
    std::fprintf(stderr, "%s: conversion unsuccessful\n", kProgramName);
    return status;
  }
  if (status != READ_EOF) return status;  // a file refused or not opened, said

  status = WriteSummaries(options, &sink, times, totals, PartialRecordBytes(&input));
  if (status != RESULT_OK) return status;
  ReportLeftoverFiles(&sink);
  if (!options.quiet) {
    std::fprintf(stderr, "%s: conversion completed successfully\n", kProgramName);
  }
  return RESULT_OK;
}

// Writes the text that --help (the usage screen) or --version asks for to
// standard output, in plain LF lines: console texts, not data lines. The
// version comes from the project's version in CMake.
// Returns the exit status: 0, or 1 when standard output did not take it.
static int WriteConsoleText(int request) {
  if (request == SHOW_HELP) {
    Usage(stdout, true);
  } else {
    std::printf("srvtally %s\n", SRVTALLY_VERSION);
  }
  return std::fflush(stdout) != 0 || std::ferror(stdout) ? 1 : 0;
}

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  if (!IsQuietRun(argc, argv)) {
    std::fprintf(stderr, "\n%s v1.3 - Ostrevin - 8/12/92\n", kProgramName);
  }
  RunOptions options;
  MedianBuffers medians;
  const int scanned = ScanArguments(argc, argv, &options, &medians);
  switch (scanned) {
    case SHOW_USAGE:
      Usage(stderr, false);
      return ExitStatus(1);
    case SHOW_HELP:
    case SHOW_VERSION:
      return ExitStatus(WriteConsoleText(scanned));
    case OUT_OF_MEMORY:
      // The one message on standard output, in its text-mode form.
      WriteAll(STDOUT_FILENO, "Out of memory\r\n", 15);
      return ExitStatus(1);
    default:
      break;
  }
  return ExitStatus(RunConversion(options, &medians) == RESULT_OK ? 0 : 1);
}
