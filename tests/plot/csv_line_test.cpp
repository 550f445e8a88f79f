// The csv line readers of the picture: what each field gives and what each
// refuses, and the quick reader taking exactly the lines the plain one takes,
// with the same figures, over many made-up and damaged lines.
#include "csv_line.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Reads line (without its '\n') with both readers, the quick one from a
// buffer where the next line's text follows. Returns the plain reader's
// answer, with *quickly set when the quick reader took the line too; a
// quick answer that differs fails the test.
bool ReadBoth(const std::string& line, bool wanted, CsvSample* sample, bool* quickly = nullptr) {
  std::string text = line + "\n";
  const bool plain = ReadCsvLine(text.data(), text.data() + line.size(), wanted, sample);
  std::string padded = text + "9,,,,1,2,3,4,5,6,7,8\n,,,,\n";
  padded.resize(std::max(padded.size(), line.size() + 1 + kQuickLineBytes), '7');
  CsvSample quick;
  const char* end = ReadCsvLineQuickly(padded.data(), wanted, &quick);
  if (quickly != nullptr) *quickly = end != nullptr;
  if (end != nullptr) {
    EXPECT_TRUE(plain) << "only the quick reader takes: " << line;
    EXPECT_EQ(end, padded.data() + line.size()) << line;
    EXPECT_EQ(quick.timed, sample->timed) << line;
    EXPECT_EQ(quick.hasUtilization, sample->hasUtilization) << line;
    if (sample->hasUtilization) {
      EXPECT_EQ(quick.tenths, sample->tenths) << line;
    }
    EXPECT_EQ(quick.received, sample->received) << line;
    EXPECT_EQ(quick.transmitted, sample->transmitted) << line;
    if (wanted) {
      EXPECT_EQ(quick.record, sample->record) << line;
      if (sample->timed) {
        EXPECT_EQ(quick.time, sample->time) << line;
      }
    }
  }
  return plain;
}

