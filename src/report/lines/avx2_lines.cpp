// The AVX2 line layouts. Each line is laid out front to back, straight
// into out: every field is a 16-byte register whose first bytes are the
// field's text, and the next field's store covers the rest. (A line laid
// out in a scratch area and copied would make the copy wait for the small
// stores that built it.) This unit is compiled for AVX2, so it calls no
// inline function that the scalar code shares with it: its helpers are its
// own, and those of the headers it takes are static (avx2_lines_test
// checks the object).
#include "report/lines/avx2_lines.h"

#include "common/vector_paths.h"

#if SRVTALLY_AVX2_BUILT
#ifndef __AVX2__
#error "the AVX2 line layouts are compiled with -mavx2 (see CMakeLists.txt)"
#endif

#include <immintrin.h>

#include <cstring>

#include "common/utilization.h"

namespace {

// The text of the counters of a record: field k % 4 holds counter k in
// its 128-bit lane k / 4, as the separator, then all ten digits, leading
// zeros included, then zeros; leadingZeros holds in 32-bit lane k the
// number of leading zeros of counter k, 0 to 9, and powersPassed minus
// the number of powers of ten from 10 to 10^9 that it reaches.
struct CounterFields {
  __m256i field[4];
  __m256i leadingZeros;
  __m256i powersPassed;
};

struct alignas(32) VectorConstant {
  std::uint8_t bytes[32];
};

// The constant whose lanes of laneBytes bytes all hold value.
static constexpr VectorConstant Splat(std::size_t laneBytes, std::uint64_t value) {
  VectorConstant constant{};
  for (std::size_t i = 0; i < 32; ++i) {
    constant.bytes[i] = static_cast<std::uint8_t>(value >> (8 * (i % laneBytes)));
  }
  return constant;
}

// The same 16-byte pattern in both 128-bit lanes; -1 gives a zero byte in
// a shuffle.
static constexpr VectorConstant LanePattern(const int (&pattern)[16]) {
  VectorConstant constant{};
  for (std::size_t i = 0; i < 32; ++i) {
    const int b = pattern[i % 16];
    constant.bytes[i] = static_cast<std::uint8_t>(b < 0 ? 0x80 : b);
  }
  return constant;
}

// The pattern that spreads byte at of each 32-bit lane over a 128-bit
// lane, its first byte zero unless whole.
static constexpr VectorConstant SpreadByte(int at, bool whole) {
  int pattern[16] = {};
  for (int& b : pattern) b = at;
  if (!whole) pattern[0] = -1;
  return LanePattern(pattern);
}

// Every vector constant of the AVX2 path, in one block read through an
// address the compiler cannot see (HiddenConstants): seen, the compiler
// builds each constant in registers, which costs as many instructions as
// the digits, and turns the multiplications into shifts and additions;
// one address for all of them costs one register.
struct Avx2Constants {
  VectorConstant topQuotient = Splat(8, 2882303762);    // ceil(2^58 / 10^8)
  VectorConstant hundredMillion = Splat(8, 100000000);
  VectorConstant lowQuotient = Splat(8, 3518437209);    // ceil(2^45 / 10^4)
  VectorConstant tenThousand = Splat(8, 10000);
  VectorConstant hundredsQuotient = Splat(4, 5243);
  VectorConstant hundredsPair = Splat(4, 6553599);
  VectorConstant tensQuotient = Splat(2, 6554);
  VectorConstant tensPair = Splat(2, 2559);
  VectorConstant zeroPairs = Splat(2, 0x3030);
  VectorConstant heldBelowSign = Splat(4, 0x7FFFFFFF);
  VectorConstant powerLess[9] = {Splat(4, 9),        Splat(4, 99),        Splat(4, 999),
                                 Splat(4, 9999),     Splat(4, 99999),     Splat(4, 999999),
                                 Splat(4, 9999999),  Splat(4, 99999999),  Splat(4, 999999999)};
  VectorConstant nine = Splat(4, 9);
  VectorConstant two = Splat(4, 2);
  VectorConstant topsOf[4] = {
      LanePattern({2, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}),
      LanePattern({6, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}),
      LanePattern({10, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}),
      LanePattern({14, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1})};
  VectorConstant lowDigits =
      LanePattern({-1, -1, -1, 0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1, -1});
  VectorConstant highDigits =
      LanePattern({-1, -1, -1, 8, 9, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1});
  VectorConstant zerosAfterFirst[4] = {SpreadByte(0, false), SpreadByte(4, false),
                                       SpreadByte(8, false), SpreadByte(12, false)};
  VectorConstant zerosEverywhere[4] = {SpreadByte(0, true), SpreadByte(4, true),
                                       SpreadByte(8, true), SpreadByte(12, true)};
  VectorConstant identity =
      LanePattern({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  VectorConstant blankFrom =
      LanePattern({127, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  VectorConstant blankStep = Splat(1, 0x10);  // '0' - ' '
};

}  // namespace

static constexpr Avx2Constants kAvx2Constants{};

// Returns the constants through an address hidden from the compiler.
static inline const Avx2Constants& HiddenConstants() {
  const Avx2Constants* at = &kAvx2Constants;
  __asm__("" : "+r"(at));
  return *at;
}

// Returns constant in a register.
static inline __m256i Load(const VectorConstant& constant) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(constant.bytes));
}

// For values below 100 in 16-bit lanes: their two digits in text, the
// tens in the low byte. value * 6554 >> 16 is value / 10 below 16389, and
// tens + 256 * (value - 10 * tens) is 256 * value - 2559 * tens.
static inline __m256i DigitPairs(const Avx2Constants& k, __m256i values) {
  const __m256i tens = _mm256_mulhi_epu16(values, Load(k.tensQuotient));
  const __m256i pairs = _mm256_sub_epi16(_mm256_slli_epi16(values, 8),
                                         _mm256_mullo_epi16(tens, Load(k.tensPair)));
  return _mm256_or_si256(pairs, Load(k.zeroPairs));
}

// For values below 10^4 in 32-bit lanes: their two digit pairs, the
// hundreds in the low 16 bits. value * 5243 >> 19 is value / 100 below
// 43699, and hundreds + 65536 * (value - 100 * hundreds) is 65536 * value
// - 6553599 * hundreds.
static inline __m256i HundredsPairs(const Avx2Constants& k, __m256i values) {
  const __m256i hundreds =
      _mm256_srli_epi32(_mm256_mullo_epi32(values, Load(k.hundredsQuotient)), 19);
  return _mm256_sub_epi32(_mm256_slli_epi32(values, 16),
                          _mm256_mullo_epi32(hundreds, Load(k.hundredsPair)));
}

// For the value in the low half of each 64-bit lane (the high half is not
// read): sets high to its top two digits in the low half of the lane, and
// returns its low eight digits in text, in order, as the lane. The
// quotients are multiplications by ceil(2^58 / 10^8) and ceil(2^45 /
// 10^4), exact for every 32-bit value.
static inline __m256i LowEightDigits(const Avx2Constants& k, __m256i values,
                                                   __m256i* high) {
  const __m256i top = _mm256_srli_epi64(_mm256_mul_epu32(values, Load(k.topQuotient)), 58);
  const __m256i low8 = _mm256_sub_epi32(values, _mm256_mul_epu32(top, Load(k.hundredMillion)));
  const __m256i upper = _mm256_srli_epi64(_mm256_mul_epu32(low8, Load(k.lowQuotient)), 45);
  const __m256i lower = _mm256_sub_epi32(low8, _mm256_mul_epu32(upper, Load(k.tenThousand)));
  *high = top;
  return DigitPairs(k, HundredsPairs(k, _mm256_or_si256(upper, _mm256_slli_epi64(lower, 32))));
}

// Makes the fields of the eight counters of line, each with separator.
__attribute__((always_inline)) static inline void MakeCounterFields(const Avx2Constants& k,
                                                                    const StatRecord& line,
                                                                    char separator,
                                                                    CounterFields* fields) {
  // In two halves, as the record was most likely just copied in two
  // 16-byte stores: one load across both would wait until they reach the
  // cache, while a load of each store's own bytes is forwarded from it.
  static_assert(sizeof line == sizeof(__m256i));
  const auto* halves = reinterpret_cast<const __m128i*>(&line);
  const __m256i counters = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(halves)), _mm_loadu_si128(halves + 1), 1);
  // Lane k of the 64-bit lanes holds counters 2k and 2k + 1.
  __m256i evenHigh;
  __m256i oddHigh;
  const __m256i even = LowEightDigits(k, counters, &evenHigh);
  const __m256i odd = LowEightDigits(k, _mm256_srli_epi64(counters, 32), &oddHigh);
  // The top digit pairs, even and odd in each 64-bit lane, each followed
  // by two bytes of the separator.
  const __m256i tops = _mm256_blend_epi16(
      DigitPairs(k, _mm256_or_si256(evenHigh, _mm256_slli_epi64(oddHigh, 32))),
      _mm256_set1_epi8(separator), 0xAA);
  // Field j: counter j in the low 128-bit lane, j + 4 in the high one.
  fields->field[0] = _mm256_or_si256(_mm256_shuffle_epi8(tops, Load(k.topsOf[0])),
                                     _mm256_shuffle_epi8(even, Load(k.lowDigits)));
  fields->field[1] = _mm256_or_si256(_mm256_shuffle_epi8(tops, Load(k.topsOf[1])),
                                     _mm256_shuffle_epi8(odd, Load(k.lowDigits)));
  fields->field[2] = _mm256_or_si256(_mm256_shuffle_epi8(tops, Load(k.topsOf[2])),
                                     _mm256_shuffle_epi8(even, Load(k.highDigits)));
  fields->field[3] = _mm256_or_si256(_mm256_shuffle_epi8(tops, Load(k.topsOf[3])),
                                     _mm256_shuffle_epi8(odd, Load(k.highDigits)));
  // A counter has a leading zero for each power of ten from 10 to 10^9
  // that it is below: 9 less one for each it reaches. Every power is
  // below 2^31, so a signed comparison serves once the counters are held
  // to 2^31 - 1. Summed in pairs, to keep the chain of additions short.
  const __m256i held = _mm256_min_epu32(counters, Load(k.heldBelowSign));
  __m256i reached[9];
  for (int i = 0; i < 9; ++i) reached[i] = _mm256_cmpgt_epi32(held, Load(k.powerLess[i]));
  const __m256i passed = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_add_epi32(reached[0], reached[1]),
                       _mm256_add_epi32(reached[2], reached[3])),
      _mm256_add_epi32(_mm256_add_epi32(reached[4], reached[5]),
                       _mm256_add_epi32(_mm256_add_epi32(reached[6], reached[7]), reached[8])));
  fields->powersPassed = passed;
  fields->leadingZeros = _mm256_add_epi32(passed, Load(k.nine));
}

