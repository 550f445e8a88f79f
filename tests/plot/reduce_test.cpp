// srvtally-plot-reduce on csv text made here: every column's figures
// against a slow reference over its samples, the column count at any
// length, and the lines it refuses.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/utc_time.h"
#include "support/run_command.h"
#include "support/run_program.h"

namespace {

// The csv header the reducer takes, held here as its contract, not taken
// from srvtally's own.
const char kHeader[] =
    "record,time,elapsed,utilization,min_polling_loops,max_polling_loops,bytes_received,"
    "bytes_transmitted,disk_bytes_read,disk_bytes_written,packets_routed,stations_in_use\n";

struct Sample {
  bool hasUtilization;
  int tenths;  // of a percent
  std::uint32_t received;
  std::uint32_t transmitted;
};

// Returns the samples of a made-up run of count records: spikes, gaps in
// the utilization, negative utilizations (a minimum of polling loops above
// the maximum) and long calm stretches.
std::vector<Sample> MakeSamples(int count) {
  std::vector<Sample> samples;
  std::uint64_t state = 12345;
  for (int i = 0; i < count; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto random = static_cast<std::uint32_t>(state >> 33);
    Sample sample;
    sample.hasUtilization = random % 17 != 0;
    sample.tenths = static_cast<int>(random % 1001) / 10 * 10;
    if (random % 23 == 0) sample.tenths = -static_cast<int>(random % 5000) * 10;
    sample.received = random % 97 == 0 ? 4294967295u : random % 50000;
    sample.transmitted = i % 1000 < 500 ? random % 3000 : 0;
    samples.push_back(sample);
  }
  return samples;
}

// Returns srvtally's csv of samples, the first at start, one a minute;
// without times when timed is false (as through a pipe).
std::string MakeCsv(const std::vector<Sample>& samples, std::int64_t start, bool timed) {
  std::string csv = kHeader;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    char time[32] = "";
    char elapsed[32] = "";
    if (timed) {
      FormatUtcTime(start + static_cast<std::int64_t>(i) * 60, time);
      std::snprintf(elapsed, sizeof elapsed, "%zu", i * 60);
    }
    char utilization[32] = "";
    if (s.hasUtilization) {
      std::snprintf(utilization, sizeof utilization, "%s%d.%d", s.tenths < 0 ? "-" : "",
                    std::abs(s.tenths) / 10, std::abs(s.tenths) % 10);
    }
    char line[200];
    std::snprintf(line, sizeof line, "%zu,%s,%s,%s,1,2,%u,%u,3,4,5,6\n", i + 1, time, elapsed,
                  utilization, s.received, s.transmitted);
    csv += line;
  }
  return csv;
}

// Runs the reduction on csv through a file in scratch.
CommandResult Reduce(const std::string& csv, const std::string& columns,
                     const ScratchDir& scratch) {
  WriteFileBytes(scratch.Path("in.csv"), csv);
  return RunCommand({"bash", "-c", "exec \"$0\" \"$1\" <\"$2\"", SRVTALLY_PLOT_REDUCE_BINARY,
                     columns, scratch.Path("in.csv")},
                    "", {}, scratch);
}

// Returns the tab-separated fields of each line of text.
std::vector<std::vector<std::string>> SplitPoints(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    std::vector<std::string> fields;
    std::istringstream fieldStream(line);
    std::string field;
    while (std::getline(fieldStream, field, '\t')) fields.push_back(field);
    lines.push_back(fields);
  }
  return lines;
}

// Checks the five figures at fields[first] against the values of one
// quantity of a column, by a slow two-pass reference: the lowest and
// highest exactly, the mean and the band of one standard deviation either
// side of it (within the lowest and highest) to ten digits.
void ExpectFigures(const std::vector<std::string>& fields, std::size_t first,
                   const std::vector<long double>& values) {
  ASSERT_GE(fields.size(), first + 5);
  if (values.empty()) {
    for (std::size_t i = first; i < first + 5; ++i) EXPECT_EQ(fields[i], "?");
    return;
  }
  long double sum = 0;
  for (long double v : values) sum += v;
  const long double mean = sum / static_cast<long double>(values.size());
  long double squares = 0;
  for (long double v : values) squares += (v - mean) * (v - mean);
  const long double deviation = std::sqrt(squares / static_cast<long double>(values.size()));
  const long double low = *std::min_element(values.begin(), values.end());
  const long double high = *std::max_element(values.begin(), values.end());
  const long double expected[5] = {low, std::max(low, mean - deviation), mean,
                                   std::min(high, mean + deviation), high};
  const char* names[5] = {"lowest", "band low", "mean", "band high", "highest"};
  const long double tolerance = 1e-9L * std::max({1.0L, std::fabs(low), std::fabs(high)});
  for (std::size_t i = 0; i < 5; ++i) {
    const long double got = std::strtold(fields[first + i].c_str(), nullptr);
    const bool exact = i == 0 || i == 4;
    EXPECT_NEAR(static_cast<double>(got), static_cast<double>(expected[i]),
                exact ? 0.0 : static_cast<double>(tolerance))
        << names[i] << ": " << fields[first + i];
  }
}

