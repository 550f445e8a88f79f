// A buffered binary input stream over a file descriptor. Bytes arrive as
// they are stored; the stream keeps an end-of-file and an error indicator,
// so that a short read can be told from a failed one.
#ifndef SRVTALLY_INPUT_INPUT_STREAM_H_
#define SRVTALLY_INPUT_INPUT_STREAM_H_

#include <cstddef>

// Every read goes to a page boundary, buffer + kInputPage, for up to
// kInputBufferSize bytes: a read into a buffer that starts a few bytes into
// a page costs the kernel several times as much. The bytes of an item cut
// by the end of a read are moved to just before that boundary.
inline constexpr std::size_t kInputPage = 4096;
inline constexpr std::size_t kInputBufferSize = 128 * 1024;

struct InputStream {
  int fd = -1;
  bool eof = false;    // a read found the end of the file
  bool error = false;  // a read failed before the end of the file
  int errorNumber = 0;  // errno of that failure
  std::size_t begin = kInputPage;  // the unread bytes are buffer[begin, end)
  std::size_t end = kInputPage;
  std::size_t cutOffBytes = 0;  // what the last incomplete ReadItem delivered
  alignas(kInputPage) unsigned char buffer[kInputPage + kInputBufferSize];
};

// Opens path for reading. Returns 0, or -1 with errno set if it cannot be
// opened.
int OpenInputStream(InputStream* stream, const char* path);

// Points the stream at an open descriptor with an empty buffer.
void AttachInputStream(InputStream* stream, int fd);

// Reads one item of size bytes (size <= kInputPage) into item. Returns
// true when the whole item arrived; otherwise eof or error is set, and item
// holds the cutOffBytes that did arrive.
bool ReadItem(InputStream* stream, unsigned char* item, std::size_t size);

// Returns a pointer to the next size bytes in the buffer and moves past
// them, or nullptr (moving nowhere) when fewer are buffered.
inline const unsigned char* TakeBuffered(InputStream* stream, std::size_t size) {
  if (stream->end - stream->begin < size) return nullptr;
  const unsigned char* item = stream->buffer + stream->begin;
  stream->begin += size;
  return item;
}

// Closes the descriptor. Returns 0, or -1 if the close failed.
int CloseInputStream(InputStream* stream);

#endif  // SRVTALLY_INPUT_INPUT_STREAM_H_
