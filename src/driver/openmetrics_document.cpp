// Nine passes over the records of one file, each read with pread so that
// the input's own position, and its stream, stay where the record loop
// left them. The records come in chunks of 64 KiB: the page cache holds
// them, having just given them to the record loop.
#include "driver/openmetrics_document.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/status.h"
#include "input/reader.h"
#include "report/openmetrics_line.h"

static constexpr std::size_t kChunkRecords = 2048;

// The records as read, one chunk at a time; static, as the run's other
// buffers are.
static unsigned char chunk[kChunkRecords * kRecordSize];

void PrepareMetricsDocument(MetricsDocument* document, int fd, off_t firstRecordOffset,
                            const RunOptions& options, const TimeAxis& axis,
                            const std::string& labels, MedianBuffers* medians,
                            VectorPaths paths) {
  document->fd = fd;
  document->firstRecordOffset = firstRecordOffset;
  document->inputPath = options.inputPath;
  document->group = options.medianMode ? options.medianGroup : std::int16_t{1};
  document->medians = medians;
  document->paths = paths;
  document->axis = axis;
  document->nanoDecimals = HasSubMillisecondSteps(axis);
  document->labels = labels;
}

char* ReserveLineRoom(OutputStream* stream, std::vector<char>* spill, std::size_t size) {
  if (size <= kOutputBufferSize) return ReserveOutput(stream, size);
  if (spill->size() < size) spill->resize(size);
  return spill->data();
}

void CommitLineRoom(OutputStream* stream, const char* line, std::size_t length) {
  if (line == stream->buffer + stream->used) {
    CommitOutput(stream, length);
  } else {
    WriteOutput(stream, line, length);
  }
}

// Reads count records (up to kChunkRecords) from record number first on
// into the document's chunk. Returns RESULT_OK, or READ_ERROR with error
// set to errno, or to 0 when the input ended first.
static int ReadRecords(MetricsDocument* document, std::uint64_t first, std::size_t count,
                       int* error) {
  unsigned char* at = chunk;
  std::size_t wanted = count * kRecordSize;
  auto offset = static_cast<off_t>(static_cast<std::uint64_t>(document->firstRecordOffset) +
                                   (first - 1) * kRecordSize);
  while (wanted > 0) {
    const ssize_t got = pread(document->fd, at, wanted, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *error = got < 0 ? errno : 0;
      return READ_ERROR;
    }
    at += got;
    wanted -= static_cast<std::size_t>(got);
    offset += got;
  }
  return RESULT_OK;
}

// Writes family's header and its samples for the lines from record
// firstRecord on. Returns RESULT_OK, or READ_ERROR as ReadRecords does.
static int WriteFamily(MetricsDocument* document, int family, std::uint64_t firstRecord,
                       std::uint64_t lines, OutputStream* stream, int* error) {
  char* header = ReserveOutput(stream, kMetricHeaderRoom);
  CommitOutput(stream, FormatMetricFamilyHeader(family, header));
  const std::size_t room = kMetricSampleRoom + document->labels.size();
  const auto group = static_cast<std::uint64_t>(document->group);
  const std::uint64_t records = lines * group;
  NanoCursor cursor;
  std::uint64_t lineRecord = firstRecord;
  std::int16_t inGroup = 0;
  for (std::uint64_t done = 0; done < records && !OutputFailed(stream);) {
    const std::size_t count =
        records - done < kChunkRecords ? static_cast<std::size_t>(records - done) : kChunkRecords;
    if (ReadRecords(document, firstRecord + done, count, error) != RESULT_OK) return READ_ERROR;
    done += count;
    for (std::size_t i = 0; i < count; ++i) {
      StatRecord record;
      DecodeRecord(chunk + i * kRecordSize, &record);
      if (group > 1) {
        CopyData(record, document->medians, inGroup, document->paths);
        if (++inGroup < document->group) continue;
        ComputeMedians(&record, document->medians, inGroup, document->paths);
        inGroup = 0;
      }
      const NanoTime nanos = GetCursorNanos(document->axis, &cursor, lineRecord);
      char* line = ReserveLineRoom(stream, &document->spill, room);
      CommitLineRoom(stream, line,
                     FormatMetricSample(record, family, nanos, document->nanoDecimals,
                                        document->labels, line));
      lineRecord += group;
    }
  }
  return RESULT_OK;
}

int WriteMetricsDocument(MetricsDocument* document, std::uint64_t firstRecord,
                         std::uint64_t lines, OutputStream* stream, Failure* failure) {
  for (int family = 0; family < kMetricFamilyCount && !OutputFailed(stream); ++family) {
    int error = 0;
    if (WriteFamily(document, family, firstRecord, lines, stream, &error) != RESULT_OK) {
      RecordFailure(failure, RECORDS_NOT_READ, document->inputPath, error);
      return READ_ERROR;
    }
  }
  WriteOutput(stream, kMetricsEnd, sizeof kMetricsEnd - 1);
  return RESULT_OK;
}
