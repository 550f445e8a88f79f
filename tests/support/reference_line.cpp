// The plain snprintf layout of a data line.
#include "support/reference_line.h"

#include <cstdint>
#include <cstdio>

#include "report/utc_time.h"

// Lays out a record with snprintf as the expected text for comparisons. The utilization is built
// first and the counters, which bring their own leading separator, are appended; the csv line then
// takes its utilization from the Lotus line, so both share one rounding. format indexes the table
// of counter formats unchecked and must be 0, 1 or 2.
std::string ReferenceLine(const StatRecord& r, int format) {
  static const char* const kCounterFormats[] = {
      ",%lu,%lu,%lu,%lu,%lu,%lu\r\n",
      "\t%lu\t%lu\t%lu\t%lu\t%lu\t%lu\r\n",
      " %10lu %10lu %10lu %10lu %10lu %10lu\r\n",
  };
  // The utilization conversion ("%.1f" or "%10.1f") first, then the rest.
  char utilization[64] = "";
  if (r.maxPollingLoops != 0) {
    // Integer division that rounds halves up, in 64 bits so that 100 times the minimum can't
    // overflow. Loops 1 of 3 give (100 + 1) / 3 = 33, hence 67.0. A minimum above the maximum
    // gives a negative value: 3 of 2 gives q = 150 and -50.0, which is why the subtraction is
    // signed.
    std::uint64_t q = (100u * static_cast<std::uint64_t>(r.minPollingLoops) +
                       r.maxPollingLoops / 2) / r.maxPollingLoops;
    float value = static_cast<float>(100 - static_cast<std::int64_t>(q));
    std::snprintf(utilization, sizeof utilization, format == 2 ? "%10.1f" : "%.1f",
                  static_cast<double>(value));
  } else if (format == 2) {
    std::snprintf(utilization, sizeof utilization, "%10s", "");  // no percentage: blank
  }
  char counters[256];
  std::snprintf(counters, sizeof counters, kCounterFormats[format],
                static_cast<unsigned long>(r.bytesReceived),
                static_cast<unsigned long>(r.bytesTransmitted),
                static_cast<unsigned long>(r.diskBytesRead),
                static_cast<unsigned long>(r.diskBytesWritten),
                static_cast<unsigned long>(r.packetsRouted),
                static_cast<unsigned long>(r.stationsInUse));
  return std::string(utilization) + counters;
}

std::string ReferenceCsvLine(const StatRecord& r, std::uint64_t number, const LineClock& clock) {
  char time[32] = "";
  char elapsedText[32] = "";
  std::int64_t elapsed = 0;
  if (GetElapsedSeconds(clock, number, &elapsed)) {
    // After 9999-12-31T23:59:59Z the time is empty.
    const std::int64_t seconds = std::int64_t{clock.startTime} + elapsed;
    // Only the time is dropped past this limit; the elapsed seconds are still printed.
    if (seconds < 253402300800) FormatUtcTime(seconds, time);
    std::snprintf(elapsedText, sizeof elapsedText, "%lld", static_cast<long long>(elapsed));
  }
  // The Lotus line's column, up to its comma.
  const std::string lotus = ReferenceLine(r, 0);
  // With no polling loops the Lotus line starts with its comma, so this is empty.
  const std::string utilization = lotus.substr(0, lotus.find(','));
  char line[256];
  std::snprintf(line, sizeof line, "%llu,%s,%s,%s,%u,%u,%u,%u,%u,%u,%u,%u\n",
                static_cast<unsigned long long>(number), time, elapsedText, utilization.c_str(),
                r.minPollingLoops, r.maxPollingLoops, r.bytesReceived, r.bytesTransmitted,
                r.diskBytesRead, r.diskBytesWritten, r.packetsRouted, r.stationsInUse);
  return line;
}
