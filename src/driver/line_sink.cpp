// The output side of a run. Standard output takes every line as it comes;
// the series opens one file at a time, emptied like "w" does, the next one
// only when a line is there for it, and asks before any existing name is
// replaced. A file that is the input is never opened for writing: the run
// would read its own lines back.
#include "driver/line_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


static constexpr char kStandardOutputName[] = "standard output";
static constexpr char kFirstExtension[] = ".TY0";
static constexpr char kSummaryExtension[] = ".SUM";

// Returns true when a and b describe the same file: same device and inode.
static bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Returns true when the regular file fd is open on is the sink's input.
static bool IsInput(const LineSink* sink, int fd) {
  struct stat status;
  return sink->inputIsFile && fstat(fd, &status) == 0 && SameFile(status, sink->input);
}

// Returns true when path, links followed, names the sink's input.
static bool NamesInput(const LineSink* sink, const std::string& path) {
  struct stat status;
  return sink->inputIsFile && stat(path.c_str(), &status) == 0 &&
         SameFile(status, sink->input);
}

// Returns the descriptor to read the question's keys from: standard input,
// unless it is the input (srvtally - out), whose bytes are data; then the
// controlling terminal, or -1 when there is none.
static int OpenKeySource(const struct stat& input) {
  struct stat keys;
  if (fstat(STDIN_FILENO, &keys) != 0 || !SameFile(keys, input)) return STDIN_FILENO;
  return open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
}

// Returns true when path is /dev or /proc, or lies under either, as typed.
static bool IsSystemPath(const std::string& path) {
  return path == "/dev" || path == "/proc" || path.rfind("/dev/", 0) == 0 ||
         path.rfind("/proc/", 0) == 0;
}

