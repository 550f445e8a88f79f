// The output file series: the extension steps through one hexadecimal
// digit, and an existing file is replaced only after the user says Y.
#include "driver/file_series.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/records.h"
#include "driver/key_input.h"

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
  if (FileExists(path)) {
    std::fprintf(stderr, "%s: Output file %s exists. Overwrite? ",
                 kProgramName, path.c_str());
    // The echo of the keys goes straight to the descriptor.
    std::fflush(stderr);
    char answer = ReadYesNo();
    std::fputs("\n", stderr);
    if (answer != 'Y') return OPEN_REFUSED;
  }
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  std::fprintf(stderr, "%s: Opening output file %s.\n", kProgramName,
               path.c_str());
  AttachOutputStream(stream, fd);
  return fd < 0 ? OPEN_FAILED : OPEN_OK;
}

int CloseOutputFile(OutputStream* stream) {
  int result = FlushOutput(stream);
  struct stat status;
  if (stream->fd >= 0 && fstat(stream->fd, &status) == 0 && S_ISREG(status.st_mode)) {
    off_t end = lseek(stream->fd, 0, SEEK_CUR);
    // A file left longer than its lines would end in the old lines.
    if (end < 0 || (end < status.st_size && ftruncate(stream->fd, end) != 0)) result = -1;
  }
  if (CloseOutputStream(stream) != 0) result = -1;
  return result;
}
