// End to end on the built binary: the statistics of each -M group in csv
// (--stats), against pandas on random inputs, in a series, and the median
// alone as -M has always written it.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/run_program.h"

namespace {

const char kPython[] = "/usr/bin/python3";

ProgramResult Convert(const ScratchDir& dir, std::vector<std::string> args,
                      const std::string& out = "") {
  ProgramRun run;
  run.dir = dir.path;
  run.args = std::move(args);
  run.stdoutPath = out;
  return RunSrvtally(run);
}

// Returns the first three columns of every line of a csv text.
std::vector<std::string> LeadColumns(const std::string& csv) {
  std::vector<std::string> leads;
  std::size_t at = 0;
  while (at < csv.size()) {
    const std::size_t end = csv.find('\n', at);
    std::size_t cut = at;
    for (int comma = 0; comma < 3; ++comma) cut = csv.find(',', cut) + 1;
    leads.push_back(csv.substr(at, cut - at));
    at = end + 1;
  }
  return leads;
}

// Random records with counters often at 0 and 4294967295, polling loops
// that mostly give a figure from 0 to 100, sometimes none or one below 0;
// and, for groups of group records, group 2 without a figure, group 3 all
// at 4294967295 and group 4 all 0.
std::vector<StatRecord> RandomRecords(std::size_t count, std::size_t group, std::uint32_t seed) {
  std::mt19937 random(seed);
  auto next = [&random]() { return static_cast<std::uint32_t>(random()); };
  std::vector<StatRecord> records(count);
  for (std::size_t i = 0; i < count; ++i) {
    StatRecord& record = records[i];
    for (int c = 0; c < kCounterCount; ++c) {
      const std::uint32_t pick = next() % 6;
      Counter(record, c) = pick == 0 ? 0 : pick == 1 ? 0xFFFFFFFFu : next() >> (next() % 32);
    }
    const std::uint32_t shape = next() % 10;
    if (shape < 7) {
      record.maxPollingLoops = 1 + next() % 100000;
      record.minPollingLoops = next() % (record.maxPollingLoops + 1);
    } else if (shape == 7) {
      record.maxPollingLoops = 0;
    }
    const std::size_t index = i / group;
    if (index == 2) record.maxPollingLoops = 0;
    if (index == 3) record = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                              0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    if (index == 4) record = {};
  }
  return records;
}

TEST(SrvtallyStats, AgreesWithPandasOnEveryField) {
  if (!FileExists(kPython) ||
      RunCommand({kPython, "-c", "import pandas"}, "", {}, ScratchDir()).status != 0) {
    GTEST_SKIP() << "pandas for /usr/bin/python3 is not installed (Debian: python3-pandas)";
  }
  const struct {
    std::size_t group;
    std::size_t records;  // each case but the first ends in a short group
    const char* stats;
  } kCases[] = {
      {1, 400, "median,min,max,mean,p90,p95,p99,last"},
      {2, 301, "p95,last,min,median,p99,mean,max,p90"},
      {60, 60 * 40 + 59, "median,min,max,mean,p90,p95,p99,last"},
      {32767, 2 * 32767 + 1000, "p99,mean,last,p90,median,max,p95,min"},
  };
  ScratchDir dir;
  std::vector<std::string> script = {
      kPython, SRVTALLY_SOURCE_DIR "/tests/driver/group_statistics_reference.py"};
  std::string agreed;
  std::uint32_t seed = 7;
  for (const auto& c : kCases) {
    const std::string group = std::to_string(c.group);
    SCOPED_TRACE("-M" + group);
    const std::string data = "in" + group + ".dat";
    WriteFileBytes(dir.Path(data),
                   MakeServerData({699735909, 699735909 + 86400},
                                  RandomRecords(c.records, c.group, seed++)));
    const std::string stats = dir.Path("stats" + group + ".csv");
    const std::string medians = dir.Path("median" + group + ".csv");
    const std::string list = std::string("--stats=") + c.stats;
    ASSERT_EQ(Convert(dir, {data, "-M" + group, "--format=csv", list}, stats).status, 0);
    ASSERT_EQ(Convert(dir, {data, "-M" + group, "--format=csv"}, medians).status, 0);
    // Each line stands where the median line of its group stands.
    EXPECT_EQ(LeadColumns(ReadFileBytes(stats)), LeadColumns(ReadFileBytes(medians)));
    script.insert(script.end(), {dir.Path(data), stats, group, c.stats});
    agreed += "M=" + group + ": " + std::to_string(c.records / c.group) + " lines agree\n";
  }
  const CommandResult reference = RunCommand(script, dir.path, {}, dir);
  EXPECT_EQ(reference.out, agreed) << reference.err;
  EXPECT_EQ(reference.status, 0) << reference.err;
}

TEST(SrvtallyStats, KeepsTheMedianLinesForTheMedianAlone) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"),
                 MakeServerData({699735909, 699735909 + 600}, RandomRecords(100, 7, 3)));
  const ProgramResult median = Convert(dir, {"in.dat", "-M7", "--format=csv"});
  const ProgramResult alone = Convert(dir, {"in.dat", "-M7", "--format=csv", "--stats=median"});
  EXPECT_EQ(alone.out, median.out);
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(median.out.substr(0, 20), "record,time,elapsed,");
}

