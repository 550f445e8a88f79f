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

#include "aggregate/group_statistics.h"
#include "aggregate/medians.h"
#include "aggregate/ranges.h"
#include "aggregate/run_statistics.h"
#include "common/output_stream.h"
#include "common/options.h"
#include "common/records.h"
#include "common/status.h"
#include "common/vector_paths.h"
#include "driver/arguments.h"
#include "driver/database_lines.h"
#include "driver/messages.h"
#include "driver/line_sink.h"
#include "driver/parallel_lines.h"
#include "input/input_stream.h"
#include "input/reader.h"
#include "report/data_line.h"
#include "report/json_summary.h"
#include "report/local_time.h"
#include "report/stats_line.h"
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

// Reads records until the input ends or a read or a write fails, handing
// each data line to sink, laid out by plan: one per record, or one per
// complete group with -M. The ranges and the medians take plan's vector
// paths too. Returns the status that ended it: READ_EOF, READ_ERROR (not
// recorded) or the sink's failure, recorded.
static int ConvertRecords(InputStream* input, LineSink* sink, const RunOptions& options,
                          const LinePlan& plan, MedianBuffers* medians, RunTotals* totals) {
  const VectorPaths paths = plan.paths;
  CsvLeadCache cache;
  std::int16_t groupCount = 0;
  StatRecord record{};
  StatRecord medianRecord{};
  int status;
  while ((status = GetRecord(input, &record)) == READ_OK) {
    ++totals->recordsRead;
    UpdateRanges(&totals->ranges, record, paths);
    if (totals->statistics != nullptr) UpdateRunStatistics(totals->statistics, record);
    const StatRecord* line = &record;
    auto recordNumber = static_cast<std::uint64_t>(totals->recordsRead);
    if (options.medianMode) {
      CopyData(record, medians, groupCount, paths);
      ++groupCount;
      if (groupCount < medians->size) continue;
      // A median line stands at its group's first record.
      recordNumber -= static_cast<std::uint64_t>(medians->size - 1);
      if (totals->groupScratch != nullptr) {
        GroupStatistics group;
        ComputeGroupStatistics(medians, groupCount, options.stats, paths, totals->groupScratch,
                               &group);
        groupCount = 0;
        status = PutStatsLine(sink, plan, &cache, group, recordNumber);
        if (status != RESULT_OK) return status;
        continue;
      }
      ComputeMedians(&medianRecord, medians, groupCount, paths);
      groupCount = 0;
      line = &medianRecord;
    }
    status = PutLine(sink, plan, &cache, *line, recordNumber);
    if (status != RESULT_OK) return status;
  }
  return status;
}

// Returns true when standard error is the regular file that inputPath
// names ("-": standard input), links followed.
static bool IsStandardErrorTheInput(const std::string& inputPath) {
  struct stat input;
  struct stat error;
  const bool known = inputPath == "-" ? fstat(STDIN_FILENO, &input) == 0
                                      : stat(inputPath.c_str(), &input) == 0;
  return known && S_ISREG(input.st_mode) && fstat(STDERR_FILENO, &error) == 0 &&
         error.st_dev == input.st_dev && error.st_ino == input.st_ino;
}

// Returns the whole records of a regular input of status whose header
// begins at offset (a caller may hand over standard input part read), or 0
// when its size tells nothing.
static std::uint64_t CountRecords(const struct stat& status, off_t offset) {
  if (!S_ISREG(status.st_mode) || offset < 0 || status.st_size - offset < 8) return 0;
  return static_cast<std::uint64_t>(status.st_size - offset - 8) / 32;
}

// Says that TZ is set to a value that cannot be read. No result.
static void NoteTimeZone(const TimeZone& zone) {
  if (zone.ignored) {
    SayLine("TZ=%s not understood; local times use UTC", std::getenv("TZ"));
  }
}

