// The conversion driver: from the command line through the passes of the
// record loop to the summary, and the only place that picks the exit status.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "aggregate/medians.h"
#include "aggregate/ranges.h"
#include "common/output_stream.h"
#include "common/options.h"
#include "common/records.h"
#include "common/status.h"
#include "driver/arguments.h"
#include "driver/messages.h"
#include "driver/output_target.h"
#include "input/input_stream.h"
#include "input/reader.h"
#include "report/data_line.h"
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

// The state of the record loop that lasts over all passes.
struct RunTotals {
  StatRanges ranges;
  std::int64_t recordsRead = 0;
  std::int64_t recordsWritten = 0;
};

// One pass: reads records into output until the input ends, a read or a
// write fails, or the file holds itemsPerFile lines. Returns the status
// that ended it: FILE_FULL, READ_EOF, READ_ERROR or WRITE_FAILED, each
// failure said.
static int RunPass(InputStream* input, OutputTarget* target, const RunOptions& options,
                   MedianBuffers* medians, RunTotals* totals) {
  std::int64_t linesInFile = 0;
  std::int16_t groupCount = 0;
  StatRecord record{};
  StatRecord medianRecord{};
  int status;
  do {
    status = GetRecord(input, &record);
    if (status == READ_OK) {
      ++totals->recordsRead;
      UpdateRanges(&totals->ranges, record);
      const StatRecord* line = &record;
      if (options.medianMode) {
        CopyData(record, medians, groupCount);
        ++groupCount;
        line = nullptr;
        if (groupCount == medians->size) {
          ComputeMedians(&medianRecord, medians, groupCount);
          groupCount = 0;
          line = &medianRecord;
        }
      }
      if (line != nullptr) {
        if (WriteRecord(*line, &target->stream, options.format) == 0) {
          ++linesInFile;
        } else {
          ReportReason(target->name, target->stream.errorNumber);
          std::fprintf(stderr, "%s: error writing output file\n", kProgramName);
          status = WRITE_FAILED;
        }
      }
    } else if (status == READ_ERROR) {
      std::fprintf(stderr, "%s: error reading server data file\n", kProgramName);
      ReportReason(options.inputPath, input->errorNumber);
    } else if (int partial = PartialRecordBytes(input); partial > 0) {
      std::fprintf(stderr, "%s: input file ends in a partial record of %d bytes; ignored\n",
                   kProgramName, partial);
    }
  } while (status == READ_OK && linesInFile < options.itemsPerFile);
  totals->recordsWritten += linesInFile;
  return status == READ_OK ? FILE_FULL : status;
}

// Converts the input named in options into the output it names. Returns
// RESULT_OK once the summary is written, else the status that ended the
// run, its messages said.
static int RunConversion(const RunOptions& options, MedianBuffers* medians) {
  InputStream input;
  if (OpenInputStream(&input, options.inputPath.c_str()) != 0) {
    int openError = errno;
    std::fprintf(stderr, "%s: unable to open input file\n", kProgramName);
    ReportReason(options.inputPath, openError);
    return OPEN_FAILED;
  }
  std::fprintf(stderr, "%s: processing input file: %s\n", kProgramName,
               options.inputPath.c_str());
  OutputTarget target;
  int status = AttachOutputTarget(&target, options.outputPath, input.fd);
  if (status != RESULT_OK) return status;
  TestTimes times;
  status = GetTimes(&input, &times);
  if (status != READ_OK) {
    std::fprintf(stderr, "%s: unable to read start/end times from input file\n",
                 kProgramName);
    if (status == READ_ERROR) ReportReason(options.inputPath, input.errorNumber);
    return status;
  }
  SplitOutputPath(&target, options.outputPath);

  RunTotals totals;
  InitRanges(&totals.ranges);
  do {
    status = BeginDataFile(&target);
    if (status != RESULT_OK) return status;
    status = RunPass(&input, &target, options, medians, &totals);
    status = EndDataFile(&target, status);
  } while (status == FILE_FULL);
  if (status != READ_EOF) {
    std::fprintf(stderr, "%s: conversion unsuccessful\n", kProgramName);
    return status;
  }
  ReportLeftoverFiles(&target);
  std::fprintf(stderr, "%s: conversion completed successfully\n", kProgramName);

  status = BeginSummary(&target);
  if (status != RESULT_OK) return status;
  if (const char* zone = std::getenv("TZ"); IsTimeZoneIgnored(zone)) {
    std::fprintf(stderr, "%s: TZ=%s not understood; local times use UTC\n", kProgramName,
                 zone);
  }
  status = WriteSummary(times, &target.stream, totals.recordsRead, totals.recordsWritten,
                        totals.ranges.lowest, totals.ranges.highest, options.format);
  return EndSummary(&target, status == 0 ? RESULT_OK : WRITE_FAILED);
}

// Writes the text that --help (the usage screen) or --version asks for to
// standard output, in plain LF lines: console texts, not data lines. The
// version comes from the project's version in CMake.
// Returns the exit status: 0, or 1 when standard output did not take it.
static int WriteConsoleText(int request) {
  if (request == SHOW_HELP) {
    Usage(stdout);
  } else {
    std::printf("srvtally %s\n", SRVTALLY_VERSION);
  }
  return std::fflush(stdout) != 0 || std::ferror(stdout) ? 1 : 0;
}

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  std::fprintf(stderr, "\n%s v1.3 - Ostrevin - 8/12/92\n", kProgramName);
  RunOptions options;
  MedianBuffers medians;
  const int scanned = ScanArguments(argc, argv, &options, &medians);
  switch (scanned) {
    case SHOW_USAGE:
      Usage(stderr);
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