TEST(ReadCsvLine, ReadsTheFieldsThePictureDrawsAndRefusesOtherText) {
  struct Case {
    const char* line;
    bool good;
    std::uint64_t record;
    std::int64_t time;  // -1: no time
    std::int64_t tenths;  // INT64_MIN: no utilization
    std::uint32_t received, transmitted;
  };
  constexpr std::int64_t kNone = INT64_MIN;
  const Case cases[] = {
      {"1,1992-03-03T19:05:09Z,0,75.0,268,1055,81459,509444,128000,3653120,2,31", true, 1,
       699649509, 750, 81459, 509444},
      {"12345678,,,,1,0,4294967295,0,0,0,0,0", true, 12345678, -1, kNone, 4294967295u, 0},
      {"7,1970-01-01T00:00:00Z,60,-350.0,1,1,0,1,1,1,1,1", true, 7, 0, -3500, 0, 1},
      {"8,2038-01-19T03:14:08Z,1,100.0,0,9,1234567890,987654321,1,1,1,1", true, 8, 2147483648,
       1000, 1234567890, 987654321},
      {"9,,,-429496729600.0,1,1,1,1,1,1,1,1", true, 9, -1, -4294967296000, 1, 1},
      {"10,9999-12-31T23:59:59Z,5,0.0,1,1,00012,0000000007,1,1,1,1", true, 10, 253402300799, 0,
       12, 7},
      {"1234567890123456789,,,5.5,1,1,1,1,1,1,1,1", true, 1234567890123456789u, -1, 55, 1, 1},
      {"", false, 0, 0, 0, 0, 0},
      {"12345678901234567890,,,5.5,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},  // 20 digits
      {",,,,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,,,,1,1,4294967296,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,,,,1,1,1,12345678901,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,,,75,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,,,75.,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,,,.5,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,,,-.5,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,,,+7.5,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,,,7.55,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,,,12345678901234567.0,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,,,1125899906842625.0,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},  // 2^50 + 1
      {"1,,,,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},        // a field too few
      {"1,,,,1,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},    // a field too many
      {"1,,,,1,1,1,1,1,1,1,", false, 0, 0, 0, 0, 0},       // an empty counter
      {"1,,,,,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,,,,1,1,1,1,1,1,1,1\r", false, 0, 0, 0, 0, 0},
      {"1,,,,1,1,1,1,1,1,1,1 ", false, 0, 0, 0, 0, 0},
      {"1,,,,1,1,1,1,1,-1,1,1", false, 0, 0, 0, 0, 0},
      {"1,,x,,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,1992-03-03 19:05:09Z,0,,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,1992-03-03T19:05:09,0,,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,1992-03-03T19:05:09ZZ,0,,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
      {"1,1992/03/03T19:05:09Z,0,,1,1,1,1,1,1,1,1", false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CsvSample sample;
    ASSERT_EQ(ReadBoth(c.line, true, &sample), c.good);
    if (!c.good) continue;
    EXPECT_EQ(sample.record, c.record);
    EXPECT_EQ(sample.timed, c.time >= 0);
    if (c.time >= 0) {
      EXPECT_EQ(sample.time, c.time);
    }
    EXPECT_EQ(sample.hasUtilization, c.tenths != kNone);
    if (c.tenths != kNone) {
      EXPECT_EQ(sample.tenths, c.tenths);
    }
    EXPECT_EQ(sample.received, c.received);
    EXPECT_EQ(sample.transmitted, c.transmitted);
  }
}

TEST(ReadCsvLine, ReadsTheTimeOnlyWhenItIsWantedAndItsShapeAlways) {
  struct Case {
    const char* time;
    bool shaped;  // taken when not wanted
    bool read;    // taken when wanted
  };
  const Case cases[] = {
      {"1992-03-03T19:05:09Z", true, true},  {"1992-13-03T19:05:09Z", true, false},
      {"1992-03-00T19:05:09Z", true, false}, {"1992-03-03T24:05:09Z", true, false},
      {"1992-03-03T19:60:09Z", true, false}, {"1992-03-03T19:05:60Z", true, false},
      {"1992-03-03t19:05:09Z", false, false}, {"1992-03-03T19:05:0xZ", false, false},
      {"199x-03-03T19:05:09Z", false, false}, {"1992:03-03T19:05:09Z", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    const std::string line = std::string("3,") + c.time + ",0,50.0,1,2,3,4,5,6,7,8";
    CsvSample sample;
    EXPECT_EQ(ReadBoth(line, false, &sample), c.shaped);
    EXPECT_EQ(ReadBoth(line, true, &sample), c.read);
  }
}

// Returns a random number below limit from state.
std::uint64_t Below(std::uint64_t* state, std::uint64_t limit) {
  *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
  return (*state >> 20) % limit;
}

// Returns digits of a random length from least to most, mostly short.
std::string Digits(std::uint64_t* state, std::uint64_t least, std::uint64_t most) {
  std::string digits;
  const std::uint64_t length =
      least + (Below(state, 4) == 0 ? Below(state, most - least + 1) : Below(state, 4));
  for (std::uint64_t i = 0; i < length; ++i) digits += static_cast<char>('0' + Below(state, 10));
  return digits;
}

TEST(ReadCsvLineQuickly, TakesTheLinesThePlainReaderTakesWithTheSameFigures) {
  std::uint64_t state = 2026;
  int taken = 0;
  int quicklyTaken = 0;
  for (int i = 0; i < 200000; ++i) {
    // A line of fields of random lengths, most of them srvtally's...
    std::string line = Digits(&state, 1, 21) + ",";
    if (Below(&state, 3) != 0) line += "2001-09-09T01:46:40Z";
    line += "," + Digits(&state, 0, 12) + ",";
    if (Below(&state, 4) != 0) {
      line += (Below(&state, 5) == 0 ? "-" : "") + Digits(&state, 1, 18) + "." +
              Digits(&state, 1, 2);
    }
    for (int field = 4; field < 12; ++field) line += "," + Digits(&state, 1, 12);
    // ...then a byte or two changed, dropped or put in.
    const std::string bytes = "0189,.-\nTZ:x\r";
    for (std::uint64_t damage = Below(&state, 3); damage > 0 && !line.empty(); --damage) {
      const std::size_t at = static_cast<std::size_t>(Below(&state, line.size()));
      switch (Below(&state, 3)) {
        case 0: line[at] = bytes[Below(&state, bytes.size())]; break;
        case 1: line.erase(at, 1); break;
        default: line.insert(at, 1, bytes[Below(&state, bytes.size())]); break;
      }
    }
    if (line.find('\n') != std::string::npos) continue;
    CsvSample sample;
    SCOPED_TRACE(line);
    bool quickly;
    if (ReadBoth(line, Below(&state, 2) == 0, &sample, &quickly)) ++taken;
    if (quickly) ++quicklyTaken;
    if (HasFailure()) break;
  }
  // Enough good lines, and most of them taken by the quick reader.
  EXPECT_GT(taken, 20000);
  EXPECT_GT(quicklyTaken * 10, taken * 9);
}

}  // namespace
