// Data line layout in the four formats, checked against printf with the
// formats the lines are defined by on every vector path, and the
// write-failure result.
#include "report/data_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/utc_time.h"
#include "support/reference_line.h"

namespace {

// The paths of this processor, as a run here takes them.
const VectorPaths kMachinePaths = DecideVectorPaths();

std::string Line(const StatRecord& record, OutputFormat format,
                 VectorPaths paths = kMachinePaths) {
  const LinePlan plan{format, paths, {}};
  CsvLeadCache cache;
  char text[kDataLineRoom];
  return std::string(text, FormatDataLine(plan, record, 1, &cache, text));
}

StatRecord Polling(std::uint32_t minimum, std::uint32_t maximum) {
  return StatRecord{minimum, maximum, 640, 512, 0, 96, 7, 12};
}

TEST(FormatDataLine, WritesTheExampleRecordInEveryFormat) {
  StatRecord record{49, 200, 640, 512, 0, 96, 7, 12};
  EXPECT_EQ(Line(record, FORMAT_LOTUS), "75.0,640,512,0,96,7,12\r\n");
  EXPECT_EQ(Line(record, FORMAT_EXCEL), "75.0\t640\t512\t0\t96\t7\t12\r\n");
  EXPECT_EQ(Line(record, FORMAT_SCREEN),
            "      75.0        640        512          0         96          7         12\r\n");
}

TEST(FormatDataLine, RoundsThePercentageHalfUp) {
  const struct {
    std::uint32_t minimum, maximum;
    const char* column;
  } kCases[] = {
      {49, 200, "75.0"},
      {123, 500, "75.0"},
      {1, 3, "67.0"},
      {2, 3, "33.0"},
      {0, 500, "100.0"},
      {500, 500, "0.0"},
      {4294967295u, 4294967295u, "0.0"},
      {0, 4294967295u, "100.0"},
      {2147483648u, 4294967295u, "50.0"},
      {1, 200, "99.0"},  // 0.5 goes up to 1
      {199, 200, "0.0"}, // 99.5 goes up to 100
      // minPollingLoops above maxPollingLoops: below zero, no clamping.
      {300, 200, "-50.0"},
      {201, 200, "-1.0"},  // 100.5 goes up to 101
      {4294967295u, 1, "-429496729600.0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.minimum) + "/" + std::to_string(c.maximum));
    std::string line = Line(Polling(c.minimum, c.maximum), FORMAT_LOTUS);
    EXPECT_EQ(line.substr(0, line.find(',')), c.column);
  }
}

TEST(FormatDataLine, LeavesTheColumnEmptyWithoutMaxPollingLoops) {
  StatRecord record{5, 0, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Line(record, FORMAT_LOTUS), ",1,2,3,4,5,6\r\n");
  EXPECT_EQ(Line(record, FORMAT_EXCEL), "\t1\t2\t3\t4\t5\t6\r\n");
  std::string screen = Line(record, FORMAT_SCREEN);
  EXPECT_EQ(screen,
            "                    1          2          3          4          5          6\r\n");
  EXPECT_EQ(screen.size(), 78u);
}

TEST(FormatDataLine, PrintsCountersUnsignedAndFillsScreenFields) {
  StatRecord record{0, 1, 4294967295u, 0, 2147483648u, 4294967295u, 0, 4294967295u};
  EXPECT_EQ(Line(record, FORMAT_LOTUS),
            "100.0,4294967295,0,2147483648,4294967295,0,4294967295\r\n");
  EXPECT_EQ(Line(record, FORMAT_SCREEN),
            "     100.0 4294967295          0 2147483648 4294967295          0 4294967295\r\n");
}

const OutputFormat kAllFormats[] = {FORMAT_LOTUS, FORMAT_EXCEL, FORMAT_SCREEN};

// The tests below run once on the scalar path and once on the AVX2 path
// (true), every line laid out in them on that path; the AVX2 path is
// skipped where the processor lacks it.
class DigitPathTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !ProcessorHasAvx2()) GTEST_SKIP() << "the processor lacks AVX2";
  }
  const VectorPaths paths_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(EveryPath, DigitPathTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& path) {
                           return path.param ? "Avx2" : "Scalar";
                         });

