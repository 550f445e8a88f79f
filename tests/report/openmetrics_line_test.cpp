// The openmetrics lines: every family's opening lines as promtool reads
// them, and the samples with and without labels, figure and nanoseconds.
#include "report/openmetrics_line.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Runs the OpenMetrics formatters into caller-supplied rooms and compares the exact bytes. Both
// formatters return the length they wrote, and the tests cut the text by that length instead of
// looking for a terminator. A family number selects the metric: 0 is the utilization figure, and
// family f from 1 up takes the f-th counter of the StatRecord.
std::string Sample(const StatRecord& record, int family, NanoTime nanos, bool nanoDecimals,
                   const std::string& labels) {
  // The room constant covers everything but the labels, so their length is added.
  std::string room(kMetricSampleRoom + labels.size(), '\0');
  return room.substr(
      0, FormatMetricSample(record, family, nanos, nanoDecimals, labels, room.data()));
}

TEST(FormatMetricFamilyHeader, OpensEveryFamilyAndGivesTheUnitOnlyToTheFirst) {
  std::string headers;
  for (int family = 0; family < kMetricFamilyCount; ++family) {
    char room[kMetricHeaderRoom];
    headers.append(room, FormatMetricFamilyHeader(family, room));
  }
  // The unit must be the suffix of the metric name in OpenMetrics, which holds for the name ending
  // in _percent; the counters open with TYPE and HELP alone.
  EXPECT_EQ(headers,
            "# TYPE srvtally_utilization_percent gauge\n"
            "# UNIT srvtally_utilization_percent percent\n"
            "# HELP srvtally_utilization_percent Utilization in percent\n"
            "# TYPE srvtally_min_polling_loops gauge\n"
            "# HELP srvtally_min_polling_loops Min polling loops\n"
            "# TYPE srvtally_max_polling_loops gauge\n"
            "# HELP srvtally_max_polling_loops Max polling loops\n"
            "# TYPE srvtally_bytes_received gauge\n"
            "# HELP srvtally_bytes_received Bytes received\n"
            "# TYPE srvtally_bytes_transmitted gauge\n"
            "# HELP srvtally_bytes_transmitted Bytes transmitted\n"
            "# TYPE srvtally_disk_bytes_read gauge\n"
            "# HELP srvtally_disk_bytes_read Disk bytes read\n"
            "# TYPE srvtally_disk_bytes_written gauge\n"
            "# HELP srvtally_disk_bytes_written Disk bytes written\n"
            "# TYPE srvtally_packets_routed gauge\n"
            "# HELP srvtally_packets_routed Packets routed\n"
            "# TYPE srvtally_stations_in_use gauge\n"
            "# HELP srvtally_stations_in_use Stations in use\n");
}

TEST(FormatMetricSample, WritesNameLabelsValueAndSeconds) {
  const StatRecord example{49, 200, 640, 512, 0, 96, 7, 4294967295u};
  // The quotes inside the value are already escaped here, and the formatter copies the label text
  // as given.
  const std::string labels = "{host=\"web \\\"1\\\"\"}";
  EXPECT_EQ(Sample(example, 0, 699649200500000000, false, labels),
            "srvtally_utilization_percent{host=\"web \\\"1\\\"\"} 75.0 699649200.500\n");
  EXPECT_EQ(Sample(example, 1, 699649200500000000, false, ""),
            "srvtally_min_polling_loops 49 699649200.500\n");
  EXPECT_EQ(Sample(example, 8, 1000000999000, true, ""),
            "srvtally_stations_in_use 4294967295 1000.000999000\n");
  // Family 6 reads the sixth field, 96. Its neighbours hold 0 and 7, so an index off by one would
  // show.
  EXPECT_EQ(Sample(example, 6, -1500000000, false, "{a=\"b\"}"),
            "srvtally_disk_bytes_written{a=\"b\"} 96 -1.500\n");
  // No figure, no sample; the counters all the same.
  const StatRecord idle{5, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Sample(idle, 0, 0, false, ""), "");
  EXPECT_EQ(Sample(idle, 2, 0, false, ""), "srvtally_max_polling_loops 0 0.000\n");

  // The longest sample keeps to its room (the sanitizers watch the rest).
  const StatRecord widest{4294967295u, 1, 0, 0, 0, 0, 0, 0};
  // Without labels the room is exactly kMetricSampleRoom, and it takes the longest time text with
  // its sign.
  EXPECT_EQ(Sample(widest, 0, -kLatestNanos, true, ""),
            "srvtally_utilization_percent -429496729600.0 "
            "-170141183460469231731687303715.884105727\n");
}

}  // namespace
