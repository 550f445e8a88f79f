// ISO 8601 UTC texts, against a table and against gmtime_r over a sweep.
#include "report/utc_time.h"

#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace {

// Checks FormatUtcTime against fixed texts and against the C library's gmtime_r and strftime over
// a long sweep. Utc builds its string from the returned length, so the tests compare exactly the
// characters counted and need no terminating null.
std::string Utc(std::int64_t seconds) {
  char text[32];
  return std::string(text, FormatUtcTime(seconds, text));
}

TEST(FormatUtcTime, WritesTheTableTimes) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } kCases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {699735909, "1992-03-04T19:05:09Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {2147483647, "2038-01-19T03:14:07Z"},
      {-2147483648LL, "1901-12-13T20:45:52Z"},
      {2147483647LL + 4294967295LL, "2174-02-25T09:42:22Z"},
      {253402300799LL, "9999-12-31T23:59:59Z"},
      {253402300800LL, "10000-01-01T00:00:00Z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Utc(c.seconds), c.text);
  }
}

TEST(FormatUtcTime, AgreesWithGmtimeOverTwoCenturies) {
  // The step of 608394 s is seven days plus 3594 s, so the time of day shifts from sample to
  // sample while the sweep runs from 1900 to 2100.
  for (std::int64_t t = -2208988800LL; t < 4102444800LL; t += 86399 * 7 + 3601) {
    const std::time_t value = static_cast<std::time_t>(t);
    std::tm broken;
    ASSERT_NE(gmtime_r(&value, &broken), nullptr);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", &broken);
    ASSERT_EQ(Utc(t), expected) << t;
  }
}

}  // namespace