// The csv line of record number number on clock, laid out on paths with
// cache, or with a cache of its own when cache is null.
std::string CsvLine(const StatRecord& record, std::uint64_t number, const LineClock& clock,
                    VectorPaths paths = kMachinePaths, CsvLeadCache* cache = nullptr) {
  const LinePlan plan{FORMAT_CSV, paths, clock};
  CsvLeadCache fresh;
  char text[kDataLineRoom];
  return std::string(text,
                     FormatDataLine(plan, record, number, cache ? cache : &fresh, text));
}

// Checks the line of record in every format, csv included, against the
// reference on paths. Returns true when all match.
testing::AssertionResult MatchesReferenceInEveryFormat(const StatRecord& record,
                                                       VectorPaths paths) {
  for (OutputFormat format : kAllFormats) {
    const std::string line = Line(record, format, paths);
    const std::string expected = ReferenceLine(record, format);
    if (line != expected) {
      return testing::AssertionFailure() << "format " << format << ": \"" << line
                                         << "\" instead of \"" << expected << "\"";
    }
  }
  // A record number and elapsed time of the same digit count as a counter.
  const LineClock clock{0, 0, 0, 1};
  const std::uint64_t number = std::uint64_t{record.bytesReceived} + 1;
  const std::string line = CsvLine(record, number, clock, paths);
  const std::string expected = ReferenceCsvLine(record, number, clock);
  if (line != expected) {
    return testing::AssertionFailure() << "csv: \"" << line << "\" instead of \"" << expected
                                       << "\"";
  }
  return testing::AssertionSuccess();
}

// The fast layout against snprintf with the defining format strings, over
// values of every digit count.
TEST_P(DigitPathTest, MatchesPrintfOverRandomRecords) {
  std::mt19937 generator(12345);
  for (int i = 0; i < 100000; ++i) {
    StatRecord record;
    for (int k = 0; k < kCounterCount; ++k) {
      Counter(record, k) = static_cast<std::uint32_t>(generator() >> (generator() % 32));
    }
    if (record.maxPollingLoops == 0) record.maxPollingLoops = 1;
    ASSERT_TRUE(MatchesReferenceInEveryFormat(record, paths_)) << "record " << i;
  }
}

// Every counter is laid out as a block of ten digits and then cut to its
// digit count: the values at each change of digit count or of the highest
// bit, in every column next to short and long neighbours, and a sweep of
// the whole 32-bit range.
TEST_P(DigitPathTest, MatchesPrintfAtEveryDigitCountAndOverTheWholeRange) {
  std::vector<std::uint32_t> values = {0, 1, 4294967294u, 4294967295u};
  for (std::uint64_t power = 10; power <= 1000000000u; power *= 10) {
    for (std::uint64_t value : {power - 1, power, power + 1}) {
      values.push_back(static_cast<std::uint32_t>(value));
    }
  }
  for (int bit = 1; bit < 32; ++bit) {
    const std::uint32_t value = 1u << bit;
    values.insert(values.end(), {value - 1, value, value + 1});
  }
  for (std::uint32_t value : values) {
    for (std::uint32_t neighbour : {0u, 4294967295u}) {
      for (int column = 0; column < kCounterCount; ++column) {
        StatRecord record = {49, 200, neighbour, neighbour, neighbour,
                             neighbour, neighbour, neighbour};
        Counter(record, column) = value;
        ASSERT_TRUE(MatchesReferenceInEveryFormat(record, paths_))
            << "value " << value << " in column " << column;
      }
    }
  }
  // An odd stride meets every last digit and every top digit pair; each
  // column gets its own value.
  for (std::uint64_t value = 7; value <= 4294967295u; value += 4099) {
    const auto counter = static_cast<std::uint32_t>(value);
    const StatRecord record = {counter / 3,  counter | 1,  counter,    ~counter,
                               counter / 7, 0,            counter % 1000, counter >> 16};
    ASSERT_TRUE(MatchesReferenceInEveryFormat(record, paths_)) << value;
  }
}