// Writes the summaries of a run that read its input to the end: the text
// summary (not after csv, influx or openmetrics lines on standard output,
// which stay one table or document) and the JSON summary when asked for,
// each through sink. Returns RESULT_OK, or the failure that ended them,
// recorded.
static int WriteSummaries(const RunOptions& options, LineSink* sink, const TestTimes& times,
                          const RunTotals& totals, int partialRecordBytes) {
  const bool textSummary = WritesSeries(sink) || options.format == FORMAT_LOTUS ||
                           options.format == FORMAT_EXCEL || options.format == FORMAT_SCREEN;
  OutputStream* stream = nullptr;
  // Read once, so that both summaries show one text for one instant.
  const TimeZone zone = GetTimeZone();
  if (textSummary) {
    int status = BeginSummary(sink, &stream);
    if (status != RESULT_OK) return status;
    NoteTimeZone(zone);
    status = WriteSummary(times, zone, stream, totals.recordsRead, LinesWritten(sink),
                          totals.ranges.lowest, totals.ranges.highest, options.format);
    status = EndSummary(sink, status == 0 ? RESULT_OK : WRITE_FAILED);
    if (status != RESULT_OK) return status;
  }
  if (totals.statistics == nullptr) return RESULT_OK;
  int status = BeginJsonSummary(sink, options.summaryJsonPath, &stream);
  if (status != RESULT_OK) return status;
  if (!textSummary) NoteTimeZone(zone);
  RunFigures figures;
  SummarizeRunStatistics(*totals.statistics, &figures);
  const JsonSummary document{SRVTALLY_VERSION,      options.inputPath,
                             times,                 totals.recordsRead,
                             LinesWritten(sink),    partialRecordBytes,
                             options.medianMode,    options.medianGroup,
                             &DataFileNames(sink),  totals.ranges.lowest,
                             totals.ranges.highest, &figures,
                             zone};
  status = WriteJsonSummary(document, stream);
  return EndSummary(sink, status == 0 ? RESULT_OK : WRITE_FAILED);
}

