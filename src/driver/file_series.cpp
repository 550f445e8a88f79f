// The output file series: the extension steps through one hexadecimal
// digit, and an existing file is replaced only after the user says Y.
#include "driver/file_series.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/status.h"
#include "driver/key_input.h"

namespace {

// The descriptor of the existing file that is being written over, or -1.
// A signal handler is given nothing but the signal number, so this has to
// live outside any call.
volatile std::sig_atomic_t fileBeingReplaced = -1;

// Cuts the file being written over behind the lines that reached it, so
// that a run ended by a signal leaves no old lines after the new ones, then
// ends the program by the signal (the handler is reset on entry and does
// not block the signal). Only async-signal-safe calls.
void TrimAndRaise(int signalNumber) {
  int savedErrno = errno;
  int fd = fileBeingReplaced;
  if (fd >= 0) {
    off_t end = lseek(fd, 0, SEEK_CUR);
    if (end >= 0 && ftruncate(fd, end) != 0) {
      // A failed cut cannot be reported on the way out.
    }
  }
  raise(signalNumber);
  errno = savedErrno;
}

// Lets the ending signals trim a file being written over before they end
// the program. A signal the program was started to ignore stays ignored.
// No result: without the handlers only the trim is missed.
void InstallTrimmingHandlers() {
  for (int signalNumber : kEndingSignals) {
    struct sigaction current;
    if (sigaction(signalNumber, nullptr, &current) != 0 ||
        current.sa_handler == SIG_IGN || current.sa_handler == TrimAndRaise) {
      continue;
    }
    struct sigaction trimming = {};
    trimming.sa_handler = TrimAndRaise;
    trimming.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&trimming.sa_mask);
    sigaction(signalNumber, &trimming, nullptr);
  }
}

}  // namespace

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

// Returns true if path can be opened for reading; the descriptor is closed
// at once. O_NONBLOCK keeps a FIFO without a writer from hanging the open.
static bool FileExists(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int OpenOutputFile(const std::string& path, OutputStream* stream) {
  bool replacing = FileExists(path);
  if (replacing) {
    std::fprintf(stderr, "%s: Output file %s exists. Overwrite? ",
                 kProgramName, path.c_str());
    // The echo of the keys goes straight to the descriptor.
    std::fflush(stderr);
    char answer = ReadYesNo();
    std::fputs("\n", stderr);
    if (answer != 'Y') return ANSWERED_NO;
  }
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && replacing) {
    InstallTrimmingHandlers();
    fileBeingReplaced = fd;
  }
  std::fprintf(stderr, "%s: Opening output file %s.\n", kProgramName,
               path.c_str());
  AttachOutputStream(stream, fd);
  return fd < 0 ? OPEN_FAILED : RESULT_OK;
}

int CloseOutputFile(OutputStream* stream) {
  int result = FlushOutput(stream);
  struct stat status;
  if (stream->fd >= 0 && fstat(stream->fd, &status) == 0 && S_ISREG(status.st_mode)) {
    off_t end = lseek(stream->fd, 0, SEEK_CUR);
    // A file left longer than its lines would end in the old lines.
    if (end < 0 || (end < status.st_size && ftruncate(stream->fd, end) != 0)) result = -1;
  }
  fileBeingReplaced = -1;
  if (CloseOutputStream(stream) != 0) result = -1;
  return result;
}
