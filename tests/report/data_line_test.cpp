// Data line layout in the three formats, checked against printf with the
// formats the lines are defined by, and the write-failure result.
#include "report/data_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/reference_line.h"

namespace {

std::string Line(const StatRecord& record, OutputFormat format) {
  char text[kMaxDataLine];
  return std::string(text, FormatDataLine(record, format, text));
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

// The fast layout against snprintf with the defining format strings, over
// values of every digit count.
TEST(FormatDataLine, MatchesPrintfOverRandomRecords) {
  std::mt19937 generator(12345);
  for (int i = 0; i < 100000; ++i) {
    StatRecord record;
    for (int k = 0; k < kCounterCount; ++k) {
      Counter(record, k) = static_cast<std::uint32_t>(generator() >> (generator() % 32));
    }
    if (record.maxPollingLoops == 0) record.maxPollingLoops = 1;
    for (OutputFormat format : kAllFormats) {
      ASSERT_EQ(Line(record, format), ReferenceLine(record, format)) << "record " << i;
    }
  }
}

// Every counter is laid out as a block of ten digits and then cut to its
// digit count: the values at each change of digit count or of the highest
// bit, in every column next to short and long neighbours, and a sweep of
// the whole 32-bit range.
TEST(FormatDataLine, MatchesPrintfAtEveryDigitCountAndOverTheWholeRange) {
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
      for (int column = 2; column < kCounterCount; ++column) {
        StatRecord record = {49, 200, neighbour, neighbour, neighbour,
                             neighbour, neighbour, neighbour};
        Counter(record, column) = value;
        for (OutputFormat format : kAllFormats) {
          ASSERT_EQ(Line(record, format), ReferenceLine(record, format))
              << "value " << value << " in column " << column;
        }
      }
    }
  }
  // An odd stride meets every last digit and every top digit pair.
  for (std::uint64_t value = 7; value <= 4294967295u; value += 4099) {
    const auto counter = static_cast<std::uint32_t>(value);
    const StatRecord record = {0, 1, counter, ~counter, counter / 7, 0, counter % 1000, 1};
    ASSERT_EQ(Line(record, FORMAT_LOTUS), ReferenceLine(record, FORMAT_LOTUS)) << value;
  }
}

TEST(WriteRecord, ReturnsMinusOneOnceTheStreamFails) {
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  OutputStream stream;
  AttachOutputStream(&stream, fd);
  StatRecord record{49, 200, 640, 512, 0, 96, 7, 12};
  // The lines wait in the buffer; the failure shows when it is written out.
  int result = 0;
  int lines = 0;
  while (result == 0 && lines < 100000) {
    result = WriteRecord(record, &stream, FORMAT_LOTUS);
    ++lines;
  }
  EXPECT_EQ(result, -1);
  EXPECT_GT(lines, 1);
  EXPECT_EQ(WriteRecord(record, &stream, FORMAT_LOTUS), -1);
  EXPECT_EQ(CloseOutputStream(&stream), -1);
}

}  // namespace
