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

#include "driver/key_input.h"
#include "driver/messages.h"

static constexpr char kStandardOutputName[] = "standard output";
static constexpr char kFirstExtension[] = ".TY0";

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

// Returns true when the name exists in any form: any file type, any
// permission, a dangling symbolic link.
static bool NameExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Returns the descriptor to read the question's keys from: standard input,
// unless it is the input (srvtally - out), whose bytes are data; then the
// controlling terminal, or -1 when there is none.
static int OpenKeySource(const struct stat& input) {
  struct stat keys;
  if (fstat(STDIN_FILENO, &keys) != 0 || !SameFile(keys, input)) return STDIN_FILENO;
  return open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
}

int AttachLineSink(LineSink* sink, const RunOptions& options, int inputFd,
                   OutputStream* stream) {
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
  // Keys are looked for only where a question can come.
  const bool asks = !options.force && (sink->series || !options.summaryJsonPath.empty());
  sink->rules.keyFd = asks && known ? OpenKeySource(input) : STDIN_FILENO;
  if (sink->series) {
    sink->itemsPerFile = options.itemsPerFile;
    return RESULT_OK;
  }
  sink->name = kStandardOutputName;
  if (IsInput(sink, STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: standard output is the input file\n", kProgramName);
    return OUTPUT_IS_INPUT;
  }
  AttachOutputStream(stream, STDOUT_FILENO);
  WidenPipe(STDOUT_FILENO);  // a reader at the other end waits less
  return RESULT_OK;
}

// Returns true when the output path means a folder: it ends in '/', is "."
// or "..", or names a directory (links followed).
static bool IsFolderPath(const std::string& path) {
  struct stat status;
  return path.back() == '/' || path == "." || path == ".." ||
         (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

// Returns the name that a series in a folder takes from the input: its
// last path component without its extension (whole when it is all
// extension, as ".dat"), or "stdin" for standard input, which has no name
// of its own.
static std::string NameFromInput(const std::string& inputPath) {
  if (inputPath == "-" || inputPath == "/dev/stdin" || inputPath.rfind("/dev/fd/", 0) == 0 ||
      inputPath.rfind("/proc/self/fd/", 0) == 0) {
    return "stdin";
  }
  const std::string component = inputPath.substr(inputPath.find_last_of('/') + 1);
  DosPath parts;
  SplitDosPath(component, &parts);
  return parts.fileName.empty() ? component : parts.fileName;
}

// Splits the output path into the series' parts. No result.
static void SplitSeriesPath(LineSink* sink, const RunOptions& options) {
  if (IsFolderPath(options.outputPath)) {
    sink->path = DosPath{};
    sink->path.directory = options.outputPath;
    if (sink->path.directory.back() != '/') sink->path.directory += '/';
    sink->path.fileName = NameFromInput(options.inputPath);
  } else if (SplitDosPath(options.outputPath, &sink->path)) {
    std::fprintf(stderr, "%s: extension specified in output file path--ignoring\n",
                 kProgramName);
  }
  sink->path.extension = kFirstExtension;
}

// Opens the file named sink->name, after the guard against the input.
// Returns RESULT_OK, OPEN_FAILED, OUTPUT_IS_INPUT or ANSWERED_NO;
// failureLine is said after the first two.
static int OpenSinkFile(LineSink* sink, const char* failureLine) {
  int result;
  if (NamesInput(sink, sink->name)) {
    std::fprintf(stderr, "%s: output file %s is the input file\n", kProgramName,
                 sink->name.c_str());
    result = OUTPUT_IS_INPUT;
  } else {
    result = OpenOutputFile(sink->name, sink->rules, sink->stream);
  }
  if (result == OPEN_FAILED || result == OUTPUT_IS_INPUT) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, failureLine);
    if (result == OPEN_FAILED) ReportReason(sink->name, sink->stream->errorNumber);
  }
  return result;
}

// Writes the header row of the sink's format. No result.
static void WriteSinkHeader(const LineSink* sink) {
  if (sink->database != nullptr) {
    WriteDatabaseHeader(*sink->database, sink->stream);
  } else {
    WriteHeaderLine(sink->stream, sink->format);
  }
}

// Opens the data file of the current extension and begins it with the
// format's header row. Returns as OpenSinkFile.
static int BeginDataFile(LineSink* sink) {
  sink->name = ComposeDosPath(sink->path);
  // The series came round after .TYF onto a name this run has written.
  if (sink->filesOpened >= kSeriesLength && NameExists(sink->name) &&
      !NamesInput(sink, sink->name)) {
    std::fprintf(stderr,
                 "%s: the output series has wrapped: %s holds earlier lines of this run\n",
                 kProgramName, sink->name.c_str());
  }
  int result = OpenSinkFile(sink, "unable to open output file");
  if (result != RESULT_OK) return result;
  ++sink->filesOpened;
  if (sink->filesOpened <= kSeriesLength) sink->fileNames.push_back(sink->name);
  sink->linesInFile = 0;
  WriteSinkHeader(sink);
  return RESULT_OK;
}

int StartLines(LineSink* sink, const RunOptions& options, std::uint64_t expectedLines) {
  if (!sink->series) {
    WriteSinkHeader(sink);
    return RESULT_OK;
  }
  SplitSeriesPath(sink, options);
  const auto perFile = static_cast<std::uint64_t>(options.itemsPerFile);
  if (expectedLines > kSeriesLength * perFile) {
    std::fprintf(stderr,
                 "%s: %llu data lines need more than 16 files of %ld lines; the series will "
                 "wrap (-N%llu keeps them all)\n",
                 kProgramName, static_cast<unsigned long long>(expectedLines),
                 static_cast<long>(options.itemsPerFile),
                 static_cast<unsigned long long>((expectedLines + kSeriesLength - 1) /
                                                 kSeriesLength));
  }
  return BeginDataFile(sink);
}

// Closes the open data file. Returns 0, or -1 after "error writing output
// file" and its reason when the lines did not all reach it, or READ_ERROR
// when an openmetrics document could not read its records, said; report is
// false after a failure already said, which keeps the close quiet.
static int CloseDataFile(LineSink* sink, bool report) {
  sink->lastExtension = sink->path.extension;
  if (sink->database != nullptr && report) {
    const int ended = EndDatabaseFile(sink->database, sink->linesInFile, sink->stream);
    if (ended != RESULT_OK) {
      CloseOutputStream(sink->stream);
      return ended;
    }
  }
  // The buffered lines reach the file only now: a failure here is a failed
  // write like any other.
  if (CloseOutputStream(sink->stream) != 0 && report) {
    std::fprintf(stderr, "%s: error writing output file\n", kProgramName);
    ReportReason(sink->name, sink->stream->errorNumber);
    return -1;
  }
  return 0;
}

int TurnToNextFile(LineSink* sink) {
  if (const int closed = CloseDataFile(sink, true); closed != 0) return closed;
  NextExt(&sink->path.extension);
  return BeginDataFile(sink);
}

int ReportLineFailure(const LineSink* sink) {
  ReportReason(sink->name, sink->stream->errorNumber);
  std::fprintf(stderr, "%s: error writing output file\n", kProgramName);
  return WRITE_FAILED;
}

int EndLines(LineSink* sink, int status) {
  const bool succeeded = status == READ_EOF;
  if (sink->series) {
    // A failed open left no file to close.
    if (sink->stream->fd < 0) return status;
    const int closed = CloseDataFile(sink, succeeded);
    return closed != 0 ? closed : status;
  }
  if (succeeded && sink->database != nullptr) {
    const int ended = EndDatabaseFile(sink->database, sink->linesInFile, sink->stream);
    if (ended != RESULT_OK) return ended;
  }
  // The lines written so far stay written, also after a failure.
  if (FlushOutput(sink->stream) != 0 && succeeded) {
    std::fprintf(stderr, "%s: unable to write to output file\n", kProgramName);
    return ReportLineFailure(sink);
  }
  return status;
}

void ReportLeftoverFiles(const LineSink* sink) {
  if (!sink->series || sink->filesOpened >= kSeriesLength) return;
  DosPath later = sink->path;
  later.extension = sink->lastExtension;
  for (int index = sink->filesOpened; index < kSeriesLength; ++index) {
    NextExt(&later.extension);
    std::string name = ComposeDosPath(later);
    if (NameExists(name)) {
      std::fprintf(stderr, "%s: %s is left from an earlier run\n", kProgramName,
                   name.c_str());
    }
  }
}

int BeginSummary(LineSink* sink) {
  if (!sink->series) return RESULT_OK;
  sink->path.extension = ".SUM";
  sink->name = ComposeDosPath(sink->path);
  return OpenSinkFile(sink, "unable to open summary file");
}

int BeginJsonSummary(LineSink* sink, const std::string& path) {
  if (path != "-") {
    sink->name = path;
    return OpenSinkFile(sink, "unable to open summary file");
  }
  sink->name = kStandardOutputName;
  if (IsInput(sink, STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: standard output is the input file\n", kProgramName);
    std::fprintf(stderr, "%s: unable to open summary file\n", kProgramName);
    return OUTPUT_IS_INPUT;
  }
  AttachOutputStream(sink->stream, STDOUT_FILENO);
  return RESULT_OK;
}

int EndSummary(LineSink* sink, int result) {
  if (result != RESULT_OK) ReportReason(sink->name, sink->stream->errorNumber);
  // A summary file is closed; standard output is only written out.
  const int written = sink->stream->fd == STDOUT_FILENO ? FlushOutput(sink->stream)
                                                        : CloseOutputStream(sink->stream);
  if (written != 0 && result == RESULT_OK) {
    std::fprintf(stderr, "%s Unable to write to output file\n", kProgramName);
    ReportReason(sink->name, sink->stream->errorNumber);
    return WRITE_FAILED;
  }
  return result == RESULT_OK ? RESULT_OK : WRITE_FAILED;
}

void NextExt(std::string* ext) {
  if (ext->size() < 4) return;
  char& digit = (*ext)[3];
  if (digit >= '0' && digit <= '8') {
    digit = static_cast<char>(digit + 1);
  } else if (digit == '9') {
    digit = 'A';
  } else if (digit >= 'A' && digit <= 'E') {
    digit = static_cast<char>(digit + 1);
  } else if (digit == 'F') {
    digit = '0';
  }
}

int OpenOutputFile(const std::string& path, const ReplaceRules& rules, OutputStream* stream) {
  if (!rules.force && NameExists(path)) {
    std::fprintf(stderr, "%s: Output file %s exists. Overwrite? ", kProgramName,
                 path.c_str());
    // The echo of the keys goes straight to the descriptor.
    std::fflush(stderr);
    char answer = ReadYesNo(rules.keyFd);
    std::fputs("\n", stderr);
    if (answer != 'Y') return ANSWERED_NO;
  }
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  int openError = errno;
  if (!rules.quiet) {
    std::fprintf(stderr, "%s: Opening output file %s.\n", kProgramName, path.c_str());
  }
  AttachOutputStream(stream, fd);
  if (fd >= 0) return RESULT_OK;
  stream->errorNumber = openError;
  return OPEN_FAILED;
}
