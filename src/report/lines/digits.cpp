// The digit tables, made at compile time.
#include "report/lines/digits.h"

// Pair n starts at byte 2 * n, so 59 is read from byte 118; the last byte is the terminating null.
constexpr char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

constexpr std::array<std::uint32_t, 10000> kDigitQuads = [] {
  std::array<std::uint32_t, 10000> quads{};
  for (std::uint32_t n = 0; n < 10000; ++n) {
    const std::uint32_t digits[4] = {n / 1000, n / 100 % 10, n / 10 % 10, n % 10};
    std::uint32_t quad = 0;
    for (int i = 0; i < 4; ++i) {
      // The shift puts the thousands at the lowest address in either byte order, so a plain
      // four-byte copy of entry 42 writes "0042".
      quad |= (48u + digits[i]) << (kLittleEndian ? 8 * i : 24 - 8 * i);
    }
    quads[n] = quad;
  }
  return quads;
}();

constexpr std::array<DigitBound, 32> kDigitBounds = [] {
  std::array<DigitBound, 32> bounds{};
  for (std::size_t bit = 0; bit < 32; ++bit) {
    const std::uint64_t lowest = std::uint64_t{1} << bit;
    std::uint64_t digits = 1;
    std::uint64_t power = 10;
    // Values sharing a highest bit span less than a doubling, so they cross at most one power of
    // ten: bit 3 (8 to 15) gets 1 digit and 10. Bit 31 gets 10^10, which needs 64 bits.
    for (; power <= lowest; power *= 10) ++digits;
    bounds[bit].digits = digits;
    bounds[bit].nextPower = power;
  }
  return bounds;
}();

constexpr std::array<std::uint64_t, 3600> kMinutesAndSeconds = [] {
  std::array<std::uint64_t, 3600> texts{};
  for (std::uint32_t second = 0; second < 3600; ++second) {
    // The two zero bytes are where the csv lead ORs in the hour's digits; second 754 gives
    // ":12:34" after them.
    const std::uint32_t bytes[8] = {0,   0,
                                    ':', '0' + second / 600,
                                    '0' + second / 60 % 10, ':',
                                    '0' + second % 60 / 10, '0' + second % 10};
    for (int i = 0; i < 8; ++i) {
      texts[second] |= std::uint64_t{bytes[i]} << (kLittleEndian ? 8 * i : 56 - 8 * i);
    }
  }
  return texts;
}();
