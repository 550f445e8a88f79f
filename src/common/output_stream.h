// A buffered output stream over a file descriptor, standing in for the
// DOS text streams: writers put "\r\n" at their line ends themselves (or let
// PrintOutput translate "\n"), and a failed write is remembered, like a
// stdio error flag, so that every later write reports it too.
#ifndef SRVTALLY_COMMON_OUTPUT_STREAM_H_
#define SRVTALLY_COMMON_OUTPUT_STREAM_H_

#include <cstddef>
#include <cstdint>

// Large enough that a conversion makes few writes, and that a reader at
// the other end of a pipe gets long runs of text at each wake-up; 1 MiB
// measured no faster, and its pages, touched only once that much output
// has been written, grew the peak memory of a long -M60 run by 1 MiB.
inline constexpr std::size_t kOutputBufferSize = 512 * 1024;

// The pipe buffer asked for when standard output is a pipe.
inline constexpr int kPipeBufferSize = 1024 * 1024;

// Texts of the caller's that WriteLines may leave to follow the buffer's
// bytes, at most: written out with them, in order, without a copy.
inline constexpr int kHeldTexts = 2;

struct OutputStream {
  int fd = -1;
  bool failed = false;  // a write to fd failed; the stream stays failed
  int errorNumber = 0;  // errno of the first failure, 0 when it had none
  std::size_t used = 0;
  int held = 0;         // texts that follow the buffer's bytes, the oldest first
  const char* heldText[kHeldTexts] = {};
  std::size_t heldSize[kHeldTexts] = {};
  std::size_t heldBytes = 0;
  char buffer[kOutputBufferSize];
};

// Points the stream at fd with an empty buffer and a clear error state.
void AttachOutputStream(OutputStream* stream, int fd);

// Returns room for at least size bytes (size <= kOutputBufferSize) at the end of
// the buffer, writing the buffer out first when it is too full; the stream
// holds no text of WriteLines'. Never fails to return room; a failed write
// shows in OutputFailed.
inline char* ReserveOutput(OutputStream* stream, std::size_t size);

// Adds the size bytes just placed in the reserved room to the buffer.
inline void CommitOutput(OutputStream* stream, std::size_t size) {
  stream->used += size;
}

// Returns true once any write to the stream's file has failed.
inline bool OutputFailed(const OutputStream* stream) { return stream->failed; }

// Writes the buffer out. Returns 0, or -1 if this or an earlier write failed.
int FlushOutput(OutputStream* stream);

// Appends size bytes as they are. Returns 0, or -1 if the stream has failed.
int WriteOutput(OutputStream* stream, const char* text, std::size_t size);

// Appends lines first to first + count - 1 of those that lie one after
// another at text, each at most room bytes, line k ending at offset ends[k]
// (and so beginning at ends[k - 1], the first at 0), exactly as writers
// that each reserve room bytes before their line: the stream writes out at
// the same places, so the file sees the same bytes in the same writes, and
// a failure shows at the same line. The lines are not copied: those that
// the next write out takes may stay in text, held by the stream (see
// HoldsOutputText), and text must stay in place until then. Returns 0, or
// -1 if the stream has failed.
int WriteLines(OutputStream* stream, const char* text, const std::uint32_t* ends,
               std::size_t first, std::size_t count, std::size_t room);

// Returns true while the stream holds text of WriteLines' from begin to end.
bool HoldsOutputText(const OutputStream* stream, const char* begin, const char* end);

// Copies every text the stream holds into its buffer, so that the caller
// may let it go. No result.
void CopyHeldText(OutputStream* stream);

// printf-style write in text mode: every "\n" reaches the file as "\r\n",
// and a text of any length is written whole. Returns the number of
// characters formatted (line ends counted once, as a text stream counts
// them), or -1 if the stream has failed.
int PrintOutput(OutputStream* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Writes out the buffer and closes the file, keeping the first failure
// (and its errno). Returns 0, or -1 if any write or the close failed. The
// stream is detached.
int CloseOutputStream(OutputStream* stream);

// Asks for a pipe buffer of kPipeBufferSize when fd is a pipe, so that the
// writer and the reader of the pipe wait on each other less often. Does
// nothing for anything else, and carries on silently when the system
// refuses: the buffer size changes no byte of the output.
void WidenPipe(int fd);

// Writes size bytes to fd, resuming after short writes and interruptions.
// Returns 0, or -1 on a write error, with errno set (EIO when the write
// gave up without one).
int WriteAll(int fd, const char* data, std::size_t size);

inline char* ReserveOutput(OutputStream* stream, std::size_t size) {
  if (kOutputBufferSize - stream->used < size) FlushOutput(stream);
  return stream->buffer + stream->used;
}

#endif  // SRVTALLY_COMMON_OUTPUT_STREAM_H_
