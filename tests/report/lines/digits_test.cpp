// Sums of decimal text eight bytes at once, checked against integer sums:
// every carry chain, a sum that needs one digit more, and the bytes around
// the number left as they were.
#include "report/lines/digits.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

// Adds add to value, a number of digits digits written in text so that its
// last digit is byte low of the eight bytes at window (of text, with other
// bytes around it). Returns the text after the sum, or "" when
// AddDigitBytes refuses it.
std::string AddInText(std::uint64_t value, std::size_t digits, std::size_t low,
                      std::uint64_t add) {
  char number[32];
  std::snprintf(number, sizeof number, "%0*llu", static_cast<int>(digits),
                static_cast<unsigned long long>(value));
  // Other bytes around the number, so that a carry into them shows.
  std::string text = std::string(8, 'Z') + ",Z" + number + std::string(low, ',') + "ZZZZZZZZ";
  const std::size_t window = 10 + digits + low - 8;
  const std::uint64_t ones = GetDigitOnes(digits, low);
  std::uint64_t sum;
  if (!AddDigitBytes(LoadLastLow(text.data() + window), SpreadDigits(add) << (8 * low), ones,
                     &sum)) {
    return "";
  }
  StoreLastLow(text.data() + window, sum);
  return text;
}

TEST(AddDigitBytes, AddsAsIntegersDoAndRefusesOneDigitMore) {
  std::mt19937_64 random(5);
  for (int i = 0; i < 200000; ++i) {
    const std::size_t digits = 1 + random() % 10;
    const std::size_t low = digits >= 8 ? 0 : random() % (9 - digits);
    std::uint64_t power = 1;
    for (std::size_t k = 0; k < digits; ++k) power *= 10;
    // Numbers of nines and near them, so that carries run through them.
    std::uint64_t value = random() % power;
    if (i % 3 == 0) value = power - 1 - random() % (power < 12 ? power : 12);
    const std::size_t inWindow = digits < 8 - low ? digits : 8 - low;
    std::uint64_t windowPower = 1;
    for (std::size_t k = 0; k < inWindow; ++k) windowPower *= 10;
    // An addition of no more digits than the bytes above the last digit.
    std::uint64_t addPower = 1;
    for (std::size_t k = 0; k < 8 - low; ++k) addPower *= 10;
    const std::uint64_t add = random() % (i % 2 == 0 && addPower > 100 ? 100 : addPower);
    const std::uint64_t low8 = value % windowPower;
    SCOPED_TRACE(std::to_string(value) + " + " + std::to_string(add) + ", low byte " +
                 std::to_string(low));
    if (low8 + add >= windowPower) {
      // The sum reaches past the digits in the window.
      EXPECT_EQ(AddInText(value, digits, low, add), "");
    } else {
      EXPECT_EQ(AddInText(value, digits, low, add), AddInText(value + add, digits, low, 0));
    }
  }
}

}  // namespace
