// The header and record reads of the server data file.
#include "input/reader.h"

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
