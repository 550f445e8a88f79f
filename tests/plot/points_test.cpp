// The reduction of csv lines in pieces: whatever the pieces the input comes
// in and whichever line reader reads it, the same columns, the same
// refusal and the same number of the line refused.
#include "points.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const char kHeader[] =
    "record,time,elapsed,utilization,min_polling_loops,max_polling_loops,bytes_received,"
    "bytes_transmitted,disk_bytes_read,disk_bytes_written,packets_routed,stations_in_use\n";

// Returns csv of count samples: timed but for every 500th, with gaps and
// negative figures in the utilization and counters of every length.
std::string MakeCsv(int count) {
  std::string csv = kHeader;
  std::uint64_t state = 7;
  for (int i = 1; i <= count; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto random = static_cast<std::uint32_t>(state >> 33);
    char line[200];
    std::snprintf(line, sizeof line, "%d,%s,%d,%s,%u,1,%u,%u,1,2,3,%u\n", i,
                  i % 500 == 0 ? "" : "2001-09-09T01:46:40Z", i % 500 == 0 ? 0 : i,
                  random % 9 == 0   ? ""
                  : random % 7 == 0 ? "-1250.0"
                                    : (std::to_string(random % 101) + ".0").c_str(),
                  random >> (random % 32), random % 3 == 0 ? random : random % 1000,
                  random % 100000, random);
    csv += line;
  }
  return csv;
}

// What a reading gave.
struct Outcome {
  int result = POINTS_OK;
  std::uint64_t lines = 0;
  std::uint64_t perColumn = 0;
  std::vector<Column> columns;
};

// Reads csv in pieces of piece bytes, each in a heap block of its own size
// after the rest of the last line, as srvtally-plot-reduce hands them over.
Outcome Reduce(const std::string& csv, std::size_t piece, bool plainOnly) {
  Reduction reduction;
  StartReduction(&reduction, 100);
  reduction.plainOnly = plainOnly;
  std::string held;
  int result = POINTS_OK;
  for (std::size_t at = 0;; at += piece) {
    if (at >= csv.size()) {
      result = EndCsv(&reduction, held.size());
      break;
    }
    held += csv.substr(at, piece);
    const std::unique_ptr<char[]> block(new char[held.size()]);
    std::memcpy(block.get(), held.data(), held.size());
    std::size_t used;
    result = ReadCsvLines(&reduction, block.get(), held.size(), &used);
    if (result != POINTS_OK) break;
    held.erase(0, used);
  }
  Outcome outcome;
  outcome.result = result;
  outcome.lines = reduction.lines;
  if (result == POINTS_OK) outcome.columns = MakeColumns(reduction, &outcome.perColumn);
  return outcome;
}

// Returns true when the two quantities have the same figures.
bool SameFigures(const Figures& a, const Figures& b) {
  return a.count == b.count && a.lowest == b.lowest && a.bandLow == b.bandLow &&
         a.mean == b.mean && a.bandHigh == b.bandHigh && a.highest == b.highest;
}

TEST(ReadCsvLines, GivesTheSameAnswerInAnyPiecesByEitherReader) {
  const std::string good = MakeCsv(3000);
  // A time is read where a run begins (each sample up to 1600 here, then
  // every other one), and elsewhere only its shape is checked.
  std::string badOpening = good;
  badOpening.replace(badOpening.find("2001-09-09", badOpening.find("\n1001,")), 7, "2001-13");
  std::string badInside = good;
  badInside.replace(badInside.find("2001-09-09", badInside.find("\n2002,")), 7, "2001-13");
  struct Case {
    const char* what;
    std::string csv;
    int result;
    std::uint64_t lines;  // read, or the number of the line refused
  };
  const Case cases[] = {
      {"good lines", good, POINTS_OK, 3001},
      {"a bad line", good.substr(0, good.find("\n2000,") + 1) + "2000,,,,1,1,1,1,1,1,1\n",
       POINTS_BAD_LINE, 2001},
      {"a line cut off", good.substr(0, good.size() - 3), POINTS_BAD_LINE, 3001},
      {"a bad month where a run begins", badOpening, POINTS_BAD_LINE, 1002},
      {"a bad month inside a run", badInside, POINTS_OK, 3001},
      {"no header", good.substr(good.find('\n') + 1), POINTS_BAD_LINE, 1},
      {"nothing", "", POINTS_BAD_LINE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome whole = Reduce(c.csv, c.csv.size() + 1, false);
    EXPECT_EQ(whole.result, c.result);
    EXPECT_EQ(whole.lines, c.lines);
    if (c.result == POINTS_OK) {
      EXPECT_EQ(whole.columns.size(), 100u);
      EXPECT_EQ(whole.perColumn, 30u);
    }
    for (std::size_t piece : {1u, 7u, 127u, 128u, 129u, 4096u}) {
      for (bool plainOnly : {false, true}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + (plainOnly ? ", plain" : ""));
        const Outcome outcome = Reduce(c.csv, piece, plainOnly);
        EXPECT_EQ(outcome.result, whole.result);
        EXPECT_EQ(outcome.lines, whole.lines);
        EXPECT_EQ(outcome.perColumn, whole.perColumn);
        ASSERT_EQ(outcome.columns.size(), whole.columns.size());
        for (std::size_t i = 0; i < whole.columns.size(); ++i) {
          const Column& a = outcome.columns[i];
          const Column& b = whole.columns[i];
          EXPECT_TRUE(a.firstRecord == b.firstRecord && a.firstTime == b.firstTime &&
                      a.samples == b.samples && SameFigures(a.utilization, b.utilization) &&
                      SameFigures(a.received, b.received) &&
                      SameFigures(a.transmitted, b.transmitted))
              << "column " << i;
        }
      }
    }
  }
}

}  // namespace
