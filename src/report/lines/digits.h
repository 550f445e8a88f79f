// The decimal digits of the scalar line layouts and the csv lead: tables of
// digit pairs, four-digit groups and the minutes and seconds of an hour,
// digit counts, the ten digits of a 32-bit counter in one fixed block,
// written back to front, and sums of decimal digits eight bytes at once.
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

// ":mm:ss" of each second of an hour, as the last six of eight bytes.
extern const std::array<std::uint64_t, 3600> kMinutesAndSeconds;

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

inline constexpr std::uint64_t kByteOnes = 0x0101010101010101u;

// Returns the eight bytes from at as a number whose low byte is the last.
inline std::uint64_t LoadLastLow(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return kLittleEndian ? __builtin_bswap64(word) : word;
}

// Stores value, as LoadLastLow has it, at at. No result.
inline void StoreLastLow(char* at, std::uint64_t value) {
  const std::uint64_t word = kLittleEndian ? __builtin_bswap64(value) : value;
  std::memcpy(at, &word, 8);
}

// Returns value, below 10^8, as its digits one a byte, units lowest.
inline std::uint64_t SpreadDigits(std::uint64_t value) {
  std::uint64_t digits = 0;
  for (int i = 0; i < 8; ++i, value /= 10) digits |= value % 10 << (8 * i);
  return digits;
}

// Returns the ones of a number of digits digits whose last digit is byte
// low of eight: 1 in each byte that holds one of its digits.
inline std::uint64_t GetDigitOnes(std::size_t digits, std::size_t low) {
  const std::size_t inWindow = digits < 8 - low ? digits : 8 - low;
  return kByteOnes >> (8 * (8 - inWindow)) << (8 * low);
}

// Adds adds, digits one a byte as SpreadDigits makes them (moved up as
// ones is), to the decimal text in window (eight bytes as LoadLastLow has
// them) whose digits ones marks. Each digit is biased by 246, so that the
// binary carries of one addition are the decimal ones. Returns true with
// the sum's text in sum, or false when it has more digits than the text
// or the eight bytes.
inline bool AddDigitBytes(std::uint64_t window, std::uint64_t adds, std::uint64_t ones,
                          std::uint64_t* sum) {
  const std::uint64_t biased = window + ones * 0xC6;  // '0' + 246 is 0x126
  const std::uint64_t added = biased + adds;
  if (added < biased) return false;  // a carry out of the eighth byte
  const std::uint64_t carries = (biased ^ adds ^ added) >> 8 & kByteOnes;
  // A digit that carried holds its own value; one that did not keeps the bias.
  const std::uint64_t result = added + ones * 0x30 - (ones & ~carries) * 0xF6;
  if (((result ^ window) & ~(ones * 0xFF)) != 0) return false;  // one digit more
  *sum = result;
  return true;
}

#endif  // SRVTALLY_REPORT_LINES_DIGITS_H_