// The csv line's record number and elapsed seconds take the same digits:
// every change of their digit count, up to the 64-bit numbers laid out
// digit by digit.
TEST_P(DigitPathTest, MatchesPrintfForRecordNumbersOfEveryLength) {
  const StatRecord record{49, 200, 640, 512, 0, 96, 7, 12};
  const LineClock unknown{};
  const LineClock bySecond{0, 0, 0, 1};
  for (std::uint64_t power = 10; power != 0 && power <= 10000000000000000000u; power *= 10) {
    for (std::uint64_t number : {power - 1, power, power + 1}) {
      SCOPED_TRACE(number);
      ASSERT_EQ(CsvLine(record, number, unknown, paths_),
                ReferenceCsvLine(record, number, unknown));
      ASSERT_EQ(CsvLine(record, number, bySecond, paths_),
                ReferenceCsvLine(record, number, bySecond));
    }
    if (power > 1000000000000000000u) break;
  }
  for (std::uint64_t number : {std::uint64_t{4294967295u}, std::uint64_t{4294967296u},
                               std::uint64_t{18446744073709551615u}}) {
    SCOPED_TRACE(number);
    ASSERT_EQ(CsvLine(record, number, unknown, paths_),
              ReferenceCsvLine(record, number, unknown));
  }
}

TEST(WriteDataLine, ReturnsMinusOneOnceTheStreamFails) {
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  OutputStream stream;
  AttachOutputStream(&stream, fd);
  StatRecord record{49, 200, 640, 512, 0, 96, 7, 12};
  const LinePlan plan{FORMAT_LOTUS, kMachinePaths, {}};
  CsvLeadCache cache;
  // The lines wait in the buffer; the failure shows when it is written out.
  int result = 0;
  int lines = 0;
  while (result == 0 && lines < 100000) {
    result = WriteDataLine(plan, record, 1, &cache, &stream);
    ++lines;
  }
  EXPECT_EQ(result, -1);
  EXPECT_GT(lines, 1);
  EXPECT_EQ(WriteDataLine(plan, record, 1, &cache, &stream), -1);
  EXPECT_EQ(CloseOutputStream(&stream), -1);
}

}  // namespace

