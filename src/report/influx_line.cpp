// The influx line, front to back: the field names are fixed texts copied
// whole, the values made in place.
#include "report/influx_line.h"

#include <cstring>

#include "report/metric_text.h"

// Copies the text of a string literal, its terminator left out, to out.
// Returns the end.
template <std::size_t size>
static inline char* PutText(char* out, const char (&text)[size]) {
  std::memcpy(out, text, size - 1);
  return out + size - 1;
}

// Writes a counter as an integer field, "i" after it. Returns the end.
static inline char* PutIntegerField(char* out, std::uint32_t value) {
  out = PutCounterDigits(out, value);
  *out = 'i';
  return out + 1;
}

std::size_t FormatInfluxLine(const StatRecord& record, NanoTime nanos, std::string_view tags,
                             char* out) {
  char* p = PutText(out, "srvtally");
  if (!tags.empty()) {
    std::memcpy(p, tags.data(), tags.size());
    p += tags.size();
  }
  *p++ = ' ';
  if (record.maxPollingLoops != 0) {
    p = PutText(p, "utilization=");
    p = PutUtilization(p, record);
    *p++ = ',';
  }
  p = PutIntegerField(PutText(p, "min_polling_loops="), record.minPollingLoops);
  p = PutIntegerField(PutText(p, ",max_polling_loops="), record.maxPollingLoops);
  p = PutIntegerField(PutText(p, ",bytes_received="), record.bytesReceived);
  p = PutIntegerField(PutText(p, ",bytes_transmitted="), record.bytesTransmitted);
  p = PutIntegerField(PutText(p, ",disk_bytes_read="), record.diskBytesRead);
  p = PutIntegerField(PutText(p, ",disk_bytes_written="), record.diskBytesWritten);
  p = PutIntegerField(PutText(p, ",packets_routed="), record.packetsRouted);
  p = PutIntegerField(PutText(p, ",stations_in_use="), record.stationsInUse);
  *p++ = ' ';
  p = PutNanos(p, nanos);
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}
