// The OpenMetrics text that promtool reads: nine gauge families, the
// utilization figure and the eight counters, each with its TYPE (and UNIT)
// and HELP lines, then one sample per data line; "# EOF" ends a document.
#ifndef SRVTALLY_REPORT_OPENMETRICS_LINE_H_
#define SRVTALLY_REPORT_OPENMETRICS_LINE_H_

#include <cstddef>
#include <string_view>

#include "common/records.h"
#include "report/time_axis.h"

// Family 0 is the utilization figure, family k + 1 counter k.
inline constexpr int kMetricFamilyCount = 9;

// The room FormatMetricFamilyHeader needs, and FormatMetricSample beyond
// the labels' length.
inline constexpr std::size_t kMetricHeaderRoom = 192;
inline constexpr std::size_t kMetricSampleRoom = 128;

// The last line of every document.
inline constexpr char kMetricsEnd[] = "# EOF\n";

// Lays out the lines that open family (0 to 8) into out. Returns their
// length.
std::size_t FormatMetricFamilyHeader(int family, char* out);

// Lays out the sample of family (0 to 8) for record at time nanos into
// out, labels ("{KEY=\"VALUE\",...}" or empty) after the name, the time in
// seconds with nine decimals when nanoDecimals, else three; out has room
// for kMetricSampleRoom + labels.size() bytes. Returns its length: 0 when
// the record has no value in the family (no utilization figure without
// maxPollingLoops).
std::size_t FormatMetricSample(const StatRecord& record, int family, NanoTime nanos,
                               bool nanoDecimals, std::string_view labels, char* out);

#endif  // SRVTALLY_REPORT_OPENMETRICS_LINE_H_
