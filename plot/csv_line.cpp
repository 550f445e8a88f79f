// The csv line readers of the picture. The plain one goes field by field;
// the quick one finds every comma, line end and other non-digit of 128
// bytes at once (SSE2) and checks the line's shape from them, so that it
// branches on the line's content hardly at all.
#include "csv_line.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Whole percent in a utilization beyond which a text is no line of srvtally's.
constexpr std::uint64_t kMostPercent = std::uint64_t{1} << 50;

// Returns true when c is a decimal digit.
inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Reads the digits at *p (one at least, at most most) as a number and moves
// *p past them. Returns true with *value set, or false. A line's end is no
// digit, so the digits end before it.
inline bool ReadDigits(const char** p, int most, std::uint64_t* value) {
  const char* q = *p;
  std::uint64_t number = 0;
  while (IsDigit(*q)) {
    number = number * 10 + static_cast<std::uint64_t>(*q - '0');
    ++q;
  }
  const auto digits = q - *p;
  *p = q;
  *value = number;
  return digits >= 1 && digits <= most;
}

// Moves *p past the digits there (none is allowed when empty is true) and
// the comma after them. Returns true, or false for anything else.
inline bool SkipDigitsAndComma(const char** p, bool empty) {
  const char* q = *p;
  while (IsDigit(*q)) ++q;
  const bool good = *q == ',' && (empty || q != *p);
  *p = q + 1;
  return good;
}

// Returns the days from 1970-01-01 to the given date of the proleptic
// Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Returns the number of the two digits at text, or -1 when they are not
// both digits.
inline int ReadTwoDigits(const char* text) {
  if (!IsDigit(text[0]) || !IsDigit(text[1])) return -1;
  return (text[0] - '0') * 10 + (text[1] - '0');
}

// Reads the 20 characters at text as srvtally writes a time,
// "1992-03-04T19:05:09Z". Returns true with *seconds set to the seconds
// since 1970, or false for any other text.
bool ReadUtcTime(const char* text, std::int64_t* seconds) {
  const int century = ReadTwoDigits(text);
  const int yearInCentury = ReadTwoDigits(text + 2);
  const int month = ReadTwoDigits(text + 5);
  const int day = ReadTwoDigits(text + 8);
  const int hour = ReadTwoDigits(text + 11);
  const int minute = ReadTwoDigits(text + 14);
  const int second = ReadTwoDigits(text + 17);
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z' || century < 0 || yearInCentury < 0 || month < 1 ||
      month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return false;
  }
  *seconds = DaysFromCivil(century * 100 + yearInCentury, month, day) * 86400 + hour * 3600 +
             minute * 60 + second;
  return true;
}

// Returns true when the 20 characters at text have a time's marks where
// srvtally puts them.
inline bool IsTimeMarked(const char* text) {
  return ((text[4] ^ '-') | (text[7] ^ '-') | (text[10] ^ 'T') | (text[13] ^ ':') |
          (text[16] ^ ':') | (text[19] ^ 'Z')) == 0;
}

// Reads a utilization such as "75.0" or "-350.0" at *p, up to the comma
// after it, in tenths, and moves *p past the comma. Returns true (with
// hasUtilization false for an empty field), or false for any other text.
inline bool ReadTenths(const char** p, CsvSample* sample) {
  const char* q = *p;
  sample->hasUtilization = *q != ',';
  if (!sample->hasUtilization) {
    *p = q + 1;
    return true;
  }
  const bool negative = *q == '-';
  if (negative) ++q;
  std::uint64_t whole;
  if (!ReadDigits(&q, 16, &whole) || whole > kMostPercent || q[0] != '.' || !IsDigit(q[1]) ||
      q[2] != ',') {
    return false;
  }
  const auto tenths =
      static_cast<std::int64_t>(whole * 10 + static_cast<std::uint64_t>(q[1] - '0'));
  sample->tenths = negative ? -tenths : tenths;
  *p = q + 3;
  return true;
}

// Reads a counter of at most 32 bits at *p and the comma after it. Returns
// true with *value set, or false.
inline bool ReadCounter(const char** p, std::uint32_t* value) {
  std::uint64_t number;
  if (!ReadDigits(p, 10, &number) || number > UINT32_MAX || **p != ',') return false;
  ++*p;
  *value = static_cast<std::uint32_t>(number);
  return true;
}

