// Writes the test summary at the end of a run: start, end and elapsed time,
// the run's counts and the range of every counter, in the data lines' format.
#ifndef SRVTALLY_REPORT_SUMMARY_H_
#define SRVTALLY_REPORT_SUMMARY_H_

#include <cstdint>

#include "common/output_stream.h"
#include "common/options.h"
#include "common/records.h"
#include "report/local_time.h"

// Writes the summary to stream and flushes it, the times in zone.
// Returns 0, or -1 when the heading, the last range line, or the flush at
// the end failed, or the stream had failed by then.
int WriteSummary(const TestTimes& times, const TimeZone& zone, OutputStream* stream,
                 std::int64_t recordsRead, std::int64_t recordsWritten,
                 const StatRecord& lowest, const StatRecord& highest,
                 OutputFormat format);

#endif  // SRVTALLY_REPORT_SUMMARY_H_
