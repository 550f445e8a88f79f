// The utilization figure's rounding and the texts of its column, against
// the 64-bit formula and printf.
#include "common/utilization.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

// The text of text's block, from its first byte to its 32nd.
std::string Block(const UtilizationText& text) { return std::string(text.block, 32); }

// The block holding printed as a UtilizationText does.
std::string ExpectedBlock(const std::string& printed) {
  return std::string(16 - printed.size(), ' ') + printed + std::string(16, ' ');
}

TEST(RoundUtilizationPercent, AgreesWithTheWideFormulaOnBothSidesOfThe32BitDividend) {
  const StatRecord kRecords[] = {
      {42949672, 1, 0, 0, 0, 0, 0, 0},          // 100 * min + max / 2 fits 32 bits
      {42949673, 1, 0, 0, 0, 0, 0, 0},          // and does not
      {42949670, 4, 0, 0, 0, 0, 0, 0},          // 4294967000 + 2
      {42949672, 191, 0, 0, 0, 0, 0, 0},        // 4294967200 + 95 = 2^32 - 1
      {42949672, 193, 0, 0, 0, 0, 0, 0},        // 2^32
      {4294967295u, 4294967295u, 0, 0, 0, 0, 0, 0},
      {49, 200, 0, 0, 0, 0, 0, 0},
  };
  for (const StatRecord& r : kRecords) {
    SCOPED_TRACE(testing::Message() << r.minPollingLoops << "/" << r.maxPollingLoops);
    const std::uint64_t wide =
        (100 * std::uint64_t{r.minPollingLoops} + r.maxPollingLoops / 2) / r.maxPollingLoops;
    EXPECT_EQ(RoundUtilizationPercent(r), wide);
  }
}

// The table holds "%.1f" of every whole figure at the end of 16 bytes of
// spaces, with 16 more after it, and FindUtilizationText finds it; a
// figure outside it, and no figure, are printed the same way.
TEST(FindUtilizationText, HoldsEachWholeFigureAsPrintfWritesIt) {
  for (std::uint32_t used = 0; used <= 100; ++used) {
    SCOPED_TRACE(used);
    const StatRecord record{used, 100, 0, 0, 0, 0, 0, 0};
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", static_cast<double>(100 - used));
    const UtilizationText* text = FindUtilizationText(record);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Block(*text), ExpectedBlock(printed));
    EXPECT_EQ(text->length, std::string(printed).size());
    UtilizationText formatted;
    FormatUtilizationText(record, &formatted);
    EXPECT_EQ(Block(formatted), Block(*text));
    EXPECT_EQ(formatted.length, text->length);
  }
  const struct {
    StatRecord record;
    const char* printed;
  } kUncommon[] = {
      {{300, 200, 0, 0, 0, 0, 0, 0}, "-50.0"},
      {{4294967295u, 1, 0, 0, 0, 0, 0, 0}, "-429496729600.0"},
      {{5, 0, 0, 0, 0, 0, 0, 0}, ""},
  };
  for (const auto& c : kUncommon) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(FindUtilizationText(c.record), nullptr);
    UtilizationText formatted;
    FormatUtilizationText(c.record, &formatted);
    EXPECT_EQ(Block(formatted), ExpectedBlock(c.printed));
    EXPECT_EQ(formatted.length, std::string(c.printed).size());
  }
}

// The figure that the group statistics take is the column the line shows.
TEST(GetUtilizationFigure, IsTheColumnOfTheLine) {
  const StatRecord kRecords[] = {
      {49, 200, 0, 0, 0, 0, 0, 0},
      {0, 500, 0, 0, 0, 0, 0, 0},
      {300, 200, 0, 0, 0, 0, 0, 0},
      {4294967295u, 1, 0, 0, 0, 0, 0, 0},
  };
  for (const StatRecord& record : kRecords) {
    UtilizationText column;
    FormatUtilizationText(record, &column);
    const std::string text(column.block + 16 - column.length, column.length);
    SCOPED_TRACE(text);
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.1f",
                  static_cast<double>(GetUtilizationFigure(RoundUtilizationPercent(record))));
    EXPECT_EQ(text, printed);
  }
}

}  // namespace
