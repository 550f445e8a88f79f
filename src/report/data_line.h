// Writes one data line per record: the utilization figure, then the six
// other counters, comma-separated (Lotus), tab-separated (Excel) or in
// right-aligned columns of 10 (Screen), each line ending in CR LF.
#ifndef SRVTALLY_REPORT_DATA_LINE_H_
#define SRVTALLY_REPORT_DATA_LINE_H_

#include <cstddef>
#include <cstdint>

#include "common/output_stream.h"
#include "common/options.h"
#include "common/records.h"

// The room FormatDataLine and FormatCsvLine need at out: the longest
// line, with room to spare for the fixed-size copy that puts a line there.
inline constexpr std::size_t kMaxDataLine = 256;

// The first line of every csv file, and of csv on standard output.
inline constexpr char kCsvHeader[] =
    "record,time,elapsed,utilization,min_polling_loops,max_polling_loops,"
    "bytes_received,bytes_transmitted,disk_bytes_read,disk_bytes_written,"
    "packets_routed,stations_in_use\n";

// The time axis of the csv lines, fixed for a run: a record's elapsed time
// is (record - 1) * interval when an interval is given, else
// (record - 1) * span / records when the input's record count is known and
// the span is not negative; otherwise it is not known.
struct LineClock {
  std::int32_t startTime = 0;
  std::int64_t span = 0;       // endTime - startTime
  std::uint64_t records = 0;   // whole records in the input; 0: not known
  std::int64_t interval = 0;   // seconds from one record to the next; 0: none
};

// Sets elapsed to the whole seconds from the start to record number record
// (from 1). Returns true, or false with elapsed untouched when the clock
// cannot tell.
bool GetElapsedSeconds(const LineClock& clock, std::uint64_t record, std::int64_t* elapsed);

// Lays out the line for record into out, line end included; the bytes of
// the room after the line may be overwritten. Returns its length. Never
// fails.
std::size_t FormatDataLine(const StatRecord& record, OutputFormat format, char* out);

// Writes the header row that begins every file of format, and standard
// output: the csv column names; nothing for the other formats. A failed
// write shows in the stream's state. No result.
void WriteHeaderLine(OutputStream* stream, OutputFormat format);

// Lays out the csv line for record, number recordNumber in the input (of
// its group's first record with -M), into out: record, time, elapsed, the
// utilization column and the eight counters, comma-separated, LF at the
// end; time and elapsed are empty when the clock cannot tell. The bytes of
// the room after the line may be overwritten. Returns its length. Never
// fails.
std::size_t FormatCsvLine(const StatRecord& record, std::uint64_t recordNumber,
                          const LineClock& clock, char* out);

// Writes the line for record in format to stream; recordNumber and clock
// place a csv line and are not used by the other formats. Returns 0, or -1
// after writing "SRVTALLY: unable to write to output file" when the stream
// has failed.
std::int16_t WriteRecord(const StatRecord& record, std::uint64_t recordNumber,
                         const LineClock& clock, OutputStream* stream, OutputFormat format);

#endif  // SRVTALLY_REPORT_DATA_LINE_H_
