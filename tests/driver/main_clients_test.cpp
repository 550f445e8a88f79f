// The csv format and the JSON summary read by the tools people analyse
// runs with: pandas, sqlite3, jq and Python's json module, as installed.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/run_program.h"

namespace {

const char kPython[] = "/usr/bin/python3";

// A run of 500 records, one every two seconds, with counters that every
// client must read as the same integers.
std::string ClientData() {
  std::vector<StatRecord> records;
  for (std::uint32_t i = 0; i < 500; ++i) {
    records.push_back({i % 7, 10 + i % 3, 4000000000u - i, i * 1000, i, 2 * i, i % 5, 30});
  }
  return MakeServerData({699735909, 699735909 + 1000}, records);
}

// Runs srvtally in dir with args and fails the test unless it succeeds.
void Convert(const ScratchDir& dir, std::vector<std::string> args, const std::string& out = "") {
  ProgramRun run;
  run.dir = dir.path;
  run.args = std::move(args);
  run.stdoutPath = out;
  ProgramResult result = RunSrvtally(run);
  ASSERT_EQ(result.status, 0) << result.err;
}

TEST(SrvtallyClients, PandasReadsTheCsvWithTypesAndATimeAxis) {
  if (FindInPath("python3").empty() ||
      RunCommand({kPython, "-c", "import pandas"}, "", {}, ScratchDir()).status != 0) {
    GTEST_SKIP() << "pandas for /usr/bin/python3 is not installed (Debian: python3-pandas)";
  }
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), ClientData());
  Convert(dir, {"in.dat", "RUN", "--format=csv", "-N300"});
  Convert(dir, {"in.dat", "--format=csv"}, dir.Path("stdout.csv"));
  const std::string script =
      "import sys, pandas as pd\n"
      "for path, rows, first in (('RUN.TY0', 300, 1), ('RUN.TY1', 200, 301),"
      " ('stdout.csv', 500, 1)):\n"
      "    df = pd.read_csv(path, parse_dates=['time'])\n"
      "    assert len(df) == rows, (path, len(df))\n"
      "    for column in df.columns[4:]:\n"
      "        assert str(df[column].dtype) == 'int64', (path, column, df[column].dtype)\n"
      "    assert str(df['time'].dtype).startswith('datetime64'), df['time'].dtype\n"
      "    assert df['record'].iloc[0] == first\n"
      "    assert df['bytes_received'].iloc[0] == 4000000000 - (first - 1)\n"
      "    step = df['time'].iloc[1] - df['time'].iloc[0]\n"
      "    assert step == pd.Timedelta(seconds=2), step\n"
      "    print(path, int(df['bytes_transmitted'].sum()))\n";
  CommandResult read = RunCommand({kPython, "-c", script}, dir.path, {}, dir);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "RUN.TY0 44850000\nRUN.TY1 79900000\nstdout.csv 124750000\n");
}

TEST(SrvtallyClients, Sqlite3ImportsTheCsvWithItsRows) {
  if (FindInPath("sqlite3").empty()) GTEST_SKIP() << "sqlite3 is not installed";
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), ClientData());
  Convert(dir, {"in.dat", "--format=csv"}, dir.Path("run.csv"));
  CommandResult imported =
      RunCommand({"sqlite3", ":memory:", ".import --csv run.csv t",
                  "select count(*), sum(bytes_received), sum(disk_bytes_written), min(time) "
                  "from t;"},
                 dir.path, {}, dir);
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "500|1999999875250|249500|1992-03-04T19:05:09Z\n");
}

// The JSON summary parses, passes a jq gate, and its ranges are the text
// summary's.
TEST(SrvtallyClients, JqAndPythonReadTheJsonSummary) {
  if (FindInPath("jq").empty()) GTEST_SKIP() << "jq is not installed";
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), ClientData());
  Convert(dir, {"in.dat", "RUN", "--summary-json=run.json"});
  CommandResult parsed = RunCommand({kPython, "-m", "json.tool", "run.json"}, dir.path, {}, dir);
  EXPECT_EQ(parsed.status, 0) << parsed.err;

  // Utilization 100 - round(100 * (i % 7) / (10 + i % 3)): p95 by nearest
  // rank is 100.0, p50 is 73.0 (a sort of the 500 figures says so).
  CommandResult gate = RunCommand({"jq", "-e", ".utilization.p95 < 90", "run.json"}, dir.path, {}, dir);
  EXPECT_EQ(gate.status, 1) << gate.out << gate.err;
  CommandResult figures = RunCommand(
      {"jq", "-c", "[.utilization.count, .utilization.p50, .utilization.p95]", "run.json"},
      dir.path, {}, dir);
  EXPECT_EQ(figures.out, "[500,73,100]\n");
  CommandResult ranges = RunCommand(
      {"jq", "-r", ".counters | to_entries[] | \"\\(.value.lower),\\(.value.upper)\"", "run.json"},
      dir.path, {}, dir);
  ASSERT_EQ(ranges.status, 0) << ranges.err;
  // The range lines of the text summary, in the same order.
  const std::string summary = ReadFileBytes(dir.Path("RUN.SUM"));
  std::string expected;
  for (std::size_t at = summary.find("Statistic Ranges\r\n") + 18; at < summary.size();) {
    const std::size_t end = summary.find("\r\n", at);
    const std::string line = summary.substr(at, end - at);
    expected += line.substr(line.find(',') + 1) + "\n";
    at = end + 2;
  }
  EXPECT_EQ(ranges.out, expected);
  CommandResult files = RunCommand({"jq", "-c", ".output_files, .records_read", "run.json"},
                                   dir.path, {}, dir);
  EXPECT_EQ(files.out, "[\"RUN.TY0\"]\n500\n");
}

}  // namespace
