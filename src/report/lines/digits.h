// The decimal digits of the scalar line layouts and the csv lead: tables of
// digit pairs and four-digit groups, digit counts, and the ten digits of a
// 32-bit counter in one fixed block, written back to front.
#ifndef SRVTALLY_REPORT_LINES_DIGITS_H_
#define SRVTALLY_REPORT_LINES_DIGITS_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// "00" to "99", two characters each.
extern const char kDigitPairs[201];

// The four digits of 0 to 9999 as they lie in memory, 40 KB: one load in
// place of two divisions and two loads from the pair table.
extern const std::array<std::uint32_t, 10000> kDigitQuads;

// By the index of the highest set bit of a value: its least digit count,
// and the power of ten from which it has one more.
struct DigitBound {
  std::uint64_t digits;
  std::uint64_t nextPower;
};

extern const std::array<DigitBound, 32> kDigitBounds;

// Returns the number of decimal digits of value, 1 for 0.
inline std::size_t CountDigits(std::uint32_t value) {
  const std::uint32_t v = value | 1u;
  const DigitBound& bound = kDigitBounds[static_cast<std::size_t>(31 ^ __builtin_clz(v))];
  return bound.digits + (v >= bound.nextPower ? 1u : 0u);
}

// Writes all ten digits of value, leading zeros included, so that they end
// just before end; the caller moves back by the real digit count and the
// leading zeros are overwritten by what comes before. value * 2^32 / 10^8
// in 32.32 fixed point, rounded up, has the top two digits as its whole
// part; each multiplication of the fraction by 10^4 brings the next four
// into the whole part (exact for every 32-bit value; the rounding up keeps
// the fraction from falling short of a digit boundary). No result.
inline void PutTenDigitsBefore(char* end, std::uint32_t value) {
  constexpr std::uint64_t kFraction = 0xFFFFFFFFu;
  std::uint64_t fixed = ((std::uint64_t{value} * 2882303762u) >> 26) + 1;
  const auto top = static_cast<std::size_t>(fixed >> 32);
  fixed = (fixed & kFraction) * 10000;
  const std::uint64_t upper = kDigitQuads[static_cast<std::size_t>(fixed >> 32)];
  fixed = (fixed & kFraction) * 10000;
  const std::uint64_t lower = kDigitQuads[static_cast<std::size_t>(fixed >> 32)];
  const std::uint64_t word = kLittleEndian ? upper | lower << 32 : upper << 32 | lower;
  std::memcpy(end - 8, &word, 8);
  std::memcpy(end - 10, kDigitPairs + 2 * top, 2);
}

// Writes value in decimal so that it ends just before end; up to ten bytes
// before end may be overwritten. Returns the new start.
inline char* PutWideBefore(char* end, std::uint64_t value) {
  if (value <= 0xFFFFFFFFu) {
    const auto narrow = static_cast<std::uint32_t>(value);
    PutTenDigitsBefore(end, narrow);
    return end - CountDigits(narrow);
  }
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

#endif  // SRVTALLY_REPORT_LINES_DIGITS_H_
