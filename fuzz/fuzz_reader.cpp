// Fuzz target: the reader and the data line writer over arbitrary bytes.
// The first byte decides how the rest reaches the input stream: whole from a
// memory file, repeated past the stream's buffer, or in short packets.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "input/reader.h"
#include "report/data_line.h"

namespace {

// The checks themselves need no coverage feedback: uninstrumented, they
// leave the fuzzer's time to the code under test.
#define SRVTALLY_UNTRACED __attribute__((no_sanitize("coverage")))

// Inputs up to this size may arrive in packets; larger ones come whole.
constexpr std::size_t kMostPacketBytes = 16 * 1024;
constexpr std::size_t kMostPackets = 64;
// Records decoded before the stream refills its buffer, in the long inputs.
constexpr std::size_t kRecordsBeforeRefill = 64;

// Returns when holds; else reports what broke and aborts, which libFuzzer
// takes as a finding.
SRVTALLY_UNTRACED void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_reader: %s\n", what);
    std::abort();
  }
}

// Returns a descriptor from which bytes can be read in one piece.
SRVTALLY_UNTRACED int OpenMemoryFile(const std::string& bytes) {
  int fd = memfd_create("fuzz_reader", MFD_CLOEXEC);
  Check(fd >= 0, "memfd_create failed");
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    Check(wrote > 0, "write to the memory file failed");
    done += static_cast<std::size_t>(wrote);
  }
  Check(lseek(fd, 0, SEEK_SET) == 0, "lseek failed");
  return fd;
}

// Returns a descriptor whose every read delivers at most one packet of
// packet bytes, the writing end closed behind the last one.
SRVTALLY_UNTRACED int OpenPacketSocket(const std::string& bytes, std::size_t packet) {
  if ((bytes.size() + packet - 1) / packet > kMostPackets) {
    packet = (bytes.size() + kMostPackets - 1) / kMostPackets;
  }
  int ends[2];
  Check(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0,
        "socketpair failed");
  for (std::size_t done = 0; done < bytes.size(); done += packet) {
    std::size_t size = bytes.size() - done < packet ? bytes.size() - done : packet;
    Check(send(ends[1], bytes.data() + done, size, MSG_DONTWAIT) ==
              static_cast<ssize_t>(size),
          "send failed");
  }
  close(ends[1]);
  return ends[0];
}

// The counter at p, decoded byte by byte.
SRVTALLY_UNTRACED std::uint32_t Little(const unsigned char* p) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value * 256u + p[i];
  return value;
}

// The first column as the line's defining format prints it, or "" when
// maxPollingLoops is 0 and there is no percentage.
SRVTALLY_UNTRACED std::string ExpectedUtilization(const StatRecord& record, const char* format) {
  if (record.maxPollingLoops == 0) return "";
  const std::uint64_t divisor = record.maxPollingLoops;
  const std::uint64_t percent =
      (std::uint64_t{100} * record.minPollingLoops + divisor / 2) / divisor;
  const float utilization = static_cast<float>(100 - static_cast<std::int64_t>(percent));
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<double>(utilization));
  return text;
}

// The whole line by printf with the format's own format string.
SRVTALLY_UNTRACED std::string ExpectedLine(const StatRecord& r, OutputFormat format) {
  const char* counters = format == FORMAT_LOTUS   ? ",%u,%u,%u,%u,%u,%u\r\n"
                         : format == FORMAT_EXCEL ? "\t%u\t%u\t%u\t%u\t%u\t%u\r\n"
                                                  : " %10u %10u %10u %10u %10u %10u\r\n";
  std::string first = ExpectedUtilization(r, format == FORMAT_SCREEN ? "%10.1f" : "%.1f");
  if (format == FORMAT_SCREEN && first.empty()) first.assign(10, ' ');
  char rest[128];
  std::snprintf(rest, sizeof rest, counters, r.bytesReceived, r.bytesTransmitted,
                r.diskBytesRead, r.diskBytesWritten, r.packetsRouted, r.stationsInUse);
  return first + rest;
}

// Returns how often c occurs in text.
SRVTALLY_UNTRACED std::size_t CountOf(const std::string& text, char c) {
  std::size_t count = 0;
  for (char each : text) count += each == c ? 1 : 0;
  return count;
}

// Returns bytes repeated until they are long enough to make the stream
// refill its buffer behind unread bytes.
SRVTALLY_UNTRACED std::string RepeatedPastBuffer(const std::string& bytes) {
  const std::string once = bytes.empty() ? std::string(1, '\0') : bytes;
  std::string repeated;
  repeated.reserve(kInputBufferSize + kRecordSize + once.size());
  while (repeated.size() <= kInputBufferSize + kRecordSize) repeated += once;
  return repeated;
}

// Checks record against the 32 stored bytes at; aborts if they differ.
SRVTALLY_UNTRACED void CheckDecoded(const StatRecord& record, const unsigned char* at) {
  for (int c = 0; c < kCounterCount; ++c) {
    Check(Counter(record, c) == Little(at + 4 * c), "counter decoded wrongly");
  }
}

