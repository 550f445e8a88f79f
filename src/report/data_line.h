// Writes one data line per record: the utilization figure, then the six
// other counters, comma-separated (Lotus), tab-separated (Excel) or in
// right-aligned columns of 10 (Screen), each line ending in CR LF.
#ifndef SRVTALLY_REPORT_DATA_LINE_H_
#define SRVTALLY_REPORT_DATA_LINE_H_

#include <cstddef>

#include "common/output_stream.h"
#include "common/options.h"
#include "common/records.h"

// The room FormatDataLine needs at out: the longest line, with room to
// spare for the fixed-size copy that puts a line there.
inline constexpr std::size_t kMaxDataLine = 160;

// Lays out the line for record into out, line end included; the bytes of
// the room after the line may be overwritten. Returns its length. Never
// fails.
std::size_t FormatDataLine(const StatRecord& record, OutputFormat format, char* out);

// Writes the line for record to stream. Returns 0, or -1 after writing
// "SRVTALLY: unable to write to output file" when the stream has failed.
std::int16_t WriteRecord(const StatRecord& record, OutputStream* stream,
                         OutputFormat format);

#endif  // SRVTALLY_REPORT_DATA_LINE_H_
