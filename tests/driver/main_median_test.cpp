// End to end on the built binary: the median reduction (-M), its lines,
// its counts in the summary and the failure to create its buffers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

const char kSummaryHeading[] = "--------- Test Summary ---------\r\n";

// Records that differ only in bytesReceived.
std::string Received(const std::vector<std::uint32_t>& values) {
  std::vector<StatRecord> records;
  for (std::uint32_t value : values) records.push_back({0, 10, value, 1, 2, 3, 4, 5});
  return MakeServerData({0, 60}, records);
}

std::string LineFor(std::uint32_t received) {
  return "100.0," + std::to_string(received) + ",1,2,3,4,5\r\n";
}

ProgramResult RunIn(const ScratchDir& dir, const std::string& bytes,
                    std::vector<std::string> args) {
  WriteFileBytes(dir.Path("in.dat"), bytes);
  ProgramRun run;
  run.dir = dir.path;
  run.args = std::move(args);
  return RunSrvtally(run);
}

std::string DataLines(const ProgramResult& result) {
  return result.out.substr(0, result.out.find(kSummaryHeading));
}

TEST(SrvtallyMedian, WritesOneLinePerCompleteGroup) {
  const struct {
    const char* option;
    std::vector<std::uint32_t> values;
    std::vector<std::uint32_t> medians;
  } kCases[] = {
      {"-M1", {7, 3, 9}, {7, 3, 9}},
      {"-M3", {3, 1, 2, 9, 7, 8, 100}, {2, 8}},  // the seventh record gives none
      {"-M2", {5, 8, 3, 4}, {6, 3}},
      {"-M2", {2147483648u, 2147483648u}, {2147483648u}},
      {"-M2", {1073741824u, 1073741824u}, {1073741824u}},
      {"-M2", {0, 4294967295u}, {2147483647u}},
      {"-M3", {1, 2, 2147483648u}, {2}},
      {"-M12abc", std::vector<std::uint32_t>(12, 42), {42}},
      {"-M65537", {4, 5}, {4, 5}},  // the low 16 bits: a group of 1
      {"-M", std::vector<std::uint32_t>(59, 1), {}},
      {"-M65536", std::vector<std::uint32_t>(60, 1), {1}},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.option) + " over " + std::to_string(c.values.size()));
    ProgramResult result = RunIn(dir, Received(c.values), {"in.dat", c.option});
    std::string expected;
    for (std::uint32_t median : c.medians) expected += LineFor(median);
    EXPECT_EQ(DataLines(result), expected);
    std::string counts = "Records Read:," + std::to_string(c.values.size()) +
                         "\r\nRecords Written:," + std::to_string(c.medians.size()) + "\r\n";
    EXPECT_NE(result.out.find(counts), std::string::npos) << result.out;
    EXPECT_EQ(result.status, 0);
  }
}

TEST(SrvtallyMedian, ALaterMedianSwitchDecidesTheGroup) {
  ScratchDir dir;
  ProgramResult result = RunIn(dir, Received({1, 2, 3, 4}), {"-M4", "in.dat", "-M2"});
  EXPECT_EQ(DataLines(result), LineFor(1) + LineFor(3));
}

// Groups run on from one file of the series into the next, and the summary
// covers every record read, the incomplete last group included.
TEST(SrvtallyMedian, CountsMedianLinesAgainstTheFileLimit) {
  ScratchDir dir;
  ProgramResult result =
      RunIn(dir, Received({5, 1, 3, 6, 4, 2, 9, 8, 7, 1000}), {"in.dat", "RUN", "-M3", "-N2"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), LineFor(3) + LineFor(4));
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY1")), LineFor(8));
  EXPECT_FALSE(FileExists(dir.Path("RUN.TY2")));
  std::string summary = ReadFileBytes(dir.Path("RUN.SUM"));
  EXPECT_NE(summary.find("Records Read:,10\r\nRecords Written:,3\r\n"), std::string::npos);
  EXPECT_NE(summary.find("Bytes Received:,1,1000\r\n"), std::string::npos) << summary;
}

TEST(SrvtallyMedian, ReportsOutOfMemoryBeforeOpeningTheInput) {
  const std::vector<std::string> kLines[] = {
      {"missing.dat", "-M-5"},
      {"-M32768", "missing.dat"},
      {"-M10", "missing.dat", "-M-5"},  // the last -M decides
  };
  ScratchDir dir;
  for (const auto& line : kLines) {
    SCOPED_TRACE(line[0]);
    ProgramRun run;
    run.dir = dir.path;
    run.args = line;
    ProgramResult result = RunSrvtally(run);
    EXPECT_EQ(result.out, "Out of memory\r\n");
    EXPECT_EQ(result.err, kBanner);
    EXPECT_EQ(result.status, 1);
  }
}

// Without a single median line the ranges still cover every record read:
// the -1 mark of an empty run belongs to a run that read nothing.
TEST(SrvtallyMedian, ShowsTheRangesOfRecordsThatFormedNoLine) {
  ScratchDir dir;
  std::vector<std::uint32_t> values;
  for (std::uint32_t i = 0; i < 300; ++i) values.push_back(1000 + i);
  ProgramResult result = RunIn(dir, Received(values), {"in.dat", "-M400"});
  EXPECT_EQ(DataLines(result), "");
  EXPECT_NE(result.out.find("Records Read:,300\r\nRecords Written:,0\r\n"), std::string::npos);
  EXPECT_NE(result.out.find("Min Polling Loops:,0,0\r\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Bytes Received:,1000,1299\r\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.status, 0);
}

}  // namespace