// Returns true when the output path means a folder: it ends in '/', is "."
// or "..", or names a directory (links followed).
static bool IsFolderPath(const std::string& path) {
  struct stat status;
  return path.back() == '/' || path == "." || path == ".." ||
         (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

int CheckOutputPath(const RunOptions& options, Failure* failure) {
  const std::string& path = options.outputPath;
  if (path.empty()) return RESULT_OK;
  if (IsSystemPath(path)) {
    RecordFailure(failure, NO_PLACE_FOR_SERIES, path, 0);
    return OUTPUT_REFUSED;
  }
  if (IsFolderPath(path)) return RESULT_OK;
  DosPath parts;
  SplitDosPath(path, &parts);
  // Blanks alone, or an extension alone, would give hidden files (".TY0").
  if (parts.fileName.empty()) {
    RecordFailure(failure, NO_FILE_NAME, path, 0);
    return OUTPUT_REFUSED;
  }
  return RESULT_OK;
}

int AttachLineSink(LineSink* sink, const RunOptions& options, int inputFd,
                   OutputStream* stream, Failure* failure) {
  struct stat input;
  const bool known = fstat(inputFd, &input) == 0;
  if (known && S_ISREG(input.st_mode)) {
    sink->inputIsFile = true;
    sink->input = input;
  }
  sink->series = !options.outputPath.empty();
  sink->format = options.format;
  sink->rules.force = options.force;
  sink->rules.quiet = options.quiet;
  sink->stream = stream;
  sink->failure = failure;
  if (IsStatsLineWanted(options)) sink->stats = &options.stats;
  // Keys are looked for only where a question can come.
  const bool asks = !options.force && (sink->series || !options.summaryJsonPath.empty());
  sink->rules.keyFd = asks && known ? OpenKeySource(input) : STDIN_FILENO;
  if (sink->series) {
    sink->itemsPerFile = options.itemsPerFile;
    return RESULT_OK;
  }
  sink->name = kStandardOutputName;
  if (IsInput(sink, STDOUT_FILENO)) {
    RecordFailure(failure, STANDARD_OUTPUT_IS_INPUT, sink->name, 0);
    return OUTPUT_IS_INPUT;
  }
  AttachOutputStream(stream, STDOUT_FILENO);
  WidenPipe(STDOUT_FILENO);  // a reader at the other end waits less
  return RESULT_OK;
}

// Returns the name that a series in a folder takes from the input: its
// last '/' component with the extension after its last '.' taken off, or
// whole when nothing but dots would be left (".dat", "..dat"); "stdin" for
// standard input, which has no name of its own.
static std::string NameFromInput(const std::string& inputPath) {
  if (inputPath == "-" || inputPath == "/dev/stdin" || inputPath.rfind("/dev/fd/", 0) == 0 ||
      inputPath.rfind("/proc/self/fd/", 0) == 0) {
    return "stdin";
  }
  const std::string component = inputPath.substr(inputPath.find_last_of('/') + 1);
  const std::size_t dot = component.rfind('.');
  if (dot == std::string::npos) return component;
  const std::string stem = component.substr(0, dot);
  return stem.find_first_not_of('.') == std::string::npos ? component : stem;
}

// Splits the output path into the series' parts. No result.
static void SplitSeriesPath(LineSink* sink, const RunOptions& options) {
  if (IsFolderPath(options.outputPath)) {
    sink->path = DosPath{};
    sink->path.directory = options.outputPath;
    if (sink->path.directory.back() != '/') sink->path.directory += '/';
    sink->path.fileName = NameFromInput(options.inputPath);
  } else if (SplitDosPath(options.outputPath, &sink->path)) {
    SayLine("extension specified in output file path--ignoring");
  }
  sink->path.extension = kFirstExtension;
}

// Returns RESULT_OK when jsonPath is none of the series' names, as composed
// or as the same file as one that exists (links followed); else
// OUTPUT_REFUSED with the failure recorded.
static int CheckJsonPath(LineSink* sink, const std::string& jsonPath) {
  if (jsonPath.empty() || jsonPath == "-") return RESULT_OK;
  struct stat json;
  const bool jsonExists = stat(jsonPath.c_str(), &json) == 0;
  DosPath name = sink->path;
  for (int index = 0; index <= kSeriesLength; ++index) {
    if (index == kSeriesLength) name.extension = kSummaryExtension;
    const std::string composed = ComposeDosPath(name);
    struct stat status;
    if (composed == jsonPath ||
        (jsonExists && stat(composed.c_str(), &status) == 0 && SameFile(status, json))) {
      RecordFailure(sink->failure, JSON_IS_OUTPUT_FILE, jsonPath, 0);
      return OUTPUT_REFUSED;
    }
    NextExt(&name.extension);
  }
  return RESULT_OK;
}

// Opens the file named sink->name with rules, after the guard against the
// input; heldLock as for OpenOutputFile. Returns RESULT_OK or the failure
// recorded, notOpened and isInput naming what failed.
static int OpenSinkFile(LineSink* sink, const ReplaceRules& rules, int* heldLock,
                        FailureKind notOpened, FailureKind isInput) {
  if (NamesInput(sink, sink->name)) {
    RecordFailure(sink->failure, isInput, sink->name, 0);
    return OUTPUT_IS_INPUT;
  }
  const int result = OpenOutputFile(sink->name, rules, sink->stream, heldLock);
  switch (result) {
    case OPEN_FAILED:
      RecordFailure(sink->failure, notOpened, sink->name, sink->stream->errorNumber);
      break;
    case ANSWERED_NO: RecordFailure(sink->failure, REPLACEMENT_REFUSED, sink->name, 0); break;
    case NO_KEY: RecordFailure(sink->failure, NO_ANSWER, sink->name, 0); break;
    case FILE_LOCKED: RecordFailure(sink->failure, HELD_BY_ANOTHER_RUN, sink->name, 0); break;
    default: break;
  }
  return result;
}

// Writes the header row of the sink's lines: the statistics' with --stats,
// the database lines' for their formats, else the format's. No result.
static void WriteSinkHeader(LineSink* sink) {
  if (sink->stats != nullptr) {
    WriteStatsHeader(sink->stream, *sink->stats,
                     sink->database != nullptr ? sink->database->labels.csvHeader : "");
  } else if (sink->database != nullptr) {
    WriteDatabaseHeader(*sink->database, sink->stream);
  } else {
    WriteHeaderLine(sink->stream, sink->format);
  }
}

// Opens the data file of the current extension and begins it with the
// header row; the first one is locked. Returns as OpenSinkFile,
// or OUTPUT_REFUSED under --force when the series came round.
static int BeginDataFile(LineSink* sink) {
  sink->name = ComposeDosPath(sink->path);
  // The series came round after .TYF onto a name this run has written.
  if (sink->filesOpened >= kSeriesLength) {
    if (sink->rules.force) {
      RecordFailure(sink->failure, SERIES_WOULD_WRAP, sink->name, 0);
      return OUTPUT_REFUSED;
    }
    if (NameExists(sink->name) && !NamesInput(sink, sink->name)) {
      SayLine("the output series has wrapped: %s holds earlier lines of this run",
              sink->name.c_str());
    }
  }
  int* heldLock = sink->filesOpened == 0 ? &sink->seriesLock : nullptr;
  int result = OpenSinkFile(sink, sink->rules, heldLock, DATA_FILE_NOT_OPENED,
                            DATA_FILE_IS_INPUT);
  if (result != RESULT_OK) return result;
  ++sink->filesOpened;
  if (sink->filesOpened <= kSeriesLength) sink->fileNames.push_back(sink->name);
  sink->linesInFile = 0;
  WriteSinkHeader(sink);
  return RESULT_OK;
}

void UseDatabaseLines(LineSink* sink, DatabaseLines* database) { sink->database = database; }

int StartLines(LineSink* sink, const RunOptions& options, std::uint64_t expectedLines) {
  if (!sink->series) {
    WriteSinkHeader(sink);
    return RESULT_OK;
  }
  SplitSeriesPath(sink, options);
  int result = CheckJsonPath(sink, options.summaryJsonPath);
  if (result != RESULT_OK) return result;
  const auto perFile = static_cast<std::uint64_t>(options.itemsPerFile);
  if (expectedLines > kSeriesLength * perFile) {
    if (options.force) {
      // Replacing files of earlier runs is asked for; this run's own are not.
      RecordFailure(sink->failure, SERIES_TOO_SHORT, "", 0);
      sink->failure->lines = expectedLines;
      sink->failure->perFile = options.itemsPerFile;
      return OUTPUT_REFUSED;
    }
    SayLine("%llu data lines need more than 16 files of %ld lines; the series will wrap "
            "(-N%llu keeps them all)",
            static_cast<unsigned long long>(expectedLines),
            static_cast<long>(options.itemsPerFile),
            static_cast<unsigned long long>((expectedLines + kSeriesLength - 1) / kSeriesLength));
  }
  return BeginDataFile(sink);
}

// Closes the open data file, its openmetrics document written first.
// Returns RESULT_OK, or the failure recorded: WRITE_FAILED when the lines
// did not all reach it, READ_ERROR when the document's records could not
// be read again; record is false after a failure already recorded, which
// keeps the close quiet.
static int CloseDataFile(LineSink* sink, bool record) {
  sink->lastExtension = sink->path.extension;
  if (sink->database != nullptr && record) {
    const int ended =
        EndDatabaseFile(sink->database, sink->linesInFile, sink->stream, sink->failure);
    if (ended != RESULT_OK) {
      (void)CloseOutputStream(sink->stream);
      return ended;
    }
  }
  // The buffered lines reach the file only now: a failure here is a failed
  // write like any other.
  if (CloseOutputStream(sink->stream) != 0 && record) {
    RecordFailure(sink->failure, DATA_FILE_NOT_WRITTEN, sink->name, sink->stream->errorNumber);
    return WRITE_FAILED;
  }
  return RESULT_OK;
}

int TurnToNextFile(LineSink* sink) {
  if (const int closed = CloseDataFile(sink, true); closed != RESULT_OK) return closed;
  NextExt(&sink->path.extension);
  return BeginDataFile(sink);
}

int FailLine(LineSink* sink) {
  RecordFailure(sink->failure, LINE_NOT_WRITTEN, sink->name, sink->stream->errorNumber);
  return WRITE_FAILED;
}

int EndLines(LineSink* sink, int status) {
  const bool succeeded = status == READ_EOF;
  if (sink->series) {
    // A failed open left no file to close.
    if (sink->stream->fd < 0) return status;
    const int closed = CloseDataFile(sink, succeeded);
    return closed != RESULT_OK ? closed : status;
  }
  if (succeeded && sink->database != nullptr) {
    const int ended =
        EndDatabaseFile(sink->database, sink->linesInFile, sink->stream, sink->failure);
    if (ended != RESULT_OK) return ended;
  }
  // The lines written so far stay written, also after a failure.
  if (FlushOutput(sink->stream) != 0 && succeeded) return FailLine(sink);
  return status;
}

bool WritesSeries(const LineSink* sink) { return sink->series; }

std::int64_t LinesWritten(const LineSink* sink) { return sink->linesWritten; }

const std::vector<std::string>& DataFileNames(const LineSink* sink) { return sink->fileNames; }

void ReportLeftoverFiles(const LineSink* sink) {
  if (!sink->series || sink->filesOpened >= kSeriesLength) return;
  DosPath later = sink->path;
  later.extension = sink->lastExtension;
  for (int index = sink->filesOpened; index < kSeriesLength; ++index) {
    NextExt(&later.extension);
    std::string name = ComposeDosPath(later);
    if (NameExists(name)) SayLine("%s is left from an earlier run", name.c_str());
  }
}

int BeginSummary(LineSink* sink, OutputStream** stream) {
  *stream = sink->stream;
  if (!sink->series) return RESULT_OK;
  sink->path.extension = kSummaryExtension;
  sink->name = ComposeDosPath(sink->path);
  return OpenSinkFile(sink, sink->rules, nullptr, SUMMARY_NOT_OPENED, SUMMARY_IS_INPUT);
}

int BeginJsonSummary(LineSink* sink, const std::string& path, OutputStream** stream) {
  *stream = sink->stream;
  if (path != "-") {
    sink->name = path;
    ReplaceRules rules = sink->rules;
    rules.keepDevices = true;
    return OpenSinkFile(sink, rules, &sink->jsonLock, SUMMARY_NOT_OPENED, SUMMARY_IS_INPUT);
  }
  sink->name = kStandardOutputName;
  if (IsInput(sink, STDOUT_FILENO)) {
    RecordFailure(sink->failure, JSON_OUTPUT_IS_INPUT, sink->name, 0);
    return OUTPUT_IS_INPUT;
  }
  AttachOutputStream(sink->stream, STDOUT_FILENO);
  return RESULT_OK;
}

int EndSummary(LineSink* sink, int result) {
  if (result != RESULT_OK) {
    RecordFailure(sink->failure, SUMMARY_NOT_WRITTEN, sink->name, sink->stream->errorNumber);
  }
  // A summary file is closed; standard output is only written out.
  const int written = sink->stream->fd == STDOUT_FILENO ? FlushOutput(sink->stream)
                                                        : CloseOutputStream(sink->stream);
  if (written != 0 && result == RESULT_OK) {
    RecordFailure(sink->failure, SUMMARY_NOT_WRITTEN, sink->name, sink->stream->errorNumber);
    return WRITE_FAILED;
  }
  return result == RESULT_OK ? RESULT_OK : WRITE_FAILED;
}
