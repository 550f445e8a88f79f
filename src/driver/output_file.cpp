// Opening one output file: asked about, locked, emptied, as the run's
// rules say.
#include "driver/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/key_input.h"
#include "driver/messages.h"

bool NameExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Returns true when path, links followed, is a device or a FIFO.
static bool IsDeviceOrFifo(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 &&
         (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) || S_ISFIFO(status.st_mode));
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

// Locks the regular file open on fd for this run and empties it, putting a
// descriptor that holds the lock in *heldLock; anything else is left as it
// is. A file system without locks is written unlocked. Returns RESULT_OK,
// FILE_LOCKED when another run holds the lock, or OPEN_FAILED with errno
// set when the file cannot be emptied.
static int LockAndEmpty(int fd, int* heldLock) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return RESULT_OK;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return FILE_LOCKED;
  if (ftruncate(fd, 0) != 0) return OPEN_FAILED;
  // The lock lasts while a descriptor of this open file lives: the data
  // file's own is closed at the end of its pass.
  *heldLock = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return RESULT_OK;
}

int OpenOutputFile(const std::string& path, const ReplaceRules& rules, OutputStream* stream,
                   int* heldLock) {
  const bool asIs = rules.keepDevices && IsDeviceOrFifo(path);
  if (!rules.force && !asIs && NameExists(path)) {
    SayText("%s: Output file %s exists. Overwrite? ", kProgramName, path.c_str());
    const char answer = ReadAnswer(rules.keyFd);
    SayText("\n");
    if (answer == 0) return NO_KEY;
    if (answer != 'Y') return ANSWERED_NO;
  }
  // A file to lock is emptied only once it is locked.
  const bool emptyAtOpen = heldLock == nullptr && !asIs;
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (emptyAtOpen ? O_TRUNC : 0), 0666);
  } while (fd < 0 && errno == EINTR);
  int openError = errno;
  if (fd >= 0 && heldLock != nullptr && !asIs) {
    const int locked = LockAndEmpty(fd, heldLock);
    if (locked != RESULT_OK) {
      openError = errno;
      close(fd);
      if (locked == FILE_LOCKED) return FILE_LOCKED;
      fd = -1;
    }
  }
  if (!rules.quiet) SayLine("Opening output file %s.", path.c_str());
  AttachOutputStream(stream, fd);
  if (fd >= 0) return RESULT_OK;
  stream->errorNumber = openError;
  return OPEN_FAILED;
}
