// The header and record reads of the server data file.
#include "input/reader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

// The status after an incomplete read: the end-of-file indicator decides.
static int IncompleteStatus(const InputStream* stream) {
  return stream->eof ? READ_EOF : READ_ERROR;
}

int GetTimes(InputStream* stream, TestTimes* times) {
  unsigned char item[4];
  if (!ReadItem(stream, item, sizeof item)) return IncompleteStatus(stream);
  times->startTime = static_cast<std::int32_t>(DecodeFixed32(item));
  if (!ReadItem(stream, item, sizeof item)) return IncompleteStatus(stream);
  times->endTime = static_cast<std::int32_t>(DecodeFixed32(item));
  return READ_OK;
}

int GetRecordSlow(InputStream* stream, StatRecord* record) {
  unsigned char item[kRecordSize];
  if (!ReadItem(stream, item, sizeof item)) return IncompleteStatus(stream);
  DecodeRecord(item, record);
  return READ_OK;
}

int PartialRecordBytes(const InputStream* stream) {
  if (!stream->eof || stream->error) return 0;
  // After the header only records are read, so the last incomplete read
  // was a record's.
  return static_cast<int>(stream->cutOffBytes);
}

int GetRecordBlock(InputStream* stream, unsigned char* area, std::size_t capacity,
                   std::size_t unit, const unsigned char** records, std::size_t* count) {
  const std::size_t wanted = capacity * kRecordSize;
  const std::size_t unitBytes = unit * kRecordSize;
  const std::size_t buffered = stream->end - stream->begin;
  std::size_t have = buffered < wanted ? buffered : wanted;
  // A read whose place in memory is as far into a page as its place in the
  // file costs the kernel half as much.
  std::size_t lead = 0;
  if (have < wanted) {
    const off_t position = lseek(stream->fd, 0, SEEK_CUR);
    if (position >= 0) {
      const auto place = reinterpret_cast<std::uintptr_t>(area);
      lead = (static_cast<std::size_t>(position) - have - place) % kInputPage;
    }
  }
  unsigned char* const start = area + lead;
  std::memcpy(start, stream->buffer + stream->begin, have);
  stream->begin += have;
  int status = READ_OK;
  // Bytes that came with an earlier read count as a short read: a pipe
  // that gave them may have nothing more for a while.
  bool cameShort = have > 0;
  while (have < wanted) {
    if (cameShort && have >= unitBytes && have % unitBytes <= kInputBufferSize) break;
    if (stream->eof || stream->error) {
      status = IncompleteStatus(stream);
      break;
    }
    const std::size_t asked = wanted - have;
    const ssize_t got = read(stream->fd, start + have, asked);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
      cameShort = static_cast<std::size_t>(got) < asked;
    } else if (got == 0) {
      stream->eof = true;
    } else if (errno != EINTR) {
      stream->error = true;
      stream->errorNumber = errno;
    }
  }
  std::size_t whole = have / kRecordSize;
  if (status == READ_OK) {
    whole = have / unitBytes * unit;
    const std::size_t tail = have - whole * kRecordSize;
    if (tail > 0) {
      // A tail comes only once every buffered byte was taken: the buffer
      // is free for it.
      std::memcpy(stream->buffer + kInputPage, start + whole * kRecordSize, tail);
      stream->begin = kInputPage;
      stream->end = kInputPage + tail;
    }
  } else if (status == READ_EOF) {
    stream->cutOffBytes = have % kRecordSize;
  }
  *records = start;
  *count = whole;
  return status;
}
