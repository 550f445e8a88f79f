// Buffered output over a file descriptor with a sticky error state.
#include "common/output_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

void AttachOutputStream(OutputStream* stream, int fd) {
  stream->fd = fd;
  stream->failed = false;
  stream->errorNumber = 0;
  stream->used = 0;
  stream->held = 0;
  stream->heldBytes = 0;
}

void WidenPipe(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  // Only ever widen: a pipe already as large stays as it is.
  if (fcntl(fd, F_GETPIPE_SZ) >= kPipeBufferSize) return;
  (void)fcntl(fd, F_SETPIPE_SZ, kPipeBufferSize);
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (written == 0) {
      errno = EIO;
      return -1;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Writes the pieces out whole, resuming after short writes and
// interruptions. Returns 0, or -1 on a write error, with errno set (EIO
// when the write gave up without one).
static int WriteAllPieces(int fd, iovec* pieces, int count) {
  while (count > 0) {
    const ssize_t written = writev(fd, pieces, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (written == 0) {
      errno = EIO;
      return -1;
    }
    auto left = static_cast<std::size_t>(written);
    for (; count > 0 && left >= pieces->iov_len; ++pieces, --count) left -= pieces->iov_len;
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
  return 0;
}

// Writes out the buffer, the held texts and then size bytes of text, all
// in one write, as one buffer that held them all would be. Returns 0, or
// -1 if this or an earlier write failed.
static int WriteOutWith(OutputStream* stream, const char* text, std::size_t size) {
  if (!stream->failed) {
    iovec pieces[kHeldTexts + 2];
    int count = 0;
    if (stream->used > 0) pieces[count++] = {stream->buffer, stream->used};
    for (int i = 0; i < stream->held; ++i) {
      pieces[count++] = {const_cast<char*>(stream->heldText[i]), stream->heldSize[i]};
    }
    if (size > 0) pieces[count++] = {const_cast<char*>(text), size};
    const int result = count == 1 ? WriteAll(stream->fd, static_cast<char*>(pieces[0].iov_base),
                                             pieces[0].iov_len)
                                  : WriteAllPieces(stream->fd, pieces, count);
    if (result != 0) {
      stream->failed = true;
      stream->errorNumber = errno;
    }
  }
  // Bytes that could not be written are dropped, as they cannot be retried.
  stream->used = 0;
  stream->held = 0;
  stream->heldBytes = 0;
  return stream->failed ? -1 : 0;
}

int FlushOutput(OutputStream* stream) { return WriteOutWith(stream, nullptr, 0); }

// Copies the oldest held text into the buffer, after its bytes. No result.
static void CopyOldestHeldText(OutputStream* stream) {
  std::memcpy(stream->buffer + stream->used, stream->heldText[0], stream->heldSize[0]);
  stream->used += stream->heldSize[0];
  stream->heldBytes -= stream->heldSize[0];
  --stream->held;
  for (int i = 0; i < stream->held; ++i) {
    stream->heldText[i] = stream->heldText[i + 1];
    stream->heldSize[i] = stream->heldSize[i + 1];
  }
}

void CopyHeldText(OutputStream* stream) {
  while (stream->held > 0) CopyOldestHeldText(stream);
}

bool HoldsOutputText(const OutputStream* stream, const char* begin, const char* end) {
  for (int i = 0; i < stream->held; ++i) {
    if (stream->heldText[i] >= begin && stream->heldText[i] < end) return true;
  }
  return false;
}

int WriteOutput(OutputStream* stream, const char* text, std::size_t size) {
  CopyHeldText(stream);
  while (size > 0) {
    if (stream->used == kOutputBufferSize) FlushOutput(stream);
    std::size_t room = kOutputBufferSize - stream->used;
    std::size_t part = size < room ? size : room;
    std::memcpy(stream->buffer + stream->used, text, part);
    stream->used += part;
    text += part;
    size -= part;
  }
  return stream->failed ? -1 : 0;
}

int WriteLines(OutputStream* stream, const char* text, const std::uint32_t* ends,
               std::size_t first, std::size_t count, std::size_t room) {
  if (count > 0 && stream->failed) return -1;
  // A line may begin where at least room bytes are left; before one that
  // cannot, the buffer is written out.
  const std::size_t lastStart = kOutputBufferSize - room;
  const std::size_t stop = first + count;
  std::size_t line = first;
  std::size_t start = first == 0 ? 0 : ends[first - 1];  // where line begins in text
  while (line < stop) {
    // Bytes wait in the buffer and in the held texts alike.
    std::size_t waiting = stream->used + stream->heldBytes;
    if (waiting > lastStart) {
      if (FlushOutput(stream) != 0) return -1;
      waiting = 0;
    }
    // The lines after line that still begin within the room: those that
    // begin at or before start + lastStart - waiting in text.
    const std::uint32_t* const past =
        std::upper_bound(ends + line, ends + stop, start + lastStart - waiting);
    const std::size_t last = std::min(static_cast<std::size_t>(past - ends), stop - 1);
    const std::size_t end = ends[last];
    if (last + 1 < stop) {
      // The next line begins past the room: what waits goes out with these.
      if (WriteOutWith(stream, text + start, end - start) != 0) return -1;
    } else {
      if (stream->held == kHeldTexts) CopyOldestHeldText(stream);
      stream->heldText[stream->held] = text + start;
      stream->heldSize[stream->held] = end - start;
      ++stream->held;
      stream->heldBytes += end - start;
    }
    line = last + 1;
    start = end;
  }
  return stream->failed ? -1 : 0;
}

int PrintOutput(OutputStream* stream, const char* format, ...) {
  char shortText[1024];
  va_list args;
  va_list again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(shortText, sizeof shortText, format, args);
  va_end(args);
  const char* text = shortText;
  // Never seen in the program's own lines, but printed whole all the same.
  std::string longText;
  if (length >= 0 && static_cast<std::size_t>(length) >= sizeof shortText) {
    longText.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(longText.data(), longText.size(), format, again);
    text = longText.data();
  }
  va_end(again);
  if (length < 0) return -1;
  const std::size_t size = static_cast<std::size_t>(length);
  const char* start = text;
  const char* end = text + size;
  while (start < end) {
    const char* newline =
        static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
    const char* stop = newline ? newline : end;
    WriteOutput(stream, start, static_cast<std::size_t>(stop - start));
    if (!newline) break;
    WriteOutput(stream, "\r\n", 2);
    start = newline + 1;
  }
  return stream->failed ? -1 : length;
}

int CloseOutputStream(OutputStream* stream) {
  int result = FlushOutput(stream);
  if (stream->fd >= 0 && close(stream->fd) != 0 && result == 0) {
    stream->failed = true;
    stream->errorNumber = errno;
    result = -1;
  }
  stream->fd = -1;
  return result;
}