// The lengths of the eight fields in a delimited line, separator and
// digits, each in a 32-bit lane: 2 plus the powers of ten reached.
static inline void GetFieldLengths(const Avx2Constants& k,
                                                 const CounterFields& fields,
                                                 std::uint32_t lengths[kCounterCount]) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lengths),
                      _mm256_sub_epi32(Load(k.two), fields.powersPassed));
}

// The shuffle that moves the significant digits of field j's counters up
// to the separator: byte i >= 1 takes byte i + leading zeros.
template <int j>
static inline __m256i CutLeadingZeros(const Avx2Constants& k,
                                                    const CounterFields& fields) {
  const __m256i zeros = _mm256_shuffle_epi8(fields.leadingZeros, Load(k.zerosAfterFirst[j]));
  const __m256i from = _mm256_add_epi8(zeros, Load(k.identity));
  return _mm256_shuffle_epi8(fields.field[j], from);
}

// Field j's counters with their leading zeros made spaces.
template <int j>
static inline __m256i BlankLeadingZeros(const Avx2Constants& k,
                                                      const CounterFields& fields) {
  const __m256i zeros = _mm256_shuffle_epi8(fields.leadingZeros, Load(k.zerosEverywhere[j]));
  // Byte i from 1 to the number of zeros; never the separator.
  const __m256i blank = _mm256_cmpgt_epi8(zeros, Load(k.blankFrom));
  return _mm256_sub_epi8(fields.field[j], _mm256_and_si256(blank, Load(k.blankStep)));
}

