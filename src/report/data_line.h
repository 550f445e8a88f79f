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

// What FormatCsvLine keeps from one line to the next, so that a line
// whose record follows the last one's needs no division: the place of the
// last line on the time axis, the distance to the next, and the date text
// of the last line's day. It only ever saves work: a clock whose memo is
// empty, or holds anything at all, gives the same lines.
struct LineClockMemo {
  std::uint64_t record = 0;      // the record of the last timed line; 0: none
  std::int64_t elapsed = 0;      // its elapsed seconds
  std::uint64_t remainder = 0;   // (record - 1) * span % records
  std::uint64_t step = 0;        // records from one line to the next; 0: not known
  std::int64_t stepSeconds = 0;  // step * span / records
  std::uint64_t stepRemainder = 0;  // step * span % records
  std::int64_t dayStart = 0;     // the first second of the day of date
  bool dated = false;            // date holds the text of that day
  char date[16] = {};            // "YYYY-MM-DDT", then padding
  // The last line's first three columns with their commas, from which the
  // next line's are made by adding to the digits in place.
  std::uint64_t textRecord = 0;  // the record they are of; 0: none to add to
  std::int64_t textElapsed = 0;  // its elapsed seconds; the time is start + these
  bool textTimed = false;        // the time and elapsed columns are not empty
  std::uint8_t textMinute = 0;   // the minute and second of the hour shown
  std::uint8_t textSecond = 0;
  std::uint8_t recordEnd = 0;    // the end of the record's digits in text
  std::uint8_t textLength = 0;
  char text[64] = {};
};

// The time axis of the csv lines, fixed for a run: a record's elapsed time
// is (record - 1) * interval when an interval is given, else
// (record - 1) * span / records when the input's record count is known and
// the span is not negative; otherwise it is not known. The memo is the
// layout's own and is updated through a const clock.
struct LineClock {
  std::int32_t startTime = 0;
  std::int64_t span = 0;       // endTime - startTime
  std::uint64_t records = 0;   // whole records in the input; 0: not known
  std::int64_t interval = 0;   // seconds from one record to the next; 0: none
  mutable LineClockMemo memo = {};
};

// Sets elapsed to the whole seconds from the start to record number record
// (from 1). Returns true, or false with elapsed untouched when the clock
// cannot tell.
bool GetElapsedSeconds(const LineClock& clock, std::uint64_t record, std::int64_t* elapsed);

// The two ways of making the digits of a line; both give the same bytes.
enum DigitPath : std::int16_t {
  DIGITS_SCALAR = 0,  // integer arithmetic and a table of four-digit groups
  DIGITS_AVX2 = 1,    // all eight counters at once in AVX2 registers
};

// Returns true when this processor can run path.
bool IsDigitPathSupported(DigitPath path);

// Returns the path every line is laid out with. The first call (or the
// first line) chooses it once: the scalar path when the environment holds
// SRVTALLY_SIMD=scalar or the processor has no AVX2, else AVX2.
DigitPath CurrentDigitPath();

// Lays out every later line with path (for the tests and the exhaustive
// check). Returns 0, or -1 with the choice unchanged when the processor
// cannot run it.
int SelectDigitPath(DigitPath path);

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
// when the stream has failed.
std::int16_t WriteRecord(const StatRecord& record, std::uint64_t recordNumber,
                         const LineClock& clock, OutputStream* stream, OutputFormat format);

#endif  // SRVTALLY_REPORT_DATA_LINE_H_
