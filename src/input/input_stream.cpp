// Buffered binary reads with end-of-file and error indicators.
#include "input/input_stream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int OpenInputStream(InputStream* stream, const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  AttachInputStream(stream, fd);
  return 0;
}

void AttachInputStream(InputStream* stream, int fd) {
  stream->fd = fd;
  stream->eof = false;
  stream->error = false;
  stream->errorNumber = 0;
  stream->begin = kInputPage;
  stream->end = kInputPage;
  stream->cutOffBytes = 0;
}

// Refills the buffer behind the unread bytes, fewer than kInputPage of
// them. Returns false at the end of the file or on a read error, with the
// indicator set.
static bool FillBuffer(InputStream* stream) {
  // Keep what a short read left of a read into the page-aligned part, and
  // read on after it; else start again at the boundary.
  if (stream->end == kInputPage + kInputBufferSize || stream->begin == stream->end) {
    std::size_t left = stream->end - stream->begin;
    std::memmove(stream->buffer + kInputPage - left, stream->buffer + stream->begin, left);
    stream->begin = kInputPage - left;
    stream->end = kInputPage;
  }
  for (;;) {
    ssize_t got = read(stream->fd, stream->buffer + stream->end,
                       kInputPage + kInputBufferSize - stream->end);
    if (got > 0) {
      stream->end += static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      stream->eof = true;
      return false;
    }
    if (errno != EINTR) {
      stream->error = true;
      stream->errorNumber = errno;
      return false;
    }
  }
}

bool ReadItem(InputStream* stream, unsigned char* item, std::size_t size) {
  while (stream->end - stream->begin < size) {
    if (stream->eof || stream->error || !FillBuffer(stream)) {
      // Deliver what there is, as a block read of a cut-off item does.
      std::size_t left = stream->end - stream->begin;
      std::memcpy(item, stream->buffer + stream->begin, left);
      stream->begin = stream->end;
      stream->cutOffBytes = left;
      return false;
    }
  }
  std::memcpy(item, stream->buffer + stream->begin, size);
  stream->begin += size;
  return true;
}

int CloseInputStream(InputStream* stream) {
  int result = 0;
  if (stream->fd >= 0 && close(stream->fd) != 0) result = -1;
  stream->fd = -1;
  return result;
}