// Converts the input named in options into the output it names, on paths;
// documentMedians serve the openmetrics documents with -M. Returns
// RESULT_OK once the summaries are written, else the status that ended the
// run, with what failed in failure.
static int RunConversion(const RunOptions& options, MedianBuffers* medians,
                         MedianBuffers* documentMedians, VectorPaths paths, Failure* failure) {
  // Static: a run must not depend on a large stack (ulimit -s 256).
  static InputStream input;
  static OutputStream output;
  int status = CheckOutputPath(options, failure);
  if (status != RESULT_OK) return status;
  const bool standardInput = options.inputPath == "-";
  if (standardInput) {
    AttachInputStream(&input, STDIN_FILENO);
  } else if (OpenInputStream(&input, options.inputPath.c_str()) != 0) {
    RecordFailure(failure, INPUT_NOT_OPENED, options.inputPath, errno);
    return OPEN_FAILED;
  }
  struct stat inputStatus = {};
  fstat(input.fd, &inputStatus);
  const off_t inputOffset = lseek(input.fd, 0, SEEK_CUR);
  if (!options.quiet) SayLine("processing input file: %s", options.inputPath.c_str());
  LineSink sink;
  status = AttachLineSink(&sink, options, input.fd, &output, failure);
  if (status != RESULT_OK) return status;
  TestTimes times;
  status = GetTimes(&input, &times);
  if (status != READ_OK) {
    RecordFailure(failure, HEADER_NOT_READ, options.inputPath,
                  status == READ_ERROR ? input.errorNumber : 0);
    return status;
  }

  const std::uint64_t records = CountRecords(inputStatus, inputOffset);
  const LinePlan plan{options.format, paths,
                      LineClock{times.startTime,
                                std::int64_t{times.endTime} - std::int64_t{times.startTime},
                                records, options.interval}};
  const std::uint64_t expectedLines =
      options.medianMode ? records / static_cast<std::uint64_t>(medians->size) : records;
  DatabaseLines database;
  if (NeedsDatabaseLines(options)) {
    status = PrepareDatabaseLines(&database, options, input, times, S_ISREG(inputStatus.st_mode),
                                  records, documentMedians, paths, failure);
    if (status != RESULT_OK) return status;
    UseDatabaseLines(&sink, &database);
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
  static GroupScratch groupScratch;
  if (IsStatsLineWanted(options)) totals.groupScratch = &groupScratch;
  const int threads =
      CountFormattingThreads(options.threads, options.format, S_ISREG(inputStatus.st_mode),
                             inputStatus.st_size - inputOffset, 0);
  status = threads > 1 ? ConvertRecordsInParallel(&input, &sink, options, plan,
                                                  NeedsDatabaseLines(options) ? &database : nullptr,
                                                  threads, &totals)
                       : NO_THREADS;
  // Without the threads or their memory, the one-thread loop does the same.
  if (status == NO_THREADS) status = ConvertRecords(&input, &sink, options, plan, medians, &totals);
  const int partialRecordBytes = PartialRecordBytes(&input);
  if (status == READ_ERROR) {
    RecordFailure(failure, RECORDS_NOT_READ, options.inputPath, input.errorNumber);
  } else if (status == READ_EOF && partialRecordBytes > 0) {
    SayLine("input file ends in a partial record of %d bytes; ignored", partialRecordBytes);
  }
  // The last openmetrics document reads the input again as the lines end.
  status = EndLines(&sink, status);
  // The input is done with. Its close can lose nothing, as nothing was
  // written to it; standard input is not the run's to close.
  if (!standardInput) (void)CloseInputStream(&input);
  if (status != READ_EOF) return status;

  status = WriteSummaries(options, &sink, times, totals, partialRecordBytes);
  if (status != RESULT_OK) return status;
  ReportLeftoverFiles(&sink);
  if (!options.quiet) SayLine("conversion completed successfully");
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

// Says which paths the run takes, when SRVTALLY_SIMD_REPORT is set: the
// bytes are the same on both, so only this tells them apart. No result.
static void ReportVectorPaths(VectorPaths paths) {
  if (std::getenv("SRVTALLY_SIMD_REPORT") != nullptr) {
    std::fprintf(stderr, "%s: vector paths: %s\n", kProgramName, NameVectorPaths(paths));
  }
}

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  EarlyArguments early;
  ScanBeforeBanner(argc, argv, &early);
  // Its own messages would come back as records, without end: not even the
  // banner may reach it.
  if (IsStandardErrorTheInput(early.inputPath)) {
    RefuseStandardErrorAsInput();
    return 1;
  }
  const VectorPaths paths = DecideVectorPaths();
  ReportVectorPaths(paths);
  BeginConsole(early.quiet);
  RunOptions options;
  std::string usageReason;
  const int scanned = ScanArguments(argc, argv, &options, &usageReason);
  switch (scanned) {
    case SHOW_USAGE:
      SayText("%s\n", usageReason.c_str());
      Usage(stderr, false);
      return ExitStatus(1);
    case SHOW_HELP:
    case SHOW_VERSION:
      return ExitStatus(WriteConsoleText(scanned));
    default:
      break;
  }
  MedianBuffers medians;
  // An openmetrics document makes its groups' medians again, in buffers of
  // its own.
  MedianBuffers documentMedians;
  if (options.medianMode &&
      (CreateMedianBuffers(&medians, options.medianGroup) != 0 ||
       (options.format == FORMAT_OPENMETRICS &&
        CreateMedianBuffers(&documentMedians, options.medianGroup) != 0))) {
    // The one message on standard output, in its text-mode form; the
    // banner comes with it as with any other.
    WriteBannerOnce();
    WriteAll(STDOUT_FILENO, "Out of memory\r\n", 15);
    return ExitStatus(1);
  }
  Failure failure;
  if (RunConversion(options, &medians, &documentMedians, paths, &failure) != RESULT_OK) {
    ReportFailure(failure);
    return ExitStatus(1);
  }
  return ExitStatus(0);
}
