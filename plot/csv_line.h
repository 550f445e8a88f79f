// One of srvtally's csv lines read for the picture: the record number, the
// time, the utilization and the bytes received and transmitted; the other
// fields are only checked to be digits. A plain reader, and a quick one for
// a line with 128 readable bytes from its start, which reads the same lines.
#ifndef SRVTALLY_PLOT_CSV_LINE_H_
#define SRVTALLY_PLOT_CSV_LINE_H_

#include <cstddef>
#include <cstdint>

// The bytes from a line's start that ReadCsvLineQuickly may read.
constexpr std::size_t kQuickLineBytes = 128;

struct CsvSample {
  std::uint64_t record = 0;  // when wanted
  std::int64_t time = 0;     // seconds since 1970, when wanted and timed
  bool timed = false;
  bool hasUtilization = false;
  std::int64_t tenths = 0;  // of a percent, when hasUtilization
  std::uint32_t received = 0;
  std::uint32_t transmitted = 0;
};

// Reads the line from line to end, its '\n' (which is read; nothing after
// it is). The record number and the time are read when wanted; otherwise
// they are only checked in shape. Returns true with *sample set, or false
// when the line is not srvtally's csv.
bool ReadCsvLine(const char* line, const char* end, bool wanted, CsvSample* sample);

// Reads the line at line as ReadCsvLine does, when kQuickLineBytes bytes
// from line may be read. Returns its '\n' with *sample set, or nullptr when
// ReadCsvLine must decide: no '\n' lies within those bytes, or the line is
// not one this reader takes (every line it takes, ReadCsvLine takes alike).
const char* ReadCsvLineQuickly(const char* line, bool wanted, CsvSample* sample);

#endif  // SRVTALLY_PLOT_CSV_LINE_H_
