// The summary's lines, one formatted write each. Range values are widened
// to 64 bits, so they print unsigned; a run without records shows the mark
// -1 as every lower value instead of the untouched 4294967295.
#include "report/summary.h"

#include "report/local_time.h"

// The format strings of the summary's lines in one output format.
struct SummaryFormats {
  const char* start;
  const char* end;
  const char* elapsed;
  const char* recordsRead;
  const char* recordsWritten;
  const char* ranges[kCounterCount];
};

static constexpr SummaryFormats kLotusFormats = {
    "Start Time:,%s\n",
    "End Time:,%s\n",
    "Elapsed Time:,%02ld:%02ld:%02ld\n",
    "Records Read:,%lld\n",
    "Records Written:,%lld\n",
    {
        "Min Polling Loops:,%lld,%lld\n",
        "Max Polling Loops:,%lld,%lld\n",
        "Bytes Received:,%lld,%lld\n",
        "Bytes Transmitted:,%lld,%lld\n",
        "Disk Bytes Read:,%lld,%lld\n",
        "Disk Bytes Written:,%lld,%lld\n",
        "Packets Routed:,%lld,%lld\n",
        "Stations In Use:,%lld,%lld\n",
    },
};

// "Recieved" is the Excel label as the program has always written it.
static constexpr SummaryFormats kExcelFormats = {
    "Start Time:\t%s\n",
    "End Time:\t%s\n",
    "Elapsed Time:\t%02ld:%02ld:%02ld\n",
    "Records Read:\t%lld\n",
    "Records Written:\t%lld\n",
    {
        "Min Polling Loops:\t%lld\t%lld\n",
        "Max Polling Loops:\t%lld\t%lld\n",
        "Bytes Recieved:\t%lld\t%lld\n",
        "Bytes Transmitted:\t%lld\t%lld\n",
        "Disk Bytes Read:\t%lld\t%lld\n",
        "Disk Bytes Written:\t%lld\t%lld\n",
        "Packets Routed:\t%lld\t%lld\n",
        "Stations In Use:\t%lld\t%lld\n",
    },
};

// Every label is padded to 21 characters, so values begin in column 22.
static constexpr SummaryFormats kScreenFormats = {
    "Start Time:          %s\n",
    "End Time:            %s\n",
    "Elapsed Time:        %02ld:%02ld:%02ld\n",
    "Records Read:        %lld\n",
    "Records Written:     %lld\n",
    {
        "Min Polling Loops:   %5lld\t%5lld\n",
        "Max Polling Loops:   %5lld\t%5lld\n",
        "Bytes Received:      %5lld\t%5lld\n",
        "Bytes Transmitted:   %5lld\t%5lld\n",
        "Disk Bytes Read:     %5lld\t%5lld\n",
        "Disk Bytes Written:  %5lld\t%5lld\n",
        "Packets Routed:      %5lld\t%5lld\n",
        "Stations In Use:     %5lld\t%5lld\n",
    },
};

// Returns the format strings of format.
static const SummaryFormats& SelectFormats(OutputFormat format) {
  switch (format) {
    case FORMAT_EXCEL: return kExcelFormats;
    case FORMAT_SCREEN: return kScreenFormats;
    case FORMAT_LOTUS:
    case FORMAT_CSV:  // the summary file of these runs is in the Lotus layout
    case FORMAT_INFLUX:
    case FORMAT_OPENMETRICS:
      break;
  }
  return kLotusFormats;
}

int WriteSummary(const TestTimes& times, const TimeZone& zone, OutputStream* stream,
                 std::int64_t recordsRead, std::int64_t recordsWritten,
                 const StatRecord& lowest, const StatRecord& highest,
                 OutputFormat format) {
  if (PrintOutput(stream, "--------- Test Summary ---------\n") <= 0) {
    return -1;
  }
  const SummaryFormats& formats = SelectFormats(format);
  char startText[25];
  char endText[25];
  FormatLocalTime(times.startTime, zone, startText);
  FormatLocalTime(times.endTime, zone, endText);

  // The difference wraps around in 32 bits, as the header's times are 32-bit;
  // the divisions truncate toward zero, so a negative time shows as -1:-1:-1.
  std::int32_t elapsed = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(times.endTime) - static_cast<std::uint32_t>(times.startTime));
  const std::int32_t hours = elapsed / 3600;
  elapsed -= 3600 * hours;
  const std::int32_t minutes = elapsed / 60;
  const std::int32_t seconds = elapsed - 60 * minutes;

  PrintOutput(stream, formats.start, startText);
  PrintOutput(stream, formats.end, endText);
  PrintOutput(stream, formats.elapsed, static_cast<long>(hours), static_cast<long>(minutes),
              static_cast<long>(seconds));
  PrintOutput(stream, formats.recordsRead, static_cast<long long>(recordsRead));
  PrintOutput(stream, formats.recordsWritten, static_cast<long long>(recordsWritten));
  PrintOutput(stream, "\nStatistic Ranges\n");
  int lastLine = 0;
  for (int k = 0; k < kCounterCount; ++k) {
    const long long lower = recordsRead == 0 ? -1 : static_cast<long long>(Counter(lowest, k));
    const long long upper = static_cast<long long>(Counter(highest, k));
    lastLine = PrintOutput(stream, formats.ranges[k], lower, upper);
  }

  int result = (lastLine > 0 && !OutputFailed(stream)) ? 0 : -1;
  if (FlushOutput(stream) != 0) result = -1;
  return result;
}
