// The conversion driver: from the command line through the passes of the
// record loop to the summary, and the only place that picks the exit status.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "aggregate/medians.h"
#include "aggregate/ranges.h"
#include "common/output_stream.h"
#include "common/records.h"
#include "driver/arguments.h"
#include "driver/dos_path.h"
#include "driver/file_series.h"
#include "input/input_stream.h"
#include "input/reader.h"
#include "report/data_line.h"
#include "report/summary.h"

// A run failed on a data line that could not be written.
static constexpr int kWriteFailed = -1;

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
// that ended it: READ_OK (file full), READ_EOF, READ_ERROR or kWriteFailed.
static int RunPass(InputStream* input, OutputStream* output, const RunOptions& options,
                   MedianBuffers* medians, RunTotals* totals) {
  std::int64_t linesInFile = 0;
  std::int16_t groupCount = 0;
  StatRecord record;
  StatRecord medianRecord;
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
        if (groupCount == options.medianGroup) {
          ComputeMedians(&medianRecord, medians, groupCount);
          groupCount = 0;
          line = &medianRecord;
        }
      }
      if (line != nullptr) {
        if (WriteRecord(*line, output, options.format) == 0) {
          ++linesInFile;
        } else {
          std::fprintf(stderr, "%s: error writing output file\n", kProgramName);
          status = kWriteFailed;
        }
      }
    } else if (status == READ_ERROR) {
      std::fprintf(stderr, "%s: error reading server data file\n", kProgramName);
    }
  } while (status == READ_OK && linesInFile < options.itemsPerFile);
  totals->recordsWritten += linesInFile;
  return status;
}

// Converts the input named in options. Returns the exit status.
static int RunConversion(const RunOptions& options, MedianBuffers* medians) {
  InputStream input;
  if (OpenInputStream(&input, options.inputPath.c_str()) != 0) {
    std::fprintf(stderr, "%s: unable to open input file\n", kProgramName);
    return 1;
  }
  std::fprintf(stderr, "%s: processing input file: %s\n", kProgramName,
               options.inputPath.c_str());
  TestTimes times;
  if (GetTimes(&input, &times) != READ_OK) {
    std::fprintf(stderr, "%s: unable to read start/end times from input file\n",
                 kProgramName);
    return 1;
  }

  OutputStream output;
  const bool series = !options.outputPath.empty();
  DosPath path;
  if (series) {
    if (SplitDosPath(options.outputPath, &path)) {
      std::fprintf(stderr, "%s: extension specified in output file path--ignoring\n",
                   kProgramName);
    }
    path.extension = ".TY0";
  } else {
    AttachOutputStream(&output, STDOUT_FILENO);
    WidenPipe(STDOUT_FILENO);  // a reader at the other end waits less
  }

  RunTotals totals;
  InitRanges(&totals.ranges);
  int status;
  do {
    if (series) {
      int opened = OpenOutputFile(ComposeDosPath(path), &output);
      if (opened == OPEN_REFUSED) return 1;
      if (opened != OPEN_OK) {
        std::fprintf(stderr, "%s: unable to open output file\n", kProgramName);
        return 1;
      }
    }
    status = RunPass(&input, &output, options, medians, &totals);
    if (series) {
      // The buffered lines reach the file only now: a failure here is a
      // failed write like any other.
      if (CloseOutputFile(&output) != 0 && status != kWriteFailed) {
        std::fprintf(stderr, "%s: error writing output file\n", kProgramName);
        status = kWriteFailed;
      }
      if (status == READ_OK) NextExt(&path.extension);
    }
  } while (status == READ_OK);

  if (status != READ_EOF) {
    if (!series) FlushOutput(&output);  // the lines written so far stay written
    std::fprintf(stderr, "%s: conversion unsuccessful\n", kProgramName);
    return 1;
  }
  std::fprintf(stderr, "%s: conversion completed successfully\n", kProgramName);

  if (series) {
    path.extension = ".SUM";
    int opened = OpenOutputFile(ComposeDosPath(path), &output);
    if (opened == OPEN_REFUSED) return 1;
    if (opened != OPEN_OK) {
      std::fprintf(stderr, "%s: unable to open summary file\n", kProgramName);
      return 1;
    }
  }
  int result = WriteSummary(times, &output, totals.recordsRead, totals.recordsWritten,
                            totals.ranges.lowest, totals.ranges.highest, options.format);
  if (series && CloseOutputFile(&output) != 0 && result == 0) {
    std::fprintf(stderr, "%s Unable to write to output file\n", kProgramName);
    result = -1;
  }
  return result == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  std::fprintf(stderr, "\n%s v1.3 - Ostrevin - 8/12/92\n", kProgramName);
  RunOptions options;
  MedianBuffers medians;
  switch (ScanArguments(argc, argv, &options, &medians)) {
    case ARGS_USAGE:
      Usage();
    case ARGS_OUT_OF_MEMORY:
      // The one message on standard output, in its text-mode form.
      WriteAll(STDOUT_FILENO, "Out of memory\r\n", 15);
      return ExitStatus(1);
    default:
      break;
  }
  return ExitStatus(RunConversion(options, &medians));
}
