// The output side of a run. Standard output takes every line as it comes;
// the series opens one file a pass, emptied like "w" does, and asks before
// any existing name is replaced. A file that is the input is never opened
// for writing: the run would read its own lines back.
#include "driver/output_target.h"

#include <cerrno>
#include <cstdio>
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

// Returns true when the regular file fd is open on is the target's input.
static bool IsInput(const OutputTarget* target, int fd) {
  struct stat status;
  return target->inputIsFile && fstat(fd, &status) == 0 && SameFile(status, target->input);
}

// Returns true when path, links followed, names the target's input.
static bool NamesInput(const OutputTarget* target, const std::string& path) {
  struct stat status;
  return target->inputIsFile && stat(path.c_str(), &status) == 0 &&
         SameFile(status, target->input);
}

// Returns true when the name exists in any form: any file type, any
// permission, a dangling symbolic link.
static bool NameExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Returns the descriptor to read the question's keys from: standard input,
// unless it is the input (srvtally -- /dev/stdin), whose bytes are data;
// then the controlling terminal, or -1 when there is none.
static int OpenKeySource(const struct stat& input) {
  struct stat keys;
  if (fstat(STDIN_FILENO, &keys) != 0 || !SameFile(keys, input)) return STDIN_FILENO;
  return open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
}

int AttachOutputTarget(OutputTarget* target, const std::string& outputPath, int inputFd) {
  struct stat input;
  const bool known = fstat(inputFd, &input) == 0;
  if (known && S_ISREG(input.st_mode)) {
    target->inputIsFile = true;
    target->input = input;
  }
  target->series = !outputPath.empty();
  target->filesOpened = 0;
  if (target->series) {
    target->keyFd = known ? OpenKeySource(input) : STDIN_FILENO;
    return RESULT_OK;
  }
  target->name = kStandardOutputName;
  if (IsInput(target, STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: standard output is the input file\n", kProgramName);
    return OUTPUT_IS_INPUT;
  }
  AttachOutputStream(&target->stream, STDOUT_FILENO);
  WidenPipe(STDOUT_FILENO);  // a reader at the other end waits less
  return RESULT_OK;
}

void SplitOutputPath(OutputTarget* target, const std::string& outputPath) {
  if (!target->series) return;
  if (SplitDosPath(outputPath, &target->path)) {
    std::fprintf(stderr, "%s: extension specified in output file path--ignoring\n",
                 kProgramName);
  }
  target->path.extension = kFirstExtension;
}

// Opens the file named target->name, after the guard against the input.
// Returns RESULT_OK, OPEN_FAILED, OUTPUT_IS_INPUT or ANSWERED_NO;
// failureLine is said after the first two.
static int OpenSeriesFile(OutputTarget* target, const char* failureLine) {
  int result;
  if (NamesInput(target, target->name)) {
    std::fprintf(stderr, "%s: output file %s is the input file\n", kProgramName,
                 target->name.c_str());
    result = OUTPUT_IS_INPUT;
  } else {
    result = OpenOutputFile(target->name, target->keyFd, &target->stream);
  }
  if (result == OPEN_FAILED || result == OUTPUT_IS_INPUT) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, failureLine);
    if (result == OPEN_FAILED) ReportReason(target->name, target->stream.errorNumber);
  }
  return result;
}

int BeginDataFile(OutputTarget* target) {
  if (!target->series) return RESULT_OK;
  target->name = ComposeDosPath(target->path);
  // The series came round after .TYF onto a name this run has written.
  if (target->filesOpened >= kSeriesLength && NameExists(target->name) &&
      !NamesInput(target, target->name)) {
    std::fprintf(stderr,
                 "%s: the output series has wrapped: %s holds earlier lines of this run\n",
                 kProgramName, target->name.c_str());
  }
  int result = OpenSeriesFile(target, "unable to open output file");
  if (result == RESULT_OK) ++target->filesOpened;
  return result;
}

int EndDataFile(OutputTarget* target, int status) {
  const bool passSucceeded = status == FILE_FULL || status == READ_EOF;
  if (target->series) {
    // The buffered lines reach the file only now: a failure here is a
    // failed write like any other.
    if (CloseOutputStream(&target->stream) != 0 && passSucceeded) {
      std::fprintf(stderr, "%s: error writing output file\n", kProgramName);
      ReportReason(target->name, target->stream.errorNumber);
      return WRITE_FAILED;
    }
    if (status == FILE_FULL) NextExt(&target->path.extension);
    return status;
  }
  if (status == FILE_FULL) return status;  // the next pass goes on writing
  // The lines written so far stay written, also after a failure.
  if (FlushOutput(&target->stream) != 0 && passSucceeded) {
    std::fprintf(stderr, "%s: unable to write to output file\n", kProgramName);
    ReportReason(target->name, target->stream.errorNumber);
    std::fprintf(stderr, "%s: error writing output file\n", kProgramName);
    return WRITE_FAILED;
  }
  return status;
}

void ReportLeftoverFiles(const OutputTarget* target) {
  if (!target->series || target->filesOpened >= kSeriesLength) return;
  DosPath later = target->path;
  for (int index = target->filesOpened; index < kSeriesLength; ++index) {
    NextExt(&later.extension);
    std::string name = ComposeDosPath(later);
    if (NameExists(name)) {
      std::fprintf(stderr, "%s: %s is left from an earlier run\n", kProgramName,
                   name.c_str());
    }
  }
}

int BeginSummary(OutputTarget* target) {
  if (!target->series) return RESULT_OK;
  target->path.extension = ".SUM";
  target->name = ComposeDosPath(target->path);
  return OpenSeriesFile(target, "unable to open summary file");
}

int EndSummary(OutputTarget* target, int result) {
  if (result != RESULT_OK) ReportReason(target->name, target->stream.errorNumber);
  if (!target->series) return result;
  if (CloseOutputStream(&target->stream) != 0 && result == RESULT_OK) {
    std::fprintf(stderr, "%s Unable to write to output file\n", kProgramName);
    ReportReason(target->name, target->stream.errorNumber);
    return WRITE_FAILED;
  }
  return result;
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

int OpenOutputFile(const std::string& path, int keyFd, OutputStream* stream) {
  if (NameExists(path)) {
    std::fprintf(stderr, "%s: Output file %s exists. Overwrite? ", kProgramName,
                 path.c_str());
    // The echo of the keys goes straight to the descriptor.
    std::fflush(stderr);
    char answer = ReadYesNo(keyFd);
    std::fputs("\n", stderr);
    if (answer != 'Y') return ANSWERED_NO;
  }
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  int openError = errno;
  std::fprintf(stderr, "%s: Opening output file %s.\n", kProgramName, path.c_str());
  AttachOutputStream(stream, fd);
  if (fd >= 0) return RESULT_OK;
  stream->errorNumber = openError;
  return OPEN_FAILED;
}
