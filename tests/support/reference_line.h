// Test support: the data line of a record laid out the plain way, with
// snprintf and the format strings the lines are defined by, to compare the
// program's own layout against.
#ifndef SRVTALLY_TESTS_SUPPORT_REFERENCE_LINE_H_
#define SRVTALLY_TESTS_SUPPORT_REFERENCE_LINE_H_

#include <cstdint>
#include <string>

#include "common/records.h"
#include "report/data_line.h"

// The line of record in format 0 (Lotus), 1 (Excel) or 2 (Screen), ending
// in "\r\n". A maxPollingLoops of 0 leaves the utilization column empty.
std::string ReferenceLine(const StatRecord& record, int format);

// The csv line of record number number on clock, LF at the end: the time
// from FormatUtcTime (empty after the year 9999) and the elapsed seconds
// from GetElapsedSeconds, the rest printed with the formats the line is
// defined by.
std::string ReferenceCsvLine(const StatRecord& record, std::uint64_t number,
                             const LineClock& clock);

#endif  // SRVTALLY_TESTS_SUPPORT_REFERENCE_LINE_H_
