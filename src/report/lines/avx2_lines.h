// The data lines laid out with AVX2, all eight counters of a record at once
// and each line front to back straight into out. The program calls these
// only where the processor has AVX2: this unit alone is compiled for it.
#ifndef SRVTALLY_REPORT_LINES_AVX2_LINES_H_
#define SRVTALLY_REPORT_LINES_AVX2_LINES_H_

#include <cstddef>
#include <cstdint>

#include "common/records.h"

// The room the layouts below need at out: the 16-byte store of the last
// counter of the longest csv columns ends at byte 15 + 7 * 11 + 16 = 108.
inline constexpr std::size_t kAvx2LineRoom = 112;

// As LayDelimitedLineScalar: the same bytes. Returns the line's length.
std::size_t LayDelimitedLineAvx2(const StatRecord& record, char separator, char* out);

// As LayScreenLineScalar: the same bytes. Returns the line's length.
std::size_t LayScreenLineAvx2(const StatRecord& record, char* out);

// As LayCsvColumnsScalar: the same bytes. Returns their length.
std::size_t LayCsvColumnsAvx2(const StatRecord& record, char* out);

#endif  // SRVTALLY_REPORT_LINES_AVX2_LINES_H_
