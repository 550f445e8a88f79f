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
#include <unistd.h>

void AttachOutputStream(OutputStream* stream, int fd) {
  stream->fd = fd;
  stream->failed = false;
  stream->errorNumber = 0;
  stream->used = 0;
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

int FlushOutput(OutputStream* stream) {
  if (stream->used > 0 && !stream->failed &&
      WriteAll(stream->fd, stream->buffer, stream->used) != 0) {
    stream->failed = true;
    stream->errorNumber = errno;
  }
  // Bytes that could not be written are dropped, as they cannot be retried.
  stream->used = 0;
  return stream->failed ? -1 : 0;
}

int WriteOutput(OutputStream* stream, const char* text, std::size_t size) {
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
    if (stream->used > lastStart && FlushOutput(stream) != 0) return -1;
    // The lines after line that still begin in the buffer: those that
    // begin at or before start + lastStart - used in text.
    const std::uint32_t* const past =
        std::upper_bound(ends + line, ends + stop, start + lastStart - stream->used);
    const std::size_t last = std::min(static_cast<std::size_t>(past - ends), stop - 1);
    const std::size_t end = ends[last];
    if (stream->used == 0 && last + 1 < stop) {
      // The next line is written after these alone: the buffer would hold
      // them and nothing else.
      if (WriteAll(stream->fd, text + start, end - start) != 0) {
        stream->failed = true;
        stream->errorNumber = errno;
        return -1;
      }
    } else {
      std::memcpy(stream->buffer + stream->used, text + start, end - start);
      stream->used += end - start;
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