// Stores the 16 bytes of lane (0 or 1) of field at out.
static inline void StoreLane(char* out, __m256i field, int lane) {
  const __m128i half =
      lane == 0 ? _mm256_castsi256_si128(field) : _mm256_extracti128_si256(field, 1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), half);
}

// Writes the utilization column text at out, as the length characters
// that end its text (the Screen column's spaces with it); up to 16 bytes
// from out may be overwritten. Returns length.
static inline std::size_t PutUtilizationAt(char* out, const UtilizationText& text,
                                           std::size_t length) {
  std::memcpy(out, text.block + 16 - length, 16);
  return length;
}

// The Lotus or Excel line (separator ',' or '\t') or, when screen, the
// Screen line of line at out, whose utilization column is the length
// characters that end column. Returns its length.
__attribute__((always_inline)) static inline std::size_t LayDataLine(
    const StatRecord& line, const UtilizationText& column, std::size_t columnLength,
    bool screen, char separator, char* out) {
  char* p = out + PutUtilizationAt(out, column, columnLength);
  const Avx2Constants& k = HiddenConstants();
  CounterFields fields;
  MakeCounterFields(k, line, separator, &fields);
  if (screen) {
    const __m256i f0 = BlankLeadingZeros<0>(k, fields);
    const __m256i f1 = BlankLeadingZeros<1>(k, fields);
    const __m256i f2 = BlankLeadingZeros<2>(k, fields);
    const __m256i f3 = BlankLeadingZeros<3>(k, fields);
    StoreLane(p, f2, 0);
    StoreLane(p + 11, f3, 0);
    StoreLane(p + 22, f0, 1);
    StoreLane(p + 33, f1, 1);
    StoreLane(p + 44, f2, 1);
    StoreLane(p + 55, f3, 1);
    p += 66;
  } else {
    std::uint32_t lengths[kCounterCount];
    GetFieldLengths(k, fields, lengths);
    const __m256i f0 = CutLeadingZeros<0>(k, fields);
    const __m256i f1 = CutLeadingZeros<1>(k, fields);
    const __m256i f2 = CutLeadingZeros<2>(k, fields);
    const __m256i f3 = CutLeadingZeros<3>(k, fields);
    StoreLane(p, f2, 0);
    p += lengths[2];
    StoreLane(p, f3, 0);
    p += lengths[3];
    StoreLane(p, f0, 1);
    p += lengths[4];
    StoreLane(p, f1, 1);
    p += lengths[5];
    StoreLane(p, f2, 1);
    p += lengths[6];
    StoreLane(p, f3, 1);
    p += lengths[7];
  }
  p[0] = '\r';
  p[1] = '\n';
  return static_cast<std::size_t>(p + 2 - out);
}