TEST(SrvtallyPlotReduce, GivesEachColumnTheFiguresOfItsSamples) {
  const std::int64_t start = 699649509;  // 1992-03-03T19:05:09Z
  struct Case {
    int samples;
    int columns;
    bool timed;
  };
  const Case cases[] = {
      {1, 1000, true},     {4, 1000, true},     {999, 1000, true},   {1000, 1000, true},
      {1001, 1000, true},  {16000, 1000, true}, {16001, 1000, false}, {100000, 1000, true},
      {100000, 3, false},  {7, 1, true},        {0, 10, true},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples in " + std::to_string(c.columns) +
                 " columns");
    const std::vector<Sample> samples = MakeSamples(c.samples);
    CommandResult reduced =
        Reduce(MakeCsv(samples, start, c.timed), std::to_string(c.columns), scratch);
    ASSERT_EQ(reduced.status, 0) << reduced.err;
    EXPECT_EQ(reduced.err, "");
    std::istringstream lines(reduced.out);
    std::string mark;
    std::size_t count = 0, perColumn = 0, columns = 0;
    int timed = -1;
    lines >> mark >> count >> perColumn >> columns >> timed;
    ASSERT_EQ(mark, "#") << reduced.out.substr(0, 200);
    EXPECT_EQ(count, static_cast<std::size_t>(c.samples));
    EXPECT_EQ(timed, c.timed ? 1 : 0);
    EXPECT_LE(columns, static_cast<std::size_t>(c.columns));
    ASSERT_GE(perColumn, 1u);
    EXPECT_EQ(columns, (count + perColumn - 1) / perColumn);
    // Up to one sample a column: each point is one; from eight: the
    // columns asked for are mostly used.
    if (c.samples <= c.columns) {
      EXPECT_EQ(perColumn, 1u);
    }
    if (c.samples >= 8 * c.columns) {
      EXPECT_GT(columns * 9, static_cast<std::size_t>(c.columns) * 8);
    }
    const std::vector<std::vector<std::string>> points =
        SplitPoints(reduced.out.substr(reduced.out.find('\n') + 1));
    // A line a column, and the end line after them.
    ASSERT_EQ(points.size(), columns == 0 ? 0 : columns + 1);
    int misses = 0;
    for (std::size_t column = 0; column < points.size() && misses < 3; ++column) {
      const bool end = column == columns;
      const std::size_t first = (end ? column - 1 : column) * perColumn;
      const std::vector<std::string>& fields = points[column];
      SCOPED_TRACE("column " + std::to_string(column));
      ASSERT_EQ(fields.size(), 18u);
      EXPECT_EQ(fields[0], std::to_string(end ? count + 1 : first + 1));
      const std::int64_t time = start + static_cast<std::int64_t>(first) * 60;
      EXPECT_EQ(fields[1], c.timed && !end ? std::to_string(time) : "?");
      const std::size_t last = std::min(samples.size(), first + perColumn);
      EXPECT_EQ(fields[2], end ? "0" : std::to_string(last - first));
      std::vector<long double> utilization, received, transmitted;
      for (std::size_t i = first; i < last; ++i) {
        if (samples[i].hasUtilization) utilization.push_back(samples[i].tenths / 10.0L);
        received.push_back(samples[i].received);
        transmitted.push_back(samples[i].transmitted);
      }
      ExpectFigures(fields, 3, utilization);
      ExpectFigures(fields, 8, received);
      ExpectFigures(fields, 13, transmitted);
      if (HasFailure()) ++misses;
    }
  }
}

TEST(SrvtallyPlotReduce, RefusesTextThatIsNotSrvtallysCsv) {
  const std::string line = "1,1992-03-03T19:05:09Z,0,75.0,268,1055,81459,509444,1,2,3,4\n";
  // 30000 samples, several of the reduction's blocks.
  const std::string many = MakeCsv(MakeSamples(30000), 699649509, true);
  struct Case {
    const char* what;
    std::string input;
    std::string columns;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"no input", "", "10", 1, "line 1 is not srvtally's csv"},
      {"another header", "a,b\n" + line, "10", 1, "line 1 is not"},
      {"Lotus lines", "75.0,81459,509444,1,2,3,4\n", "10", 1, "line 1 is not"},
      {"CR LF ends", std::string(kHeader).insert(sizeof kHeader - 2, "\r") + line, "10", 1,
       "line 1 is not"},
      {"a line cut off", kHeader + line + "2,1992", "10", 1, "line 3 is not"},
      {"a field too few", kHeader + std::string("1,,,75.0,1,2,3,4,5,6,7\n"), "10", 1,
       "line 2 is not"},
      {"a bad time", kHeader + std::string("1,1992-03-03 19:05:09,0,75.0,1,2,3,4,5,6,7,8\n"),
       "10", 1, "line 2 is not"},
      {"a bad utilization", kHeader + std::string("1,,,75,1,2,3,4,5,6,7,8\n"), "10", 1,
       "line 2 is not"},
      {"a counter over 32 bits", kHeader + std::string("1,,,,1,2,4294967296,4,5,6,7,8\n"), "10",
       1, "line 2 is not"},
      {"a line longer than a megabyte", kHeader + std::string(1 << 21, '1') + "\n", "10", 1,
       "line 2 is not"},
      {"a bad line after many good ones", many + "x\n", "10", 1, "line 30002 is not"},
      {"no columns", kHeader + line, "0", 2, "COLUMNS must be"},
      {"columns not a number", kHeader + line, "1e3", 2, "COLUMNS must be"},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandResult reduced = Reduce(c.input, c.columns, scratch);
    EXPECT_EQ(reduced.status, c.status);
    EXPECT_EQ(reduced.out, "");
    EXPECT_NE(reduced.err.find(c.message), std::string::npos) << reduced.err;
  }
}

}  // namespace
