// The data lines laid out with integer arithmetic and the table of
// four-digit groups: each line back to front in a scratch area, every
// counter as a fixed block of ten digits, then copied out in one block.
#ifndef SRVTALLY_REPORT_LINES_SCALAR_LINES_H_
#define SRVTALLY_REPORT_LINES_SCALAR_LINES_H_

#include <cstddef>
#include <cstdint>

#include "common/records.h"

// The room the layouts below need at out: a line and the rest of the
// fixed-size copy that puts it there.
inline constexpr std::size_t kScalarLineRoom = 128;

// Lays out the Lotus (separator ',') or Excel ('\t') line of record at out:
// the utilization column and the six counters after it, CR LF at the end.
// Returns its length.
std::size_t LayDelimitedLineScalar(const StatRecord& record, char separator, char* out);

// Lays out the Screen line of record at out: every column right-aligned in
// 10, one space between them, CR LF at the end. Returns its length.
std::size_t LayScreenLineScalar(const StatRecord& record, char* out);

// Lays out the columns of record's csv line that follow its lead at out:
// the utilization column and all eight counters, comma-separated, LF at
// the end. Returns their length.
std::size_t LayCsvColumnsScalar(const StatRecord& record, char* out);

#endif  // SRVTALLY_REPORT_LINES_SCALAR_LINES_H_
