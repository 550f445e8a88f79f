// The influx line: the exact layout, the utilization field left out
// without a figure, and the longest line within its room.
#include "report/influx_line.h"

#include <string>

#include <gtest/gtest.h>

namespace {

std::string Line(const StatRecord& record, NanoTime nanos, const std::string& tags) {
  std::string room(kInfluxLineRoom + tags.size(), '\0');
  return room.substr(0, FormatInfluxLine(record, nanos, tags, room.data()));
}

TEST(FormatInfluxLine, LaysOutTheLineProtocol) {
  const StatRecord example{49, 200, 640, 512, 0, 96, 7, 12};
  EXPECT_EQ(Line(example, 699649200000000000, ",host=web\\ 1"),
            "srvtally,host=web\\ 1 utilization=75.0,min_polling_loops=49i,max_polling_loops=200i,"
            "bytes_received=640i,bytes_transmitted=512i,disk_bytes_read=0i,"
            "disk_bytes_written=96i,packets_routed=7i,stations_in_use=12i 699649200000000000\n");
  // No figure without maxPollingLoops; no tags, no comma after the name.
  EXPECT_EQ(Line({5, 0, 1, 2, 3, 4, 5, 6}, -1500000000, ""),
            "srvtally min_polling_loops=5i,max_polling_loops=0i,bytes_received=1i,"
            "bytes_transmitted=2i,disk_bytes_read=3i,disk_bytes_written=4i,packets_routed=5i,"
            "stations_in_use=6i -1500000000\n");
}

TEST(FormatInfluxLine, KeepsTheLongestLineInItsRoom) {
  const std::uint32_t top = 4294967295u;
  const StatRecord widest{top, 1, top, top, top, top, top, top};
  std::string room(kInfluxLineRoom + 2, '#');
  const std::size_t length = FormatInfluxLine(widest, -kLatestNanos, "", room.data());
  EXPECT_LE(length, kInfluxLineRoom);
  EXPECT_EQ(room.substr(0, 47), "srvtally utilization=-429496729600.0,min_pollin");
  EXPECT_EQ(room.substr(length - 42, 42), " -170141183460469231731687303715884105727\n");
  EXPECT_EQ(room.substr(length), std::string(kInfluxLineRoom + 2 - length, '#'));
}

}  // namespace
