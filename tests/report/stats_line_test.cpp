// Tests of the statistics line: its header and a line of every statistic
// byte for byte, the empty utilization fields, the means against printf and
// the JSON summary's rule, when it replaces the median line, and the
// write-failure result.
#include "report/stats_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/data_line.h"
#include "report/json_summary.h"

namespace {

// Checks the CSV statistics line that stands for a group of records, against fixed text and
// against the other formatters it has to agree with. ExampleGroup builds a GroupStatistics by
// hand, Header and Line turn it into strings, and the tests then change single fields to reach the
// edge cases. Columns come in the order record, time, elapsed, utilization, then the counters, and
// each value column is repeated for the requested statistics in the order requested. The last test
// goes through WriteStatsLine and a real descriptor, where a failure shows up late because the
// stream buffers.
std::string Header(const std::vector<GroupStatistic>& stats) {
  char text[kMaxStatsLine];
  return std::string(text, FormatStatsHeader(stats, text));
}

// Formats one line with a cache of its own, so nothing carries over between calls. The default
// clock leaves time and elapsed empty, so default lines begin with "61,,,"; the tests below cut at
// that fixed length.
std::string Line(const GroupStatistics& statistics, const std::vector<GroupStatistic>& stats,
                 std::uint64_t number = 61, const LineClock& clock = LineClock{}) {
  char text[kMaxStatsLine];
  CsvLeadCache cache;
  return std::string(text, FormatStatsLine(statistics, stats, number, clock, &cache, text));
}

// A group of 4 records: utilization figures 89, 90, 100 and -250; counter c
// from c * 10 up, the last counter at the ends of its range.
GroupStatistics ExampleGroup() {
  GroupStatistics statistics{};
  statistics.records = 4;
  // Sorted, the figures are -250, 89, 90 and 100. The 179 is the sum of the middle two, twice the
  // median, so the line prints 89.5; the closing 29 is the sum of all four, which gives the mean
  // 29 / 4 = 7.250.
  statistics.utilization = {4, 179, -250.0f, 100.0f, 100.0f, {100.0f, 100.0f, 100.0f}, 29};
  for (std::uint32_t c = 0; c < kCounterCount; ++c) {
    // The four values of counter c are c * 10 to c * 10 + 3. The median field holds the lower
    // middle one, c * 10 + 1, and the sum is 4 * c * 10 + 6; for c = 2 that is 86, printed as the
    // mean 21.500.
    statistics.counters[c] = {c * 10 + 1, c * 10, c * 10 + 3, c * 10 + 2,
                              {c * 10 + 3, c * 10 + 3, c * 10 + 3}, 4 * c * 10 + 6};
  }
  // The sum is twice 4294967295, which needs more than 32 bits; over 4 records the mean is
  // 2147483647.500.
  statistics.counters[7] = {2147483647u, 0, 4294967295u, 4294967295u,
                            {4294967295u, 4294967295u, 4294967295u}, 8589934590u};
  return statistics;
}

TEST(FormatStatsHeader, NamesEveryColumnOnceForEachStatisticInTheOrderGiven) {
  EXPECT_EQ(Header({STAT_MIN, STAT_MAX}),
            "record,time,elapsed,utilization_min,utilization_max,min_polling_loops_min,"
            "min_polling_loops_max,max_polling_loops_min,max_polling_loops_max,"
            "bytes_received_min,bytes_received_max,bytes_transmitted_min,"
            "bytes_transmitted_max,disk_bytes_read_min,disk_bytes_read_max,"
            "disk_bytes_written_min,disk_bytes_written_max,packets_routed_min,"
            "packets_routed_max,stations_in_use_min,stations_in_use_max\n");
  // The percentiles are asked for out of rank order, P99 before P90, so a header that sorted its
  // statistics would not match.
  EXPECT_EQ(Header({STAT_P99, STAT_MEDIAN, STAT_LAST, STAT_MEAN, STAT_P90, STAT_P95}),
            "record,time,elapsed,utilization_p99,utilization_median,utilization_last,"
            "utilization_mean,utilization_p90,utilization_p95,min_polling_loops_p99,"
            "min_polling_loops_median,min_polling_loops_last,min_polling_loops_mean,"
            "min_polling_loops_p90,min_polling_loops_p95,max_polling_loops_p99,"
            "max_polling_loops_median,max_polling_loops_last,max_polling_loops_mean,"
            "max_polling_loops_p90,max_polling_loops_p95,bytes_received_p99,"
            "bytes_received_median,bytes_received_last,bytes_received_mean,bytes_received_p90,"
            "bytes_received_p95,bytes_transmitted_p99,bytes_transmitted_median,"
            "bytes_transmitted_last,bytes_transmitted_mean,bytes_transmitted_p90,"
            "bytes_transmitted_p95,disk_bytes_read_p99,disk_bytes_read_median,"
            "disk_bytes_read_last,disk_bytes_read_mean,disk_bytes_read_p90,disk_bytes_read_p95,"
            "disk_bytes_written_p99,disk_bytes_written_median,disk_bytes_written_last,"
            "disk_bytes_written_mean,disk_bytes_written_p90,disk_bytes_written_p95,"
            "packets_routed_p99,packets_routed_median,packets_routed_last,packets_routed_mean,"
            "packets_routed_p90,packets_routed_p95,stations_in_use_p99,stations_in_use_median,"
            "stations_in_use_last,stations_in_use_mean,stations_in_use_p90,"
            "stations_in_use_p95\n");
}

TEST(FormatStatsLine, WritesEachStatisticOfEachColumnInTheOrderGiven) {
  const GroupStatistics group = ExampleGroup();
  // 1992-03-04T19:05:09Z, a record every 10 seconds: record 61 at 600.
  const LineClock clock{699735909, 0, 0, 10};
  // Within a column the values follow the request: median, mean, min, last. Utilization has one
  // decimal, counters are whole numbers, and means have three decimals in both.
  EXPECT_EQ(Line(group, {STAT_MEDIAN, STAT_MEAN, STAT_MIN, STAT_LAST}, 61, clock),
            "61,1992-03-04T19:15:09Z,600,89.5,7.250,-250.0,100.0,"
            "1,1.500,0,2,11,11.500,10,12,21,21.500,20,22,31,31.500,30,32,41,41.500,40,42,"
            "51,51.500,50,52,61,61.500,60,62,2147483647,2147483647.500,0,4294967295\n");
  EXPECT_EQ(Line(group, {STAT_P95, STAT_MAX}),
            "61,,,100.0,100.0,3,3,13,13,23,23,33,33,43,43,53,53,63,63,4294967295,4294967295\n");
}

TEST(FormatStatsLine, LeavesTheUtilizationEmptyWithoutAFigure) {
  GroupStatistics group = ExampleGroup();
  // A count of 0 means that no record of the group had a utilization figure; the counters keep
  // their values.
  group.utilization = UtilizationStatistics{};
  // Eight statistics give eight empty fields, each still followed by its comma, so the columns
  // stay aligned with the header. The 25 characters are 5 for "61,,,", 8 commas and 12 for the
  // first four values of the first counter.
  EXPECT_EQ(Line(group, {STAT_MEDIAN, STAT_MEAN, STAT_MIN, STAT_MAX, STAT_P90, STAT_P95,
                         STAT_P99, STAT_LAST})
                .substr(0, 25),
            "61,,," + std::string(8, ',') + "1,1.500,0,3,");
}

TEST(FormatStatsLine, PrintsMeansAsTheJsonSummaryDoes) {
  struct Mean {
    std::int64_t sum;
    std::uint32_t count;
  };
  // Exact halves of a thousandth go to the even one, as printf takes them.
  std::vector<Mean> means = {{1, 16},  {3, 16},     {33, 16},       {1, 2000},
                             {5, 8},   {-1, 16},    {-1, 20000},    {0, 7},
                             {2, 3},   {100, 3},    {8589934590, 2}, {140733193355265, 32767},
                             {-250, 4}, {-14073748835532800, 32767}};
  // The fixed seed gives the same 20000 cases on each run, so a failure can be repeated.
  std::mt19937_64 random(3);
  for (int i = 0; i < 20000; ++i) {
    const auto count = static_cast<std::uint32_t>(1 + random() % 32767);
    const std::uint64_t most = std::uint64_t{count} * 4294967295u;
    // The remainder is taken first and then shifted right by 0 to 47 bits. Without the shift
    // nearly all sums would be huge and small quotients would hardly be tried.
    means.push_back({static_cast<std::int64_t>(random() % (most + 1) >> (random() % 48)), count});
  }
  GroupStatistics group = ExampleGroup();
  for (const Mean& mean : means) {
    // Both counts are set, so the utilization mean and the counter mean of one line come from the
    // same quotient.
    group.records = mean.count;
    group.utilization.count = mean.count;
    group.utilization.sum = mean.sum;
    // A negative sum wraps around here, which does no harm: the counter column is not looked at
    // for such a case.
    group.counters[0].sum = static_cast<std::uint64_t>(mean.sum);
    std::string expected;
    AppendQuotient(mean.sum, mean.count, &expected);
    // Dropping the 5 characters "61,,," leaves the utilization mean in front, and the first
    // counter's mean follows after the next comma.
    const std::string utilization = Line(group, {STAT_MEAN}).substr(5);
    ASSERT_EQ(utilization.substr(0, utilization.find(',')), expected)
        << mean.sum << " / " << mean.count;
    // Counter sums cannot be negative or exceed the sum of 32767 full 32-bit values, so other sums
    // are compared in the utilization column alone.
    if (mean.sum < 0 || mean.sum > 140733193355265) continue;
    // A counter's mean, and printf on the quotient of two doubles.
    char text[64];
    std::snprintf(text, sizeof text, "%.3f",
                  static_cast<double>(mean.sum) / static_cast<double>(mean.count));
    const std::string counter = utilization.substr(utilization.find(',') + 1);
    ASSERT_EQ(counter.substr(0, counter.find(',')), text) << mean.sum << " / " << mean.count;
  }
}

TEST(IsStatsLineWanted, AsksForMedianModeCsvAndMoreThanTheMedian) {
  // A lone median and an empty list both leave the ordinary median line in place; one further
  // statistic is enough to replace it.
  const struct {
    bool medianMode;
    OutputFormat format;
    std::vector<GroupStatistic> stats;
    bool wanted;
  } kCases[] = {
      {true, FORMAT_CSV, {STAT_MIN}, true},
      {true, FORMAT_CSV, {STAT_MEDIAN, STAT_MAX}, true},
      {true, FORMAT_CSV, {STAT_MEDIAN}, false},
      {true, FORMAT_CSV, {}, false},
      {false, FORMAT_CSV, {STAT_MIN}, false},
      {true, FORMAT_LOTUS, {STAT_MIN}, false},
  };
  for (const auto& c : kCases) {
    RunOptions options;
    options.medianMode = c.medianMode;
    options.format = c.format;
    options.stats = c.stats;
    EXPECT_EQ(IsStatsLineWanted(options), c.wanted) << c.stats.size() << " " << c.format;
  }
}

// The first three columns are those of the csv data line of the group's
// first record, from a fresh cache or from one carried from line to line.
TEST(FormatStatsLine, BeginsAsTheCsvDataLineOfItsFirstRecord) {
  const GroupStatistics group = ExampleGroup();
  const std::vector<GroupStatistic> stats = {STAT_MAX};
  const StatRecord record{49, 200, 640, 512, 0, 96, 7, 12};
  const LineClock kClocks[] = {{699735909, 3600, 4, 0}, {699735909, 3600, 0, 0},
                               {699735909, 0, 0, 10}};
  for (const LineClock& clock : kClocks) {
    // The cache lives as long as one clock, so its lines share it and no lead from one clock can
    // reach the next.
    CsvLeadCache carried;
    // The numbers rise and then fall back to 4, so a cache that counted on rising record numbers
    // would give a wrong lead.
    for (std::uint64_t number : {std::uint64_t{1}, std::uint64_t{61}, std::uint64_t{121},
                                 std::uint64_t{4}}) {
      const LinePlan plan{FORMAT_CSV, VectorPaths{}, clock};
      char data[kDataLineRoom];
      CsvLeadCache fresh;
      const std::string dataLine(data, FormatDataLine(plan, record, number, &fresh, data));
      // 75.0 is the utilization of this record (49 and 200), the first value after the lead, so
      // the cut keeps record, time and elapsed with their commas.
      const std::string lead = dataLine.substr(0, dataLine.find("75.0"));
      SCOPED_TRACE(dataLine);
      EXPECT_EQ(Line(group, stats, number, clock).substr(0, lead.size()), lead);
      char text[kMaxStatsLine];
      const std::string line(text,
                             FormatStatsLine(group, stats, number, clock, &carried, text));
      EXPECT_EQ(line.substr(0, lead.size()), lead);
    }
  }
}

TEST(WriteStatsLine, ReturnsMinusOneOnceTheStreamFails) {
  // Opening /dev/full succeeds, but writes to it fail with "no space left", which gives a real
  // write error without filling a disk.
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  OutputStream stream;
  AttachOutputStream(&stream, fd);
  const GroupStatistics group = ExampleGroup();
  const std::vector<GroupStatistic> stats = {STAT_MIN, STAT_MAX};
  CsvLeadCache cache;
  int result = 0;
  int lines = 0;
  // The early lines only fill the buffer and return 0; the error appears when the buffer is
  // written out. The limit ends the loop if no error is ever reported.
  while (result == 0 && lines < 100000) {
    result = WriteStatsLine(group, stats, 1, LineClock{}, &cache, "", &stream);
    ++lines;
  }
  EXPECT_EQ(result, -1);
  EXPECT_GT(lines, 1);
  // The failure sticks: later lines and the close report it too.
  EXPECT_EQ(WriteStatsLine(group, stats, 1, LineClock{}, &cache, "", &stream), -1);
  EXPECT_EQ(CloseOutputStream(&stream), -1);
}

}  // namespace
