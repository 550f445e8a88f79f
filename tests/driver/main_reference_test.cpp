// End to end on the built binary: a large generated input converted in
// every format and with medians, compared with a plain reference layout
// made here with snprintf and the formats the lines are defined by.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/reference_line.h"
#include "support/run_program.h"

namespace {

// The index is the format number that ReferenceLine also takes, so the order here has to match it:
// a run with format 1 passes -X and is compared with layout 1.
const char* const kSwitches[] = {"-L", "-X", "-S"};

// A fixed sequence of counters of every digit count, polling loops mostly
// below their maximum.
std::vector<StatRecord> MakeRecords(int count) {
  std::vector<StatRecord> records;
  // The shifts and xors below would turn a zero state into zero for good, so the start must not be
  // zero. Being fixed, it gives the same records in every run.
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 11);
  };
  for (int i = 0; i < count; ++i) {
    StatRecord record;
    // The shift count stays within 0 to 31, which is defined for a 32-bit value and leaves
    // anything from full-size numbers down to a single bit.
    for (int k = 0; k < kCounterCount; ++k) Counter(record, k) = next() >> (next() % 32);
    // The modulus maximum + 1 lets the minimum equal the maximum but not pass it. Every 97th
    // record skips that step, and every 1009th loses its maximum after it, so minimums above the
    // maximum and a maximum of zero are covered too.
    record.maxPollingLoops = 1000 + next() % 100;
    if (i % 97 != 0) record.minPollingLoops %= record.maxPollingLoops + 1;
    if (i % 1009 == 0) record.maxPollingLoops = 0;
    records.push_back(record);
  }
  return records;
}

// The median record of records[from, from + group).
StatRecord ReferenceMedian(const std::vector<StatRecord>& records, std::size_t from,
                           std::size_t group) {
  StatRecord median;
  for (int k = 0; k < kCounterCount; ++k) {
    // Sorted per counter, so the median record can mix values from different records. 64 bits hold
    // the sum of two middle values such as 4294967295 + 4294967295; an even group drops the half,
    // 5 and 8 giving 6.
    std::vector<std::uint64_t> values;
    for (std::size_t i = from; i < from + group; ++i) values.push_back(Counter(records[i], k));
    std::sort(values.begin(), values.end());
    std::uint64_t middle = group % 2 ? values[group / 2]
                                     : (values[group / 2 - 1] + values[group / 2]) / 2;
    Counter(median, k) = static_cast<std::uint32_t>(middle);
  }
  return median;
}

TEST(SrvtallyReference, MatchesPlainPrintfOverALargeInput) {
  const int kRecords = 300000;
  std::vector<StatRecord> records = MakeRecords(kRecords);
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), MakeServerData({700340709, 700346124}, records));
  const struct {
    int format;
    std::size_t group;  // 0: no median reduction
  } kRuns[] = {{0, 0}, {1, 0}, {2, 0}, {0, 60}, {2, 7}, {1, 2}};
  for (const auto& run : kRuns) {
    std::vector<std::string> args{"in.dat", kSwitches[run.format]};
    if (run.group != 0) args.push_back("-M" + std::to_string(run.group));
    SCOPED_TRACE(args[1] + (run.group ? " " + args[2] : ""));
    std::string expected;
    if (run.group == 0) {
      for (const StatRecord& record : records) expected += ReferenceLine(record, run.format);
    } else {
      // An incomplete last group gives no line: with groups of 7, 42857 lines use 299999 records
      // and the last one is left out.
      for (std::size_t from = 0; from + run.group <= records.size(); from += run.group) {
        expected += ReferenceLine(ReferenceMedian(records, from, run.group), run.format);
      }
    }
    ProgramRun program;
    program.dir = dir.path;
    program.args = args;
    ProgramResult result = RunSrvtally(program);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string out = result.out.substr(0, result.out.find("--------- Test Summary"));
    const std::string& want = expected;
    // Compared by hand because EXPECT_EQ would print both texts, up to 300000 lines each, on a
    // difference.
    if (out != want) {
      // With both ends given, mismatch stops at the end of the shorter text, so an output cut
      // short is reported at its length.
      auto at = static_cast<std::size_t>(
          std::mismatch(out.begin(), out.end(), want.begin(), want.end()).first - out.begin());
      std::size_t lineStart = out.rfind('\n', at);
      lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
      FAIL() << "first difference at byte " << at << "\n  got:  "
             << out.substr(lineStart, 100) << "\n  want: " << want.substr(lineStart, 100);
    }
  }
}

}  // namespace