namespace {

TEST(FormatDataLine, PlacesACsvRecordOnTheTimeAxis) {
  const StatRecord record{49, 200, 640, 512, 0, 96, 7, 12};
  // 1992-03-04T19:05:09Z, one hour over four records: 0, 15, 30, 45 minutes.
  const LineClock byFile{699735909, 3600, 4, 0};
  const LineClock byInterval{699735909, 3600, 0, 10};
  const LineClock unknown{699735909, 3600, 0, 0};
  const LineClock backwards{699735909, -3600, 4, 0};
  // The last second of the year 9999, and the first of 10000, which shows
  // as an unknown time: ISO 8601 has four digits for the year.
  const LineClock toYear9999{0, 0, 0, 253402300799};
  const LineClock toYear10000{0, 0, 0, 253402300800};
  const struct {
    std::uint64_t number;
    LineClock clock;
    const char* line;
  } kCases[] = {
      {1, byFile, "1,1992-03-04T19:05:09Z,0,75.0,49,200,640,512,0,96,7,12\n"},
      {4, byFile, "4,1992-03-04T19:50:09Z,2700,75.0,49,200,640,512,0,96,7,12\n"},
      {3, byInterval, "3,1992-03-04T19:05:29Z,20,75.0,49,200,640,512,0,96,7,12\n"},
      {7, unknown, "7,,,75.0,49,200,640,512,0,96,7,12\n"},
      {2, backwards, "2,,,75.0,49,200,640,512,0,96,7,12\n"},
      {18446744073709551615u, unknown, "18446744073709551615,,,75.0,49,200,640,512,0,96,7,12\n"},
      {2, toYear9999, "2,9999-12-31T23:59:59Z,253402300799,75.0,49,200,640,512,0,96,7,12\n"},
      {2, toYear10000, "2,,253402300800,75.0,49,200,640,512,0,96,7,12\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CsvLine(record, c.number, c.clock), c.line);
  }
}

TEST(FormatDataLine, WritesTheCsvUtilizationAsLotusDoesAndEveryCounterUnsigned) {
  const LineClock unknown{};
  const struct {
    StatRecord record;
    const char* line;
  } kCases[] = {
      {{0, 0, 1, 2, 3, 4, 5, 6}, "1,,,,0,0,1,2,3,4,5,6\n"},
      {{300, 200, 0, 0, 0, 0, 0, 0}, "1,,,-50.0,300,200,0,0,0,0,0,0\n"},
      {{4294967295u, 4294967295u, 4294967295u, 2147483648u, 0, 9, 10, 99},
       "1,,,0.0,4294967295,4294967295,4294967295,2147483648,0,9,10,99\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CsvLine(c.record, 1, unknown), c.line);
  }
}

TEST_P(DigitPathTest, MatchesPrintfInCsvOverRandomRecords) {
  std::mt19937 random(11);
  const LineClock clock{-5, 1000000, 7, 0};
  for (int i = 0; i < 20000; ++i) {
    StatRecord r;
    for (int k = 0; k < kCounterCount; ++k) {
      // Every digit count is equally likely.
      Counter(r, k) = static_cast<std::uint32_t>(random()) >> (random() % 32);
    }
    if (r.minPollingLoops > r.maxPollingLoops) std::swap(r.minPollingLoops, r.maxPollingLoops);
    const std::uint64_t number = 1 + random() % 7;
    ASSERT_EQ(CsvLine(r, number, clock, paths_), ReferenceCsvLine(r, number, clock));
  }
}

// The cache keeps the last line's place on the time axis, its date and its
// first three columns, so that the next line needs no division and adds to
// their digits: lines in order, in steps of one and of a median group,
// over digit counts, hours, days, years and the year 10000, and lines out
// of order, give what a fresh cache gives.
TEST_P(DigitPathTest, GivesTheSameTimesLineAfterLine) {
  const StatRecord record{49, 200, 640, 512, 0, 96, 7, 12};
  const struct {
    const char* name;
    LineClock clock;
    std::uint64_t first, step, lines;
  } kCases[] = {
      {"a second a record", {699735909, 1000000, 1000000, 0}, 1, 1, 3000},
      {"three records in two seconds", {86399 - 5, 200000, 300000, 0}, 1, 1, 3000},
      {"groups of 60 over days", {0, 86400 * 400, 100000, 0}, 1, 60, 2000},
      {"a day a record, from 1969", {-86400 * 3 - 1, 86400 * 9, 9, 0}, 1, 1, 9},
      {"by interval", {-1, 0, 0, 7}, 1, 1, 3000},
      {"by interval, groups of 7", {0, 0, 0, 3601}, 1, 7, 3000},
      {"into the year 10000", {2147483647, 1, 1, std::int64_t{3600} * 24 * 365 * 200}, 1, 1, 60},
      {"records past the known count", {0, 10, 3, 0}, 1, 1, 20},
      {"unknown", {0, 0, 0, 0}, 1, 1, 10},
      {"just under an hour a record", {-7, 0, 0, 3599}, 1, 1, 300},
      {"an hour a record", {0, 0, 0, 3600}, 1, 1, 30},
      {"the last record numbers", {0, 0, 0, 0}, UINT64_MAX - 15, 1, 15},
      {"past the last record number to 0", {0, 0, 0, 0}, UINT64_MAX - 1, 1, 3},
      {"from 999999 by interval", {0, 0, 0, 1}, 999990, 1, 30},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CsvLeadCache cache;
    for (std::uint64_t k = 0; k < c.lines; ++k) {
      const std::uint64_t number = c.first + k * c.step;
      ASSERT_EQ(CsvLine(record, number, c.clock, paths_, &cache),
                ReferenceCsvLine(record, number, c.clock))
          << "record " << number;
    }
    // Backwards and in jumps, with what the cache kept from the lines above.
    for (std::uint64_t number : {std::uint64_t{5}, std::uint64_t{2}, std::uint64_t{1000},
                                 std::uint64_t{999}, std::uint64_t{1001}, std::uint64_t{1}}) {
      ASSERT_EQ(CsvLine(record, number, c.clock, paths_, &cache),
                ReferenceCsvLine(record, number, c.clock))
          << "record " << number;
    }
  }
}

}  // namespace
