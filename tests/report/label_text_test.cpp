// Label values in each format: only the characters that format's rules
// name are escaped or quoted, and the texts keep the order given.
#include "report/label_text.h"

#include <gtest/gtest.h>

namespace {

TEST(LabelEscapes, EscapeOnlyWhatEachFormatNames) {
  const struct {
    const char* value;
    // A backslash goes before each space, comma and equals sign; quotes and backslashes pass
    // unchanged.
    const char* tag;
    // The value will stand between double quotes, so the quote and the backslash are what need
    // escaping here.
    const char* label;
    // A comma or quote puts the whole field in quotes and doubles inner quotes; a space, tab or
    // semicolon does not.
    const char* csv;
  } kCases[] = {
      {"web01", "web01", "web01", "web01"},
      {"web 1", "web\\ 1", "web 1", "web 1"},
      {"a,b=c", "a\\,b\\=c", "a,b=c", "\"a,b=c\""},
      {"say \"hi\"", "say\\ \"hi\"", "say \\\"hi\\\"", "\"say \"\"hi\"\"\""},
      {"C:\\tmp", "C:\\tmp", "C:\\\\tmp", "C:\\tmp"},
      {"tab\there;'x'", "tab\there;'x'", "tab\there;'x'", "tab\there;'x'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(EscapeTagValue(c.value), c.tag);
    EXPECT_EQ(EscapeLabelValue(c.value), c.label);
    EXPECT_EQ(QuoteCsvField(c.value), c.csv);
  }
}

TEST(MakeLabelTexts, JoinsTheLabelsInTheOrderGiven) {
  const LabelTexts texts = MakeLabelTexts({{"host", "web 1"}, {"dc", "a\"b"}});
  EXPECT_EQ(texts.influxTags, ",host=web\\ 1,dc=a\"b");
  EXPECT_EQ(texts.metricLabels, "{host=\"web 1\",dc=\"a\\\"b\"}");
  EXPECT_EQ(texts.csvHeader, ",host,dc");
  EXPECT_EQ(texts.csvColumns, ",web 1,\"a\"\"b\"");

  const LabelTexts none = MakeLabelTexts({});
  // The joined text is empty only if all four are, so without labels even the braces of
  // metricLabels must go.
  EXPECT_EQ(none.influxTags + none.metricLabels + none.csvHeader + none.csvColumns, "");
}

}  // namespace
