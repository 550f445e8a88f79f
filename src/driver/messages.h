// The console of a run: every line it writes to standard error goes through
// here, the banner first (once, and never in a quiet run), and each way a
// run can fail is said by one table of lines.
#ifndef SRVTALLY_DRIVER_MESSAGES_H_
#define SRVTALLY_DRIVER_MESSAGES_H_

#include <cstdint>
#include <string>

// Each way a run can end short of its summary, named by what failed; the
// lines that say it are in the table of messages.cpp.
enum FailureKind {
  NO_FAILURE = 0,
  INPUT_NOT_OPENED,          // the input path cannot be opened
  HEADER_NOT_READ,           // the input holds no whole header, or its read failed
  RECORDS_NOT_READ,          // a read failed among the records
  LINE_NOT_WRITTEN,          // a data line, or standard output at the end, failed
  DATA_FILE_NOT_WRITTEN,     // a data file failed as it was written out and closed
  DATA_FILE_NOT_OPENED,
  DATA_FILE_IS_INPUT,
  SUMMARY_NOT_OPENED,        // the summary file or the JSON file
  SUMMARY_IS_INPUT,
  SUMMARY_NOT_WRITTEN,
  STANDARD_OUTPUT_IS_INPUT,  // for the data lines
  JSON_OUTPUT_IS_INPUT,      // for the JSON summary on standard output
  REPLACEMENT_REFUSED,       // N typed at the question
  NO_ANSWER,                 // no key to be had at the question
  HELD_BY_ANOTHER_RUN,
  NO_PLACE_FOR_SERIES,       // an output path under /dev or /proc
  NO_FILE_NAME,              // the split of the output path left no name
  JSON_IS_OUTPUT_FILE,
  SERIES_TOO_SHORT,          // --force and more lines than 16 files take
  SERIES_WOULD_WRAP,         // --force and a series that came round
  FORMAT_NEEDS_REGULAR_INPUT,  // openmetrics reads its records again; name: the option
  NO_KNOWN_TIME,             // influx or openmetrics and no time axis; name: the option
};

// What ended a run: the kind, the file as the lines name it, the errno the
// system gave (0: none) and, for a series too short, its figures.
struct Failure {
  FailureKind kind = NO_FAILURE;
  std::string name;
  int error = 0;
  std::uint64_t lines = 0;   // the data lines the input holds
  std::int64_t perFile = 0;  // the lines a file takes
};

// Keeps kind, name and error in failure unless it holds a failure already:
// the first one is the one said. No result.
void RecordFailure(Failure* failure, FailureKind kind, const std::string& name, int error);

// Says failure on standard error, every line of its kind in order; a
// reason line ("SRVTALLY: name: reason") only when it has an errno. No
// result.
void ReportFailure(const Failure& failure);

// Readies the console: the banner is due unless the run is quiet. No
// result.
void BeginConsole(bool quiet);

// Writes the banner to standard error if it is due, once; whatever writes
// there but through SayLine and SayText calls this first. No result.
void WriteBannerOnce();

// Writes "SRVTALLY: ", the printf-style text and a line end to standard
// error, after the banner. No result.
void SayLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the printf-style text to standard error as it is, after the
// banner, and writes it out at once (the question waits after it). No
// result.
void SayText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Says that standard error is the input, on the terminal, the one place
// that is not the input; nowhere when there is no terminal. No result.
void RefuseStandardErrorAsInput();

#endif  // SRVTALLY_DRIVER_MESSAGES_H_
