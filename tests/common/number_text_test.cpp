// Command-line numbers in the atol manner with 32-bit wrap-around.
#include "common/number_text.h"

#include <gtest/gtest.h>

namespace {

// Digits past the range wrap modulo 2^32 instead of stopping at a limit: 4294967306 - 4294967296
// gives 10. Only one sign is taken, directly before the digits, so a second sign or a space after
// it gives 0.
TEST(AsciiToLong, ReadsLikeAThirtyTwoBitAtol) {
  const struct {
    const char* text;
    std::int32_t value;
  } kCases[] = {
      {"", 0},
      {"abc", 0},
      {"12abc", 12},
      {"100x", 100},
      {"  \t42", 42},
      {"+7", 7},
      {"-5", -5},
      {"--5", 0},
      {"+-5", 0},
      {" - 5", 0},
      {"2147483647", 2147483647},
      {"2147483648", -2147483647 - 1},
      {"4294967295", -1},
      {"4294967296", 0},
      {"4294967306", 10},
      {"-2147483648", -2147483647 - 1},
      {"99999999999999999999", 1661992959},
      {"007", 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AsciiToLong(c.text), c.value);
  }
}

TEST(ToUpperAscii, ChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(ToUpperAscii('a'), 'A');
  EXPECT_EQ(ToUpperAscii('z'), 'Z');
  EXPECT_EQ(ToUpperAscii('M'), 'M');
  EXPECT_EQ(ToUpperAscii('1'), '1');
  // A byte above 127, negative where char is signed, must come back unchanged.
  EXPECT_EQ(ToUpperAscii('\xe9'), '\xe9');
}

}  // namespace