// Every file of the series begins with the statistics header, groups run
// on from file to file, and the summary counts the statistics lines.
TEST(SrvtallyStats, BeginsEveryFileOfTheSeriesWithItsHeader) {
  ScratchDir dir;
  std::vector<StatRecord> records;
  for (std::uint32_t i = 1; i <= 9; ++i) records.push_back({i, 10 * i, i, 0, 0, 0, 0, 0});
  WriteFileBytes(dir.Path("in.dat"), MakeServerData({699735909, 699735909 + 90}, records));
  const ProgramResult result =
      Convert(dir, {"in.dat", "RUN", "-M2", "-N2", "--format=csv", "--stats=last,mean", "-q"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string header =
      "record,time,elapsed,utilization_last,utilization_mean,min_polling_loops_last,"
      "min_polling_loops_mean,max_polling_loops_last,max_polling_loops_mean,"
      "bytes_received_last,bytes_received_mean,bytes_transmitted_last,"
      "bytes_transmitted_mean,disk_bytes_read_last,disk_bytes_read_mean,"
      "disk_bytes_written_last,disk_bytes_written_mean,packets_routed_last,"
      "packets_routed_mean,stations_in_use_last,stations_in_use_mean\n";
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")),
            header +
                "1,1992-03-04T19:05:09Z,0,90.0,90.000,2,1.500,20,15.000,2,1.500,"
                "0,0.000,0,0.000,0,0.000,0,0.000,0,0.000\n"
                "3,1992-03-04T19:05:29Z,20,90.0,90.000,4,3.500,40,35.000,4,3.500,"
                "0,0.000,0,0.000,0,0.000,0,0.000,0,0.000\n");
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY1")),
            header +
                "5,1992-03-04T19:05:49Z,40,90.0,90.000,6,5.500,60,55.000,6,5.500,"
                "0,0.000,0,0.000,0,0.000,0,0.000,0,0.000\n"
                "7,1992-03-04T19:06:09Z,60,90.0,90.000,8,7.500,80,75.000,8,7.500,"
                "0,0.000,0,0.000,0,0.000,0,0.000,0,0.000\n");
  EXPECT_FALSE(FileExists(dir.Path("RUN.TY2")));
  EXPECT_NE(ReadFileBytes(dir.Path("RUN.SUM")).find("Records Read:,9\r\nRecords Written:,4\r\n"),
            std::string::npos);
}

// Labels come after every statistic, in the header and on every line, as
// on the csv lines without --stats.
TEST(SrvtallyStats, EndsEveryLineWithTheLabelColumns) {
  ScratchDir dir;
  std::vector<StatRecord> records;
  for (std::uint32_t i = 1; i <= 4; ++i) records.push_back({i, 10 * i, i, 0, 0, 0, 0, 0});
  WriteFileBytes(dir.Path("in.dat"), MakeServerData({699735909, 699735909 + 40}, records));
  const ProgramResult result = Convert(
      dir, {"in.dat", "-M2", "--format=csv", "--stats=max", "--label", "host=web 1",
            "--label=site=a,\"b\"", "-q"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "record,time,elapsed,utilization_max,min_polling_loops_max,max_polling_loops_max,"
            "bytes_received_max,bytes_transmitted_max,disk_bytes_read_max,"
            "disk_bytes_written_max,packets_routed_max,stations_in_use_max,host,site\n"
            "1,1992-03-04T19:05:09Z,0,90.0,2,20,2,0,0,0,0,0,web 1,\"a,\"\"b\"\"\"\n"
            "3,1992-03-04T19:05:29Z,20,90.0,4,40,4,0,0,0,0,0,web 1,\"a,\"\"b\"\"\"\n");
}

}  // namespace