// Checks the record's line in every format on the paths of this processor
// and environment; aborts on a broken invariant.
SRVTALLY_UNTRACED void CheckLines(const StatRecord& record) {
  // On the heap, exactly as long as promised, so that ASan sees any overrun.
  static char* const line = new char[kDataLineRoom];
  static const VectorPaths paths = DecideVectorPaths();
  CsvLeadCache cache;
  const bool ordinary =
      record.maxPollingLoops != 0 && record.minPollingLoops <= record.maxPollingLoops;
  for (OutputFormat format : {FORMAT_LOTUS, FORMAT_EXCEL, FORMAT_SCREEN}) {
    const LinePlan plan{format, paths, {}};
    const std::size_t length = FormatDataLine(plan, record, 1, &cache, line);
    Check(length >= 2 && length <= kDataLineRoom, "line length out of bounds");
    const std::string text(line, length);
    Check(text.compare(length - 2, 2, "\r\n") == 0, "line does not end in CR LF");
    Check(CountOf(text, '\r') == 1 && CountOf(text, '\n') == 1, "stray line end");
    Check(text == ExpectedLine(record, format), "line differs from printf");
    switch (format) {
      case FORMAT_LOTUS:
        Check(CountOf(text, ',') == 6 && CountOf(text, '\t') == 0, "Lotus separators");
        break;
      case FORMAT_EXCEL:
        Check(CountOf(text, '\t') == 6 && CountOf(text, ',') == 0, "Excel separators");
        break;
      case FORMAT_SCREEN:
        Check(!ordinary || length == 78, "Screen line is not 78 bytes");
        break;
      default:  // csv is checked below
        break;
    }
    if (ordinary) {
      // A whole number from 0 to 100 with ".0".
      std::size_t end = format == FORMAT_SCREEN ? 10 : text.find(format == FORMAT_LOTUS ? ',' : '\t');
      Check(end != std::string::npos && end >= 3 && text.compare(end - 2, 2, ".0") == 0,
            "utilization is not a whole number");
    }
  }
  // The csv line: the Lotus line's utilization and counters, after its
  // place, with all eight counters and an LF.
  const LinePlan csvPlan{FORMAT_CSV, paths, LineClock{0, 3600, 4, 0}};
  const std::size_t length = FormatDataLine(csvPlan, record, 2, &cache, line);
  Check(length >= 2 && length <= kDataLineRoom, "csv line length out of bounds");
  const std::string csv(line, length);
  Check(CountOf(csv, ',') == 11 && CountOf(csv, '\n') == 1 && csv.back() == '\n',
        "csv separators or line end");
  Check(csv.rfind("2,1970-01-01T00:15:00Z,900,", 0) == 0, "csv place");
  const std::string lotus = ExpectedLine(record, FORMAT_LOTUS);
  const std::string utilization = lotus.substr(0, lotus.find(','));
  char counters[32];
  std::snprintf(counters, sizeof counters, ",%u,%u,", record.minPollingLoops,
                record.maxPollingLoops);
  Check(csv.compare(27, utilization.size(), utilization) == 0 &&
            csv.compare(27 + utilization.size(), std::strlen(counters), counters) == 0,
        "csv utilization or polling loops");
}

}  // namespace

// Reads one input through the stream and checks every record. Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  int fd;
  if (mode == 0xff) {
    bytes = RepeatedPastBuffer(bytes);
    fd = OpenMemoryFile(bytes);
  } else if (mode == 0 || bytes.empty() || bytes.size() > kMostPacketBytes) {
    fd = OpenMemoryFile(bytes);
  } else {
    fd = OpenPacketSocket(bytes, mode);
  }

  static InputStream* const stream = new InputStream;
  AttachInputStream(stream, fd);
  const auto* stored = reinterpret_cast<const unsigned char*>(bytes.data());
  TestTimes times{};
  const int header = GetTimes(stream, &times);
  if (bytes.size() < kHeaderSize) {
    Check(header == READ_EOF, "a short header is not READ_EOF");
  } else {
    Check(header == READ_OK, "a whole header is not READ_OK");
    Check(static_cast<std::uint32_t>(times.startTime) == Little(stored) &&
              static_cast<std::uint32_t>(times.endTime) == Little(stored + 4),
          "header times decoded wrongly");
    const std::size_t records = (bytes.size() - kHeaderSize) / kRecordSize;
    std::size_t k = 0;
    if (mode == 0xff) {
      // Only the records about the end of the first buffer are of interest:
      // step over those before them without decoding each.
      const std::size_t buffered = (stream->end - stream->begin) / kRecordSize;
      if (buffered > kRecordsBeforeRefill) k = buffered - kRecordsBeforeRefill;
      Check(TakeBuffered(stream, k * kRecordSize) != nullptr, "buffered records missing");
    }
    StatRecord record;
    for (; k < records; ++k) {
      Check(GetRecord(stream, &record) == READ_OK, "a whole record is not READ_OK");
      CheckDecoded(record, stored + kHeaderSize + k * kRecordSize);
      CheckLines(record);
    }
    Check(GetRecord(stream, &record) == READ_EOF, "no READ_EOF after the last record");
    Check(PartialRecordBytes(stream) ==
              static_cast<int>((bytes.size() - kHeaderSize) % kRecordSize),
          "cut-off tail miscounted");
    Check(GetRecord(stream, &record) == READ_EOF, "READ_EOF does not last");
  }
  Check(CloseInputStream(stream) == 0, "close failed");
  return 0;
}