// Returns true when the 20 characters at text are shaped as a time that
// srvtally writes: digits with '-', '-', 'T', ':', ':' and 'Z' between them.
bool IsTimeShaped(const char* text) {
  for (int i = 0; i < 20; ++i) {
    if ((i < 4 || i % 3 != 1) && !IsDigit(text[i])) return false;
  }
  return IsTimeMarked(text);
}

#if defined(__SSE2__)
__extension__ typedef unsigned __int128 LineMask;  // a bit for each byte of a line

// The bits of the non-digits in a time that srvtally writes.
constexpr LineMask kTimeMarks = (1u << 4) | (1u << 7) | (1u << 10) | (1u << 13) | (1u << 16) |
                                (1u << 19);

// The bits of a line's bytes: commas, line ends and everything but digits.
struct LineMarks {
  LineMask commas = 0;
  LineMask ends = 0;
  LineMask others = 0;
};

// Adds the marks of the 16 bytes at text, as bits from at on. No result.
inline void MarkBytes(const char* text, int at, LineMarks* marks) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i digits = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digits, _mm_set1_epi8(9)), digits);
  const auto bits = [at](int mask) {
    return static_cast<LineMask>(static_cast<unsigned>(mask)) << at;
  };
  marks->commas |= bits(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))));
  marks->ends |= bits(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  marks->others |= bits(~_mm_movemask_epi8(isDigit) & 0xFFFF);
}

// Returns the place of the lowest bit of mask, which is not 0.
inline std::size_t FindLowestBit(LineMask mask) {
  const auto low = static_cast<std::uint64_t>(mask);
  const auto high = static_cast<std::uint64_t>(mask >> 64);
  return low != 0 ? static_cast<std::size_t>(__builtin_ctzll(low))
                  : 64 + static_cast<std::size_t>(__builtin_ctzll(high));
}

// Returns the number of the 8 digits at text, of which the first skipped
// (0 to 8) count as zeros.
inline std::uint64_t ReadEightDigits(const char* text, std::size_t skipped) {
  std::uint64_t value;
  std::memcpy(&value, text, 8);
  // The first byte is the lowest.
  const std::uint64_t kept = skipped >= 8 ? 0 : ~std::uint64_t{0} << (8 * skipped);
  value = (value ^ 0x3030303030303030u) & kept;
  value = (value & 0x0F0F0F0F0F0F0F0Fu) * 2561 >> 8;
  value = (value & 0x00FF00FF00FF00FFu) * 6553601 >> 16;
  return (value & 0x0000FFFF0000FFFFu) * 42949672960001u >> 32;
}

// Returns the number of the count (1 to 16) digits at text, of which the
// 8 bytes before text + count may be read, and the 16 bytes when count is
// more than 8.
inline std::uint64_t ReadQuickNumber(const char* text, std::size_t count) {
  const char* end = text + count;
  const bool two = count > 8;
  return ReadEightDigits(two ? end - 16 : end - 8, two ? 16 - count : 8) * 100000000 +
         ReadEightDigits(end - 8, two ? 0 : 8 - count);
}
#endif

}  // namespace

bool ReadCsvLine(const char* line, const char* end, bool wanted, CsvSample* sample) {
  const char* p = line;
  if (!ReadDigits(&p, 19, &sample->record) || *p != ',') return false;
  ++p;
  sample->timed = *p != ',';
  if (sample->timed) {
    if (end - p < 21 || p[20] != ',' ||
        !(wanted ? ReadUtcTime(p, &sample->time) : IsTimeShaped(p))) {
      return false;
    }
    p += 21;
  } else {
    ++p;
  }
  if (!SkipDigitsAndComma(&p, true) || !ReadTenths(&p, sample) ||
      !SkipDigitsAndComma(&p, false) || !SkipDigitsAndComma(&p, false) ||
      !ReadCounter(&p, &sample->received) || !ReadCounter(&p, &sample->transmitted) ||
      !SkipDigitsAndComma(&p, false) || !SkipDigitsAndComma(&p, false) ||
      !SkipDigitsAndComma(&p, false)) {
    return false;
  }
  // The last counter runs to the line's end.
  const char* last = p;
  while (IsDigit(*p)) ++p;
  return p == end && p != last;
}

