// Reads the server data file: an 8-byte header of two signed 32-bit times,
// then 32-byte records of eight unsigned 32-bit counters, all little-endian.
// The reader keeps no state; the stream's position is the only state.
#ifndef SRVTALLY_INPUT_READER_H_
#define SRVTALLY_INPUT_READER_H_

#include <cstdint>
#include <cstring>

#include "common/records.h"
#include "common/status.h"
#include "input/input_stream.h"

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kRecordSize = 32;

// The 32-bit little-endian integer at p, whatever the host's byte order.
inline std::uint32_t DecodeFixed32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) |
         (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

// Fills record from 32 stored bytes.
inline void DecodeRecord(const unsigned char* bytes, StatRecord* record) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The host's own order: one copy in wide stores, from which the wide
  // loads of the range tracking can take the record at once (eight
  // narrow stores would make them wait).
  static_assert(sizeof *record == kRecordSize);
  std::memcpy(record, bytes, kRecordSize);
#else
  record->minPollingLoops = DecodeFixed32(bytes);
  record->maxPollingLoops = DecodeFixed32(bytes + 4);
  record->bytesReceived = DecodeFixed32(bytes + 8);
  record->bytesTransmitted = DecodeFixed32(bytes + 12);
  record->diskBytesRead = DecodeFixed32(bytes + 16);
  record->diskBytesWritten = DecodeFixed32(bytes + 20);
  record->packetsRouted = DecodeFixed32(bytes + 24);
  record->stationsInUse = DecodeFixed32(bytes + 28);
#endif
}

// Reads the header. Returns READ_OK, or READ_EOF when the file ends within
// it, or READ_ERROR when a read fails.
int GetTimes(InputStream* stream, TestTimes* times);

// Reads the next record. Returns READ_OK, or READ_EOF when the file ends
// (a cut-off trailing record included), or READ_ERROR when a read fails.
// On anything but READ_OK the record's contents are undefined.
int GetRecordSlow(InputStream* stream, StatRecord* record);

// Returns how many bytes of a cut-off last record the file ended in, 1 to
// 31, right after GetRecord has returned READ_EOF; 0 when the file ended
// after a whole record, before the end and after a read error. The bytes
// themselves are dropped.
int PartialRecordBytes(const InputStream* stream);

// Reads the next records for a block into area, which has room for
// capacity records (a multiple of unit) and kInputPage bytes more, at any
// address: the stream's buffered bytes first, then straight from the
// file, placed so that each read lands as far into a page as it lies in
// the file. Stops once capacity records are in, at the end of the file, at
// a failed read, or once a whole unit is in after a read that came back
// short (a pipe) or after the buffered bytes alone; the bytes after the
// last whole unit wait in the stream's buffer for the next block when they
// fit there, else the reads go on. Sets *records to the first record and
// *count to the records taken: whole units, or at the end or a failure
// every whole record (a cut-off last one counted as GetRecord counts it).
// Returns READ_OK, READ_EOF or READ_ERROR, *count records delivered
// either way.
int GetRecordBlock(InputStream* stream, unsigned char* area, std::size_t capacity,
                   std::size_t unit, const unsigned char** records, std::size_t* count);

inline int GetRecord(InputStream* stream, StatRecord* record) {
  // Decode in place while a whole record is buffered: the common case.
  if (const unsigned char* bytes = TakeBuffered(stream, kRecordSize)) {
    DecodeRecord(bytes, record);
    return READ_OK;
  }
  return GetRecordSlow(stream, record);
}

#endif  // SRVTALLY_INPUT_READER_H_
