// Fuzz target: the reader and the data line writer over arbitrary bytes.
// The first byte decides how the rest reaches the input stream (whole, in
// short packets, or across the end of a full buffer) and which digit path
// lays out the lines. The descriptors are made once and refilled in place.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/reader.h"
#include "report/data_line.h"

namespace {

// The checks themselves need no coverage feedback: uninstrumented, they
// leave the fuzzer's time to the code under test.
#define SRVTALLY_UNTRACED __attribute__((no_sanitize("coverage")))

// The first byte: below kFirstPacketMode the rest comes whole; below
// kRefillMode in packets of 1 to 31 bytes; from kRefillMode on across the
// end of the stream's first full buffer. Its lowest bit set selects the
// scalar digit path.
constexpr unsigned kFirstPacketMode = 0xc0;
constexpr unsigned kRefillMode = 0xfe;
// Inputs up to this size may arrive in packets; larger ones come whole.
constexpr std::size_t kMostPacketBytes = 16 * 1024;
constexpr std::size_t kMostPackets = 64;
// The records of a refill input before the one that the end of the first
// full buffer cuts, at most; the file's records before them are zeros.
constexpr std::size_t kMostRecordsBeforeCut = 64;
// The records that fill the first buffer after the header, and the bytes
// of the next one that it holds.
constexpr std::size_t kRecordsInFirstBuffer = (kInputBufferSize - kHeaderSize) / kRecordSize;
constexpr std::size_t kCutBytes =
    kInputBufferSize - kHeaderSize - kRecordsInFirstBuffer * kRecordSize;

// Returns when holds; else reports what broke and aborts, which libFuzzer
// takes as a finding.
SRVTALLY_UNTRACED void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_reader: %s\n", what);
    std::abort();
  }
}

// Returns the memory file that every whole and refill input is written to.
SRVTALLY_UNTRACED int MemoryFile() {
  static const int fd = memfd_create("fuzz_reader", MFD_CLOEXEC);
  Check(fd >= 0, "memfd_create failed");
  return fd;
}

// Writes size bytes at offset of the memory file.
SRVTALLY_UNTRACED void WriteAt(const unsigned char* bytes, std::size_t size, std::size_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote =
        pwrite(MemoryFile(), bytes + done, size - done, static_cast<off_t>(offset + done));
    Check(wrote > 0, "write to the memory file failed");
    done += static_cast<std::size_t>(wrote);
  }
}

// Returns a new descriptor of the memory file, read from its start; the
// file was emptied and then written with WriteAt.
SRVTALLY_UNTRACED int ReopenMemoryFile() {
  Check(lseek(MemoryFile(), 0, SEEK_SET) == 0, "lseek failed");
  const int fd = dup(MemoryFile());
  Check(fd >= 0, "dup failed");
  return fd;
}

// Makes the memory file size bytes of zeros, for WriteAt to write into.
SRVTALLY_UNTRACED void ClearMemoryFile(std::size_t size) {
  Check(ftruncate(MemoryFile(), 0) == 0 && ftruncate(MemoryFile(), static_cast<off_t>(size)) == 0,
        "ftruncate failed");
}

// Returns a descriptor of one socket pair, made once, whose every read
// delivers at most one packet of packet bytes, an empty packet at the end.
SRVTALLY_UNTRACED int OpenPacketSocket(const unsigned char* bytes, std::size_t size,
                                       std::size_t packet) {
  static int ends[2] = {-1, -1};
  if (ends[0] < 0) {
    Check(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0, "socketpair failed");
  }
  if ((size + packet - 1) / packet > kMostPackets) {
    packet = (size + kMostPackets - 1) / kMostPackets;
  }
  for (std::size_t done = 0; done < size; done += packet) {
    const std::size_t part = size - done < packet ? size - done : packet;
    Check(send(ends[1], bytes + done, part, MSG_DONTWAIT) == static_cast<ssize_t>(part),
          "send failed");
  }
  // The reader takes the empty packet for the end of the file.
  Check(send(ends[1], bytes, 0, MSG_DONTWAIT) == 0, "send of the end failed");
  const int fd = dup(ends[0]);
  Check(fd >= 0, "dup failed");
  return fd;
}

// The counter at p, decoded byte by byte.
SRVTALLY_UNTRACED std::uint32_t Little(const unsigned char* p) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value * 256u + p[i];
  return value;
}

