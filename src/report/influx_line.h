// One data line in InfluxDB line protocol: the measurement srvtally with
// the run's tags, the utilization field (when there is a figure) and the
// eight counters as integer fields, the time in nanoseconds, LF.
#ifndef SRVTALLY_REPORT_INFLUX_LINE_H_
#define SRVTALLY_REPORT_INFLUX_LINE_H_

#include <cstddef>
#include <string_view>

#include "common/records.h"
#include "report/time_axis.h"

// The room FormatInfluxLine needs at out beyond the tags' length.
inline constexpr std::size_t kInfluxLineRoom = 384;

// Lays out the line of record at time nanos into out, tags (each
// ",KEY=VALUE", escaped, or empty) after the measurement; out has room for
// kInfluxLineRoom + tags.size() bytes. Returns its length. Never fails.
std::size_t FormatInfluxLine(const StatRecord& record, NanoTime nanos, std::string_view tags,
                             char* out);

#endif  // SRVTALLY_REPORT_INFLUX_LINE_H_
