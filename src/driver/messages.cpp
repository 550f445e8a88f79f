// The banner, the console lines and the one table of failure lines.
#include "driver/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/output_stream.h"
#include "common/status.h"

namespace {

// The lines that say one kind of failure, each after the program name (so
// that the summary's one line without a colon reads as it is written), in
// the order they are written. "{name}" stands for the failure's name, and
// "{lines}", "{perFile}" and "{needed}" for the figures of a series too
// short; a line holding "{reason}" is the system's reason, left out when
// the failure has no errno.
struct FailureLines {
  FailureKind kind;
  const char* lines[4];  // unused places are null
};

constexpr char kReason[] = ": {name}: {reason}";
constexpr char kUnsuccessful[] = ": conversion unsuccessful";

constexpr FailureLines kFailureLines[] = {
    {NO_FAILURE, {}},
    {INPUT_NOT_OPENED, {": unable to open input file", kReason}},
    {HEADER_NOT_READ, {": unable to read start/end times from input file", kReason}},
    {RECORDS_NOT_READ, {": error reading server data file", kReason, kUnsuccessful}},
    {LINE_NOT_WRITTEN,
     {": unable to write to output file", kReason, ": error writing output file",
      kUnsuccessful}},
    {DATA_FILE_NOT_WRITTEN, {": error writing output file", kReason, kUnsuccessful}},
    {DATA_FILE_NOT_OPENED, {": unable to open output file", kReason}},
    {DATA_FILE_IS_INPUT,
     {": output file {name} is the input file", ": unable to open output file"}},
    {SUMMARY_NOT_OPENED, {": unable to open summary file", kReason}},
    {SUMMARY_IS_INPUT,
     {": output file {name} is the input file", ": unable to open summary file"}},
    {SUMMARY_NOT_WRITTEN, {" Unable to write to output file", kReason}},
    {STANDARD_OUTPUT_IS_INPUT, {": standard output is the input file"}},
    {JSON_OUTPUT_IS_INPUT,
     {": standard output is the input file", ": unable to open summary file"}},
    {REPLACEMENT_REFUSED, {}},  // the typed N and its line end say it
    {NO_ANSWER, {": no answer, so {name} is kept (--force replaces without asking)"}},
    {HELD_BY_ANOTHER_RUN, {": {name} is being written by another run"}},
    {NO_PLACE_FOR_SERIES, {": {name} is no place for a file series"}},
    {NO_FILE_NAME, {": '{name}': no file name in the output path"}},
    {JSON_IS_OUTPUT_FILE, {": summary-json file {name} is an output file of this run"}},
    {SERIES_TOO_SHORT,
     {": {lines} data lines need more than 16 files of {perFile} lines; give -N{needed} or "
      "more"}},
    {SERIES_WOULD_WRAP, {": the series would wrap onto this run's own {name}; give a larger -N"}},
    {FORMAT_NEEDS_REGULAR_INPUT, {": {name}: needs a regular input file"}},
    {NO_KNOWN_TIME, {": {name}: no known time; give --interval=SECONDS"}},
};

// The banner is due from BeginConsole until it is written. Console state
// that every writer to standard error shares, whichever unit it is in.
bool bannerDue = false;

// Returns the line of template with the failure's name, reason and figures
// in place of their marks, or "" for a reason line without an errno.
std::string ExpandLine(const char* lineTemplate, const Failure& failure) {
  std::string line;
  for (const char* p = lineTemplate; *p != '\0'; ++p) {
    const char* close = *p == '{' ? std::strchr(p, '}') : nullptr;
    if (close == nullptr) {
      line += *p;
      continue;
    }
    const std::string mark(p + 1, close);
    if (mark == "name") {
      line += failure.name;
    } else if (mark == "reason") {
      if (failure.error == 0) return "";
      line += std::strerror(failure.error);
    } else if (mark == "lines") {
      line += std::to_string(failure.lines);
    } else if (mark == "perFile") {
      line += std::to_string(failure.perFile);
    } else if (mark == "needed") {
      line += std::to_string((failure.lines + 15) / 16);
    }
    p = close;
  }
  return line;
}

}  // namespace

void RecordFailure(Failure* failure, FailureKind kind, const std::string& name, int error) {
  if (failure->kind != NO_FAILURE) return;
  failure->kind = kind;
  failure->name = name;
  failure->error = error;
}

void ReportFailure(const Failure& failure) {
  for (const FailureLines& row : kFailureLines) {
    if (row.kind != failure.kind) continue;
    for (const char* lineTemplate : row.lines) {
      if (lineTemplate == nullptr) break;
      const std::string line = ExpandLine(lineTemplate, failure);
      if (!line.empty()) SayText("%s%s\n", kProgramName, line.c_str());
    }
    return;
  }
}

void BeginConsole(bool quiet) { bannerDue = !quiet; }

void WriteBannerOnce() {
  if (!bannerDue) return;
  bannerDue = false;
  std::fprintf(stderr, "\n%s v1.3 - Ostrevin - 8/12/92\n", kProgramName);
}

void SayLine(const char* format, ...) {
  WriteBannerOnce();
  std::fprintf(stderr, "%s: ", kProgramName);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void SayText(const char* format, ...) {
  WriteBannerOnce();
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

void RefuseStandardErrorAsInput() {
  int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return;
  const std::string line = std::string(kProgramName) + ": standard error is the input file\n";
  (void)WriteAll(terminal, line.data(), line.size());
  close(terminal);
}