// Returns how often c occurs in the size bytes at text.
SRVTALLY_UNTRACED std::size_t CountOf(const char* text, std::size_t size, char c) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i) count += text[i] == c ? 1 : 0;
  return count;
}

// Returns the length of the first column as the line's defining format
// prints it into text, 0 when maxPollingLoops is 0 and there is no
// percentage.
SRVTALLY_UNTRACED int PrintUtilization(const StatRecord& record, const char* format, char* text) {
  if (record.maxPollingLoops == 0) return 0;
  const std::uint64_t divisor = record.maxPollingLoops;
  const std::uint64_t percent =
      (std::uint64_t{100} * record.minPollingLoops + divisor / 2) / divisor;
  const float utilization = static_cast<float>(100 - static_cast<std::int64_t>(percent));
  return std::snprintf(text, 64, format, static_cast<double>(utilization));
}

// Returns the length of the whole line by printf with the format's own
// format strings, written to text (at least 192 bytes).
SRVTALLY_UNTRACED std::size_t PrintExpectedLine(const StatRecord& r, OutputFormat format,
                                                char* text) {
  const char* counters = format == FORMAT_LOTUS   ? ",%u,%u,%u,%u,%u,%u\r\n"
                         : format == FORMAT_EXCEL ? "\t%u\t%u\t%u\t%u\t%u\t%u\r\n"
                                                  : " %10u %10u %10u %10u %10u %10u\r\n";
  int first = PrintUtilization(r, format == FORMAT_SCREEN ? "%10.1f" : "%.1f", text);
  if (format == FORMAT_SCREEN && first == 0) {
    std::memset(text, ' ', 10);
    first = 10;
  }
  const int rest =
      std::snprintf(text + first, 128, counters, r.bytesReceived, r.bytesTransmitted,
                    r.diskBytesRead, r.diskBytesWritten, r.packetsRouted, r.stationsInUse);
  return static_cast<std::size_t>(first + rest);
}

// Checks record against the 32 stored bytes at; aborts if they differ.
SRVTALLY_UNTRACED void CheckDecoded(const StatRecord& record, const unsigned char* at) {
  for (int c = 0; c < kCounterCount; ++c) {
    Check(Counter(record, c) == Little(at + 4 * c), "counter decoded wrongly");
  }
}

// Checks the record's line in every format on paths; aborts on a broken
// invariant.
SRVTALLY_UNTRACED void CheckLines(const StatRecord& record, VectorPaths paths) {
  // On the heap, exactly as long as promised, so that ASan sees any overrun.
  static char* const line = new char[kDataLineRoom];
  char expected[256];
  CsvLeadCache cache;
  const bool ordinary =
      record.maxPollingLoops != 0 && record.minPollingLoops <= record.maxPollingLoops;
  for (OutputFormat format : {FORMAT_LOTUS, FORMAT_EXCEL, FORMAT_SCREEN}) {
    const LinePlan plan{format, paths, {}};
    const std::size_t length = FormatDataLine(plan, record, 1, &cache, line);
    Check(length >= 2 && length <= kDataLineRoom, "line length out of bounds");
    Check(line[length - 2] == '\r' && line[length - 1] == '\n', "line does not end in CR LF");
    Check(CountOf(line, length, '\r') == 1 && CountOf(line, length, '\n') == 1, "stray line end");
    Check(PrintExpectedLine(record, format, expected) == length &&
              std::memcmp(line, expected, length) == 0,
          "line differs from printf");
    switch (format) {
      case FORMAT_LOTUS:
        Check(CountOf(line, length, ',') == 6 && CountOf(line, length, '\t') == 0,
              "Lotus separators");
        break;
      case FORMAT_EXCEL:
        Check(CountOf(line, length, '\t') == 6 && CountOf(line, length, ',') == 0,
              "Excel separators");
        break;
      case FORMAT_SCREEN:
        Check(!ordinary || length == 78, "Screen line is not 78 bytes");
        break;
      default:  // csv is checked below
        break;
    }
    if (ordinary) {
      // A whole number from 0 to 100 with ".0".
      const char* end = format == FORMAT_SCREEN
                            ? line + 10
                            : static_cast<const char*>(
                                  std::memchr(line, format == FORMAT_LOTUS ? ',' : '\t', length));
      Check(end != nullptr && end >= line + 3 && end[-2] == '.' && end[-1] == '0',
            "utilization is not a whole number");
    }
  }
  // The csv line: the Lotus line's utilization and counters, after its
  // place, with all eight counters and an LF.
  const LinePlan csvPlan{FORMAT_CSV, paths, LineClock{0, 3600, 4, 0}};
  const std::size_t length = FormatDataLine(csvPlan, record, 2, &cache, line);
  Check(length >= 2 && length <= kDataLineRoom, "csv line length out of bounds");
  Check(CountOf(line, length, ',') == 11 && CountOf(line, length, '\n') == 1 &&
            line[length - 1] == '\n',
        "csv separators or line end");
  constexpr char kPlace[] = "2,1970-01-01T00:15:00Z,900,";
  constexpr std::size_t kPlaceLength = sizeof kPlace - 1;
  Check(std::memcmp(line, kPlace, kPlaceLength) == 0, "csv place");
  const auto utilization = static_cast<std::size_t>(PrintUtilization(record, "%.1f", expected));
  const int counters = std::snprintf(expected + utilization, 64, ",%u,%u,", record.minPollingLoops,
                                     record.maxPollingLoops);
  const std::size_t head = utilization + static_cast<std::size_t>(counters);
  Check(length >= kPlaceLength + head && std::memcmp(line + kPlaceLength, expected, head) == 0,
        "csv utilization or polling loops");
}

}  // namespace