#if defined(__SSE2__)
const char* ReadCsvLineQuickly(const char* line, bool wanted, CsvSample* sample) {
  LineMarks marks;
#pragma GCC unroll 8
  for (int at = 0; at < 128; at += 16) MarkBytes(line + at, at, &marks);
  if (marks.ends == 0) return nullptr;
  const std::size_t length = FindLowestBit(marks.ends);
  // Only the bytes before the line end count; the line end closes the last
  // field as a comma closes the others.
  const LineMask within = (static_cast<LineMask>(1) << length) - 1;
  const LineMask others = marks.others & within;
  LineMask ends = (marks.commas & within) | static_cast<LineMask>(1) << length;
  std::size_t at[12];  // each field's end
#pragma GCC unroll 12
  for (std::size_t f = 0; f < 12; ++f) {
    if (ends == 0) return nullptr;
    at[f] = FindLowestBit(ends);
    ends &= ends - 1;
  }
  if (at[11] != length) return nullptr;  // more than 11 commas
  // Returns the first byte of field f.
  const auto first = [&at](std::size_t f) { return f == 0 ? 0 : at[f - 1] + 1; };

  // What may be other than a digit: the commas, the marks of a time of 20
  // characters, a utilization's sign and point.
  LineMask allowed = marks.commas & within;
  const std::size_t timeLength = at[1] - first(1);
  if (at[0] < 1 || at[0] > 19 || (timeLength != 0 && timeLength != 20)) return nullptr;
  if (timeLength != 0) allowed |= kTimeMarks << first(1);
  const std::size_t u = first(3);
  const bool negative = line[u] == '-';
  const std::size_t sign = negative ? 1 : 0;
  // After the sign: 1 to 16 digits, a point and a digit.
  const std::size_t wholeDigits = at[3] - u - sign - 2;
  sample->hasUtilization = at[3] != u;
  if (sample->hasUtilization) {
    if (at[3] < u + sign + 3 || wholeDigits > 16 || line[at[3] - 2] != '.') return nullptr;
    allowed |= static_cast<LineMask>(1) << (at[3] - 2);
    allowed |= static_cast<LineMask>(sign) << u;
  }
  if (others != allowed) return nullptr;
  bool empty = false;
#pragma GCC unroll 8
  for (std::size_t f = 4; f < 12; ++f) empty |= at[f] == at[f - 1] + 1;
  const std::size_t receivedLength = at[6] - first(6);
  const std::size_t transmittedLength = at[7] - first(7);
  if (empty || receivedLength > 10 || transmittedLength > 10) return nullptr;

  sample->timed = timeLength != 0;
  if (wanted) {
    std::uint64_t record = 0;
    for (std::size_t i = 0; i < at[0]; ++i) {
      record = record * 10 + static_cast<std::uint64_t>(line[i] - '0');
    }
    sample->record = record;
    if (sample->timed && !ReadUtcTime(line + first(1), &sample->time)) return nullptr;
  } else if (sample->timed && !IsTimeMarked(line + first(1))) {
    return nullptr;
  }
  if (sample->hasUtilization) {
    const std::size_t digits = u + sign;
    std::uint64_t whole = 0;
    if (digits >= 8) {
      whole = ReadQuickNumber(line + digits, wholeDigits);
    } else {
      for (std::size_t i = digits; i < at[3] - 2; ++i) {
        whole = whole * 10 + static_cast<std::uint64_t>(line[i] - '0');
      }
    }
    if (whole > kMostPercent) return nullptr;
    const auto tenths =
        static_cast<std::int64_t>(whole * 10 + static_cast<std::uint64_t>(line[at[3] - 1] - '0'));
    sample->tenths = negative ? -tenths : tenths;
  }
  // The received field begins 8 bytes or more into the line.
  const std::uint64_t received = ReadQuickNumber(line + first(6), receivedLength);
  const std::uint64_t transmitted = ReadQuickNumber(line + first(7), transmittedLength);
  if (received > UINT32_MAX || transmitted > UINT32_MAX) return nullptr;
  sample->received = static_cast<std::uint32_t>(received);
  sample->transmitted = static_cast<std::uint32_t>(transmitted);
  return line + length;
}
#else
const char* ReadCsvLineQuickly(const char*, bool, CsvSample*) { return nullptr; }
#endif