// The csv line's columns after its lead at out: the utilization column of
// column and all eight counters. Returns their length.
__attribute__((always_inline)) static inline std::size_t LayCsvTail(
    const StatRecord& line, const UtilizationText& column, char* out) {
  char* p = out + PutUtilizationAt(out, column, column.length);
  const Avx2Constants& k = HiddenConstants();
  CounterFields fields;
  MakeCounterFields(k, line, ',', &fields);
  std::uint32_t lengths[kCounterCount];
  GetFieldLengths(k, fields, lengths);
  const __m256i f0 = CutLeadingZeros<0>(k, fields);
  const __m256i f1 = CutLeadingZeros<1>(k, fields);
  const __m256i f2 = CutLeadingZeros<2>(k, fields);
  const __m256i f3 = CutLeadingZeros<3>(k, fields);
  StoreLane(p, f0, 0);
  p += lengths[0];
  StoreLane(p, f1, 0);
  p += lengths[1];
  StoreLane(p, f2, 0);
  p += lengths[2];
  StoreLane(p, f3, 0);
  p += lengths[3];
  StoreLane(p, f0, 1);
  p += lengths[4];
  StoreLane(p, f1, 1);
  p += lengths[5];
  StoreLane(p, f2, 1);
  p += lengths[6];
  StoreLane(p, f3, 1);
  p += lengths[7];
  *p = '\n';
  return static_cast<std::size_t>(p + 1 - out);
}

// A line whose utilization column the table does not hold, laid out by
// itself: so the common line, of a column from the table, makes no call
// and keeps no register for one.
__attribute__((noinline, cold)) static std::size_t LayUncommonLine(const StatRecord& line,
                                                                   bool screen, bool csv,
                                                                   char separator, char* out) {
  UtilizationText column;
  FormatUtilizationText(line, &column);
  if (csv) return LayCsvTail(line, column, out);
  const std::size_t length = screen ? GetScreenColumnLength(column) : column.length;
  return LayDataLine(line, column, length, screen, separator, out);
}

std::size_t LayDelimitedLineAvx2(const StatRecord& record, char separator, char* out) {
  const UtilizationText* column = FindUtilizationText(record);
  if (column == nullptr) return LayUncommonLine(record, false, false, separator, out);
  return LayDataLine(record, *column, column->length, false, separator, out);
}

std::size_t LayScreenLineAvx2(const StatRecord& record, char* out) {
  const UtilizationText* column = FindUtilizationText(record);
  if (column == nullptr) return LayUncommonLine(record, true, false, ' ', out);
  return LayDataLine(record, *column, 10, true, ' ', out);
}

std::size_t LayCsvColumnsAvx2(const StatRecord& record, char* out) {
  const UtilizationText* column = FindUtilizationText(record);
  if (column == nullptr) return LayUncommonLine(record, false, true, ',', out);
  return LayCsvTail(record, *column, out);
}
#else
// A build without AVX2 code: no run takes the AVX2 paths, and the scalar
// layouts stand in for these.
#include "report/lines/scalar_lines.h"

std::size_t LayDelimitedLineAvx2(const StatRecord& record, char separator, char* out) {
  return LayDelimitedLineScalar(record, separator, out);
}

std::size_t LayScreenLineAvx2(const StatRecord& record, char* out) {
  return LayScreenLineScalar(record, out);
}

std::size_t LayCsvColumnsAvx2(const StatRecord& record, char* out) {
  return LayCsvColumnsScalar(record, out);
}
#endif  // SRVTALLY_AVX2_BUILT