// Reads one input through the stream and checks every record. Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  const unsigned char* bytes = data + 1;
  const std::size_t length = size - 1;
  // Every input picks its digit path, AVX2 where the processor has it.
  static const bool hasAvx2 = ProcessorHasAvx2();
  const VectorPaths paths{(mode & 1) == 0 && hasAvx2};

  // A refill input is laid out as its header, zero records, then its own
  // records, so that the end of the first full buffer cuts its record
  // number before (from 0), or the cut-off tail when it has no records.
  const bool refill = mode >= kRefillMode && length >= kHeaderSize;
  std::size_t before = 0;
  std::size_t skipped = 0;  // the zero records between the header and them
  int fd;
  if (refill) {
    const std::size_t records = (length - kHeaderSize) / kRecordSize;
    before = records / 2 < kMostRecordsBeforeCut ? records / 2 : kMostRecordsBeforeCut;
    skipped = kRecordsInFirstBuffer - before;
    ClearMemoryFile(length + skipped * kRecordSize);
    WriteAt(bytes, kHeaderSize, 0);
    WriteAt(bytes + kHeaderSize, length - kHeaderSize, kHeaderSize + skipped * kRecordSize);
    fd = ReopenMemoryFile();
  } else if (mode < kFirstPacketMode || mode >= kRefillMode || length == 0 ||
             length > kMostPacketBytes) {
    ClearMemoryFile(0);
    WriteAt(bytes, length, 0);
    fd = ReopenMemoryFile();
  } else {
    fd = OpenPacketSocket(bytes, length, ((mode - kFirstPacketMode) >> 1) + 1);
  }

  static InputStream* const stream = new InputStream;
  AttachInputStream(stream, fd);
  TestTimes times{};
  const int header = GetTimes(stream, &times);
  if (length < kHeaderSize) {
    Check(header == READ_EOF, "a short header is not READ_EOF");
  } else {
    Check(header == READ_OK, "a whole header is not READ_OK");
    Check(static_cast<std::uint32_t>(times.startTime) == Little(bytes) &&
              static_cast<std::uint32_t>(times.endTime) == Little(bytes + 4),
          "header times decoded wrongly");
    if (refill) {
      Check(TakeBuffered(stream, skipped * kRecordSize) != nullptr, "buffered records missing");
    }
    const std::size_t records = (length - kHeaderSize) / kRecordSize;
    StatRecord record;
    for (std::size_t k = 0; k < records; ++k) {
      if (refill && k == before) {
        Check(stream->end - stream->begin == kCutBytes, "the first buffer is not cut here");
      }
      Check(GetRecord(stream, &record) == READ_OK, "a whole record is not READ_OK");
      CheckDecoded(record, bytes + kHeaderSize + k * kRecordSize);
      CheckLines(record, paths);
    }
    Check(GetRecord(stream, &record) == READ_EOF, "no READ_EOF after the last record");
    Check(PartialRecordBytes(stream) == static_cast<int>((length - kHeaderSize) % kRecordSize),
          "cut-off tail miscounted");
    Check(GetRecord(stream, &record) == READ_EOF, "READ_EOF does not last");
  }
  Check(CloseInputStream(stream) == 0, "close failed");
  return 0;
}
