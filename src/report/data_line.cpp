// Data line layout with integer formatting: the hot path of a conversion,
// so no printf, no allocation and no branch on a counter's length. Each
// line is laid out back to front in a scratch area, every counter as a
// fixed block of ten digits, and copied to the stream in one fixed block.
// The blocks come from scalar arithmetic or, where the processor has it,
// from AVX2, all eight counters of a record at once.
#include "report/data_line.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SRVTALLY_HAVE_AVX2_PATH 1
#else
#define SRVTALLY_HAVE_AVX2_PATH 0
#endif

#include "common/simd.h"
#include "common/status.h"
#include "report/utc_time.h"

static constexpr bool kLittleEndian = std::endian::native == std::endian::little;

static constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

// The four digits of 0 to 9999 as they lie in memory, 40 KB: one load in
// place of two divisions and two loads from the pair table.
static constexpr std::array<std::uint32_t, 10000> kDigitQuads = [] {
  std::array<std::uint32_t, 10000> quads{};
  for (std::uint32_t n = 0; n < 10000; ++n) {
    const std::uint32_t digits[4] = {n / 1000, n / 100 % 10, n / 10 % 10, n % 10};
    std::uint32_t quad = 0;
    for (int i = 0; i < 4; ++i) {
      quad |= (48u + digits[i]) << (kLittleEndian ? 8 * i : 24 - 8 * i);
    }
    quads[n] = quad;
  }
  return quads;
}();

// By the index of the highest set bit of a value: its least digit count,
// and the power of ten from which it has one more.
struct DigitBound {
  std::uint64_t digits;
  std::uint64_t nextPower;
};

static constexpr std::array<DigitBound, 32> kDigitBounds = [] {
  std::array<DigitBound, 32> bounds{};
  for (std::size_t bit = 0; bit < 32; ++bit) {
    const std::uint64_t lowest = std::uint64_t{1} << bit;
    std::uint64_t digits = 1;
    std::uint64_t power = 10;
    for (; power <= lowest; power *= 10) ++digits;
    bounds[bit].digits = digits;
    bounds[bit].nextPower = power;
  }
  return bounds;
}();

static constexpr char kSpaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Where a line ends in the scratch area, and how much of it is copied out.
// The layout writes up to 16 bytes before the line's first character, and
// the copy reads kLineCopy bytes from it; every line fits in kLineCopy.
static constexpr std::size_t kScratchEnd = 112;
static constexpr std::size_t kLineCopy = 96;
static constexpr std::size_t kScratchSize = kScratchEnd + kLineCopy;
static_assert(kLineCopy <= kMaxDataLine);

// Returns the number of decimal digits of value, 1 for 0.
static inline std::size_t CountDigits(std::uint32_t value) {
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
// the fraction from falling short of a digit boundary).
static inline void PutTenDigitsBefore(char* end, std::uint32_t value) {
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

// The utilization column for the whole values 0 to 100, each text ending
// at the end of its block: "%.1f" in 8 bytes with its length, and "%10.1f"
// in 16 bytes, of which the last 10 are the column; and the same texts at
// the start of a block of 16, for the layout front to back.
struct UtilizationText {
  char lotus[8];
  char screen[16];
  std::size_t lotusLength;
  char lotusFront[16];
  char screenFront[16];
};

static constexpr std::array<UtilizationText, 101> kUtilizationTexts = [] {
  std::array<UtilizationText, 101> texts{};
  for (int whole = 0; whole <= 100; ++whole) {
    char digits[4] = {};
    int length = 0;
    if (whole >= 100) digits[length++] = static_cast<char>('0' + whole / 100);
    if (whole >= 10) digits[length++] = static_cast<char>('0' + whole / 10 % 10);
    digits[length++] = static_cast<char>('0' + whole % 10);
    digits[length++] = '.';
    UtilizationText& text = texts[static_cast<std::size_t>(whole)];
    for (char& c : text.lotus) c = ' ';
    for (char& c : text.screen) c = ' ';
    for (int i = 0; i < length; ++i) {
      text.lotus[8 - 1 - length + i] = digits[i];
      text.screen[16 - 1 - length + i] = digits[i];
    }
    text.lotus[7] = '0';
    text.screen[15] = '0';
    text.lotusLength = static_cast<std::size_t>(length + 1);
    for (int i = 0; i < 16; ++i) {
      const auto at = static_cast<std::size_t>(i);
      text.lotusFront[i] = at < text.lotusLength ? text.lotus[8 - text.lotusLength + at] : ' ';
      text.screenFront[i] = i < 10 ? text.screen[6 + i] : ' ';
    }
  }
  return texts;
}();

// Returns the percentage q of the line, minPollingLoops to maxPollingLoops
// brought to the nearest whole number, halves going up. maxPollingLoops
// must not be 0. 100 * minPollingLoops needs up to 39 bits.
static inline std::uint64_t RoundedPercent(const StatRecord& record) {
  const std::uint64_t divisor = record.maxPollingLoops;
  return (100u * static_cast<std::uint64_t>(record.minPollingLoops) + divisor / 2) / divisor;
}

// The utilization column of a line that the table does not hold, written
// so that it ends at block + 16: empty (blank in Screen format) without a
// maxPollingLoops, as there is no percentage to form; else the negative
// figure of a minPollingLoops above maxPollingLoops, as "%.1f" or "%10.1f"
// prints it. Returns the length of the column.
static std::size_t PutUncommonUtilization(const StatRecord& record, bool screen,
                                          char block[16]) {
  std::memset(block, ' ', 16);
  if (record.maxPollingLoops == 0) return screen ? 10 : 0;
  // Held as a single-precision real, as the column always is.
  const float utilization =
      static_cast<float>(100 - static_cast<std::int64_t>(RoundedPercent(record)));
  char text[32];
  const int printed = std::snprintf(text, sizeof text, screen ? "%10.1f" : "%.1f",
                                    static_cast<double>(utilization));
  // A 32-bit counter gives at most "-429496729600.0", 15 characters.
  const auto length = static_cast<std::size_t>(printed);
  std::memcpy(block + 16 - length, text, length);
  return length;
}

// Writes the utilization column so that it ends just before end, in the
// Lotus and Excel form, or, in Screen format, right-aligned in 10 (or
// more). Returns the new start of the line.
static inline char* PutUtilizationBefore(char* end, const StatRecord& record, bool screen) {
  if (record.maxPollingLoops != 0) {
    const std::uint64_t percent = RoundedPercent(record);
    if (percent <= 100) {
      const UtilizationText& text = kUtilizationTexts[100 - percent];
      if (screen) {
        std::memcpy(end - 16, text.screen, 16);
        return end - 10;
      }
      std::memcpy(end - 8, text.lotus, 8);
      return end - text.lotusLength;
    }
  }
  char block[16];
  const std::size_t length = PutUncommonUtilization(record, screen, block);
  std::memcpy(end - 16, block, 16);
  return end - length;
}


// Writes a counter and the separator before it so that they end just
// before end, in the Lotus, Excel or csv form. Returns the new start.
static inline char* PutCounterBefore(char* end, std::uint32_t value, char separator) {
  PutTenDigitsBefore(end, value);
  char* start = end - CountDigits(value);
  start[-1] = separator;
  return start - 1;
}

// Writes a counter right-aligned in a field of 10 and the space before it,
// so that they end just before end. The 16 spaces go from the first digit
// back over the field's leading zeros and the separator; what they cover
// beyond that is overwritten by the field laid out next. Returns the new
// start.
static inline char* PutCounterFieldBefore(char* end, std::uint32_t value) {
  PutTenDigitsBefore(end, value);
  std::memcpy(end - CountDigits(value) - 16, kSpaces, 16);
  return end - 11;
}

// The scalar layouts of a Lotus or Excel line and of a Screen line, each
// in a function of its own: laid out in one, the compiler makes the
// digits of both before it tests the format, and runs out of registers.
// Each takes a copy of the record that the compiler knows no store into
// the scratch area can change, so that it reads each counter once.
__attribute__((noinline)) static std::size_t LayDelimitedLineScalar(const StatRecord& line,
                                                                    char separator, char* out) {
  const StatRecord record = line;
  char scratch[kScratchSize];
  char* const end = scratch + kScratchEnd;
  char* p = end - 2;
  p[0] = '\r';
  p[1] = '\n';
  p = PutCounterBefore(p, record.stationsInUse, separator);
  p = PutCounterBefore(p, record.packetsRouted, separator);
  p = PutCounterBefore(p, record.diskBytesWritten, separator);
  p = PutCounterBefore(p, record.diskBytesRead, separator);
  p = PutCounterBefore(p, record.bytesTransmitted, separator);
  p = PutCounterBefore(p, record.bytesReceived, separator);
  p = PutUtilizationBefore(p, record, false);
  std::memcpy(out, p, kLineCopy);
  return static_cast<std::size_t>(end - p);
}

__attribute__((noinline)) static std::size_t LayScreenLineScalar(const StatRecord& line,
                                                                 char* out) {
  const StatRecord record = line;
  char scratch[kScratchSize];
  char* const end = scratch + kScratchEnd;
  char* p = end - 2;
  p[0] = '\r';
  p[1] = '\n';
  p = PutCounterFieldBefore(p, record.stationsInUse);
  p = PutCounterFieldBefore(p, record.packetsRouted);
  p = PutCounterFieldBefore(p, record.diskBytesWritten);
  p = PutCounterFieldBefore(p, record.diskBytesRead);
  p = PutCounterFieldBefore(p, record.bytesTransmitted);
  p = PutCounterFieldBefore(p, record.bytesReceived);
  p = PutUtilizationBefore(p, record, true);
  std::memcpy(out, p, kLineCopy);
  return static_cast<std::size_t>(end - p);
}

bool GetElapsedSeconds(const LineClock& clock, std::uint64_t record, std::int64_t* elapsed) {
  __extension__ using Wide = __int128;
  const Wide steps = static_cast<Wide>(record > 0 ? record - 1 : 0);
  Wide seconds;
  if (clock.interval > 0) {
    seconds = steps * clock.interval;
  } else if (clock.records > 0 && clock.span >= 0) {
    seconds = steps * clock.span / static_cast<Wide>(clock.records);
  } else {
    return false;
  }
  // No input is long enough to reach this; the column then stays empty.
  if (seconds > INT64_MAX / 2) return false;
  *elapsed = static_cast<std::int64_t>(seconds);
  return true;
}

// The elapsed seconds of record as GetElapsedSeconds has them, from the
// clock's memo where the record follows the last one by the step of the
// line before: then no division is needed. Returns what GetElapsedSeconds
// returns.
static inline bool GetMemoElapsedSeconds(const LineClock& clock, std::uint64_t record,
                                  std::int64_t* elapsed) {
  __extension__ using Wide = unsigned __int128;
  LineClockMemo& memo = clock.memo;
  const auto span = static_cast<std::uint64_t>(clock.span);
  // Only a clock that passed the test below has a record in its memo.
  if (memo.record != 0 && record > memo.record) {
    const std::uint64_t step = record - memo.record;
    if (step != memo.step) {
      const Wide distance = Wide{step} * span;
      const Wide seconds = distance / clock.records;
      memo.step = 0;
      if (seconds > INT64_MAX / 4) return GetElapsedSeconds(clock, record, elapsed);
      memo.step = step;
      memo.stepSeconds = static_cast<std::int64_t>(seconds);
      memo.stepRemainder = static_cast<std::uint64_t>(distance % clock.records);
    }
    std::int64_t seconds = memo.elapsed + memo.stepSeconds;
    std::uint64_t remainder = memo.remainder + memo.stepRemainder;
    if (remainder >= clock.records) {
      remainder -= clock.records;
      ++seconds;
    }
    memo.record = 0;
    if (seconds > INT64_MAX / 2) return false;
    memo.record = record;
    memo.elapsed = seconds;
    memo.remainder = remainder;
    *elapsed = seconds;
    return true;
  }
  // Only the division by the record count is worth saving; the limit on
  // it keeps the remainders below 2^63.
  if (clock.interval > 0 || clock.records == 0 || clock.span < 0 ||
      clock.records > (std::uint64_t{1} << 62) || record == 0) {
    return GetElapsedSeconds(clock, record, elapsed);
  }
  const Wide distance = Wide{record - 1} * span;
  const Wide seconds = distance / clock.records;
  memo.record = 0;
  if (seconds > INT64_MAX / 2) return false;
  memo.record = record;
  memo.elapsed = static_cast<std::int64_t>(seconds);
  memo.remainder = static_cast<std::uint64_t>(distance % clock.records);
  *elapsed = memo.elapsed;
  return true;
}

// Writes value in decimal so that it ends just before end. Returns the new
// start.
static inline char* PutWideBefore(char* end, std::uint64_t value) {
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

static constexpr std::int64_t kSecondsPerDay = 86400;
// The times whose text has kUtcTimeLength characters: years 0 to 9999.
static constexpr std::int64_t kFirstShortTime = -62167219200;
static constexpr std::int64_t kEndOfShortTimes = 253402300800;

// Writes the ISO 8601 UTC text of seconds, which must lie from
// kFirstShortTime to before kEndOfShortTimes, at start: kUtcTimeLength
// bytes, and up to 16 bytes from start may be overwritten. The date comes
// from the clock's memo when it is of the same day.
static inline void PutShortUtcTime(char* start, std::int64_t seconds, const LineClock& clock) {
  LineClockMemo& memo = clock.memo;
  std::int64_t secondOfDay = seconds - memo.dayStart;
  if (!memo.dated || secondOfDay < 0 || secondOfDay >= kSecondsPerDay) {
    char text[32];
    FormatUtcTime(seconds, text);
    const std::int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
    memo.dayStart = days * kSecondsPerDay;
    memo.dated = true;
    std::memcpy(memo.date, text, 11);
    secondOfDay = seconds - memo.dayStart;
  }
  const auto second = static_cast<std::uint32_t>(secondOfDay);
  const std::uint32_t hour = second / 3600;
  const std::uint32_t minute = second / 60 % 60;
  std::memcpy(start, memo.date, 16);  // the time below overwrites the padding
  std::memcpy(start + 11, kDigitPairs + 2 * hour, 2);
  start[13] = ':';
  std::memcpy(start + 14, kDigitPairs + 2 * minute, 2);
  start[16] = ':';
  std::memcpy(start + 17, kDigitPairs + 2 * (second % 60), 2);
  start[19] = 'Z';
}

// Writes the ISO 8601 UTC text of seconds so that it ends just before end.
// Returns the new start.
static inline char* PutUtcTimeBefore(char* end, std::int64_t seconds, const LineClock& clock) {
  if (seconds >= kFirstShortTime && seconds < kEndOfShortTimes) {
    PutShortUtcTime(end - kUtcTimeLength, seconds, clock);
    return end - kUtcTimeLength;
  }
  char text[32];
  const std::size_t length = FormatUtcTime(seconds, text);
  std::memcpy(end - length, text, length);
  return end - length;
}

// Adds add to the decimal digits from first to just before end. Returns
// true, or false with the digits changed when the sum needs more of them.
static inline bool AddToDigits(char* first, char* end, std::uint32_t add) {
  while (add != 0) {
    if (end == first) return false;
    --end;
    const std::uint32_t sum = static_cast<std::uint32_t>(*end - '0') + add;
    if (sum < 10) {  // most additions end here, with no division
      *end = static_cast<char>('0' + sum);
      return true;
    }
    *end = static_cast<char>('0' + sum % 10);
    add = sum / 10;
  }
  return true;
}

// Writes the first three columns of a csv line, the record number, the
// time and the elapsed seconds, each with its comma, at out, the time
// columns empty unless timed; and keeps them in the clock's memo for the
// next line when it can add to them: the time in its 20-character form,
// nothing negative, all of it in the memo's text. Returns their length.
__attribute__((noinline)) static std::size_t LayCsvLead(char* out, std::uint64_t recordNumber,
                                                        bool timed, std::int64_t elapsed,
                                                        const LineClock& clock) {
  LineClockMemo& memo = clock.memo;
  char scratch[128];
  char* const end = scratch + sizeof scratch;
  char* p = end;
  *--p = ',';
  const std::int64_t seconds = std::int64_t{clock.startTime} + elapsed;
  if (timed) {
    const bool negative = elapsed < 0;
    p = PutWideBefore(p, negative ? 0 - static_cast<std::uint64_t>(elapsed)
                                  : static_cast<std::uint64_t>(elapsed));
    if (negative) *--p = '-';
  }
  *--p = ',';
  if (timed) p = PutUtcTimeBefore(p, seconds, clock);
  *--p = ',';
  char* const recordEnd = p;
  p = PutWideBefore(p, recordNumber);
  const auto length = static_cast<std::size_t>(end - p);
  std::memcpy(out, p, length);
  memo.textRecord = 0;
  const bool fixedTime = !timed || (elapsed >= 0 && seconds >= kFirstShortTime &&
                                    seconds < kEndOfShortTimes);
  if (fixedTime && length <= sizeof memo.text) {
    std::memcpy(memo.text, p, length);
    memo.textRecord = recordNumber;
    memo.textElapsed = timed ? elapsed : 0;
    memo.textTimed = timed;
    const std::int64_t secondOfHour = (seconds % 3600 + 3600) % 3600;
    memo.textMinute = static_cast<std::uint8_t>(secondOfHour / 60);
    memo.textSecond = static_cast<std::uint8_t>(secondOfHour % 60);
    memo.recordEnd = static_cast<std::uint8_t>(recordEnd - p);
    memo.textLength = static_cast<std::uint8_t>(length);
  }
  return length;
}

// Writes the first three columns of the csv line of recordNumber at out,
// as LayCsvLead does; up to 64 bytes from out may be overwritten. When the
// record follows the memo's and its time stays in the same hour, they are
// the memo's text with the record number, the minute and second, and the
// elapsed seconds added to in place: no division and no digits made anew.
// Returns their length.
static inline std::size_t PutCsvLead(char* out, std::uint64_t recordNumber,
                                     const LineClock& clock) {
  LineClockMemo& memo = clock.memo;
  std::int64_t elapsed = 0;
  const bool timed = GetMemoElapsedSeconds(clock, recordNumber, &elapsed);
  if (memo.textRecord == 0 || recordNumber != memo.textRecord + 1 || timed != memo.textTimed) {
    return LayCsvLead(out, recordNumber, timed, elapsed, clock);
  }
  char* const text = memo.text;
  if (timed) {
    const std::int64_t step = elapsed - memo.textElapsed;
    if (step < 0 || step >= 3600) return LayCsvLead(out, recordNumber, timed, elapsed, clock);
    const auto add = static_cast<std::uint32_t>(step);
    std::uint32_t minutes = add / 60;
    std::uint32_t second = memo.textSecond + add - 60 * minutes;
    if (second >= 60) {
      second -= 60;
      ++minutes;
    }
    const std::uint32_t minute = memo.textMinute + minutes;
    if (minute >= 60) return LayCsvLead(out, recordNumber, timed, elapsed, clock);
    char* const time = text + memo.recordEnd + 1;
    std::memcpy(time + 14, kDigitPairs + 2 * minute, 2);
    std::memcpy(time + 17, kDigitPairs + 2 * second, 2);
    // The elapsed seconds stand between the time's comma and the last one.
    if (!AddToDigits(time + kUtcTimeLength + 1, text + memo.textLength - 1, add)) {
      return LayCsvLead(out, recordNumber, timed, elapsed, clock);
    }
    memo.textElapsed = elapsed;
    memo.textMinute = static_cast<std::uint8_t>(minute);
    memo.textSecond = static_cast<std::uint8_t>(second);
  }
  if (!AddToDigits(text, text + memo.recordEnd, 1)) {
    return LayCsvLead(out, recordNumber, timed, elapsed, clock);
  }
  memo.textRecord = recordNumber;
  std::memcpy(out, text, sizeof memo.text);
  return memo.textLength;
}

// The csv line's scratch area, for the columns after the first three: the
// longest is 15 + 8 * 11 + 1 = 104 bytes, copied out in one fixed block.
static constexpr std::size_t kCsvScratchEnd = 16 + 112;
static constexpr std::size_t kCsvLineCopy = 128;
static constexpr std::size_t kCsvScratchSize = kCsvScratchEnd + kCsvLineCopy;
static_assert(64 + kCsvLineCopy <= kMaxDataLine);

// The scalar layout of a csv line: the first three columns at the front,
// the rest back to front in the scratch area and copied after them.
__attribute__((noinline)) static std::size_t LayCsvLineScalar(const StatRecord& line,
                                                              std::uint64_t recordNumber,
                                                              const LineClock& clock, char* out) {
  const StatRecord record = line;
  char scratch[kCsvScratchSize];
  char* const end = scratch + kCsvScratchEnd;
  char* p = end - 1;
  *p = '\n';
  p = PutCounterBefore(p, record.stationsInUse, ',');
  p = PutCounterBefore(p, record.packetsRouted, ',');
  p = PutCounterBefore(p, record.diskBytesWritten, ',');
  p = PutCounterBefore(p, record.diskBytesRead, ',');
  p = PutCounterBefore(p, record.bytesTransmitted, ',');
  p = PutCounterBefore(p, record.bytesReceived, ',');
  p = PutCounterBefore(p, record.maxPollingLoops, ',');
  p = PutCounterBefore(p, record.minPollingLoops, ',');
  p = PutUtilizationBefore(p, record, false);
  const std::size_t lead = PutCsvLead(out, recordNumber, clock);
  std::memcpy(out + lead, p, kCsvLineCopy);
  return lead + static_cast<std::size_t>(end - p);
}

// The layout of every line on one path: the record, its format, and for a
// csv line its number and clock (else 0 and null). Returns the length.
static std::size_t LayLineScalar(const StatRecord& record, OutputFormat format,
                                 std::uint64_t recordNumber, const LineClock* clock, char* out) {
  switch (format) {
    case FORMAT_CSV: return LayCsvLineScalar(record, recordNumber, *clock, out);
    case FORMAT_SCREEN: return LayScreenLineScalar(record, out);
    case FORMAT_EXCEL: return LayDelimitedLineScalar(record, '\t', out);
    case FORMAT_LOTUS:
    case FORMAT_INFLUX:  // laid out by units of their own, never here
    case FORMAT_OPENMETRICS: break;
  }
  return LayDelimitedLineScalar(record, ',', out);
}

// Says that the output stream has failed. Returns -1.
__attribute__((noinline, cold)) static std::int16_t SayWriteFailure() {
  std::fprintf(stderr, "%s: unable to write to output file\n", kProgramName);
  return -1;
}

#if SRVTALLY_HAVE_AVX2_PATH
// The AVX2 path lays each line out front to back, straight into out: every
// field is a 16-byte register whose first bytes are the field's text, and
// the next field's store covers the rest. (A line laid out in a scratch
// area and copied would make the copy wait for the small stores that
// built it.)
#define SRVTALLY_AVX2 __attribute__((target("avx2")))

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
static constexpr VectorConstant LanePattern(const std::array<int, 16>& pattern) {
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
  std::array<int, 16> pattern{};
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

static constexpr Avx2Constants kAvx2Constants{};

// Returns the constants through an address hidden from the compiler.
static inline const Avx2Constants& HiddenConstants() {
  const Avx2Constants* at = &kAvx2Constants;
  __asm__("" : "+r"(at));
  return *at;
}

SRVTALLY_AVX2 static inline __m256i Load(const VectorConstant& constant) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(constant.bytes));
}

// For values below 100 in 16-bit lanes: their two digits in text, the
// tens in the low byte. value * 6554 >> 16 is value / 10 below 16389, and
// tens + 256 * (value - 10 * tens) is 256 * value - 2559 * tens.
SRVTALLY_AVX2 static inline __m256i DigitPairs(const Avx2Constants& k, __m256i values) {
  const __m256i tens = _mm256_mulhi_epu16(values, Load(k.tensQuotient));
  const __m256i pairs = _mm256_sub_epi16(_mm256_slli_epi16(values, 8),
                                         _mm256_mullo_epi16(tens, Load(k.tensPair)));
  return _mm256_or_si256(pairs, Load(k.zeroPairs));
}

// For values below 10^4 in 32-bit lanes: their two digit pairs, the
// hundreds in the low 16 bits. value * 5243 >> 19 is value / 100 below
// 43699, and hundreds + 65536 * (value - 100 * hundreds) is 65536 * value
// - 6553599 * hundreds.
SRVTALLY_AVX2 static inline __m256i HundredsPairs(const Avx2Constants& k, __m256i values) {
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
SRVTALLY_AVX2 static inline __m256i LowEightDigits(const Avx2Constants& k, __m256i values,
                                                   __m256i* high) {
  const __m256i top = _mm256_srli_epi64(_mm256_mul_epu32(values, Load(k.topQuotient)), 58);
  const __m256i low8 = _mm256_sub_epi32(values, _mm256_mul_epu32(top, Load(k.hundredMillion)));
  const __m256i upper = _mm256_srli_epi64(_mm256_mul_epu32(low8, Load(k.lowQuotient)), 45);
  const __m256i lower = _mm256_sub_epi32(low8, _mm256_mul_epu32(upper, Load(k.tenThousand)));
  *high = top;
  return DigitPairs(k, HundredsPairs(k, _mm256_or_si256(upper, _mm256_slli_epi64(lower, 32))));
}

// Makes the fields of the eight counters of line, each with separator.
SRVTALLY_AVX2 static inline void MakeCounterFields(const Avx2Constants& k, const StatRecord& line,
                                                   char separator, CounterFields* fields) {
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
SRVTALLY_AVX2 static inline void GetFieldLengths(const Avx2Constants& k,
                                                 const CounterFields& fields,
                                                 std::uint32_t lengths[kCounterCount]) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lengths),
                      _mm256_sub_epi32(Load(k.two), fields.powersPassed));
}

// The shuffle that moves the significant digits of field j's counters up
// to the separator: byte i >= 1 takes byte i + leading zeros.
template <int j>
SRVTALLY_AVX2 static inline __m256i CutLeadingZeros(const Avx2Constants& k,
                                                    const CounterFields& fields) {
  const __m256i zeros = _mm256_shuffle_epi8(fields.leadingZeros, Load(k.zerosAfterFirst[j]));
  const __m256i from = _mm256_add_epi8(zeros, Load(k.identity));
  return _mm256_shuffle_epi8(fields.field[j], from);
}

// Field j's counters with their leading zeros made spaces.
template <int j>
SRVTALLY_AVX2 static inline __m256i BlankLeadingZeros(const Avx2Constants& k,
                                                      const CounterFields& fields) {
  const __m256i zeros = _mm256_shuffle_epi8(fields.leadingZeros, Load(k.zerosEverywhere[j]));
  // Byte i from 1 to the number of zeros; never the separator.
  const __m256i blank = _mm256_cmpgt_epi8(zeros, Load(k.blankFrom));
  return _mm256_sub_epi8(fields.field[j], _mm256_and_si256(blank, Load(k.blankStep)));
}

// Stores the 16 bytes of lane (0 or 1) of field at out.
SRVTALLY_AVX2 static inline void StoreLane(char* out, __m256i field, int lane) {
  const __m128i half =
      lane == 0 ? _mm256_castsi256_si128(field) : _mm256_extracti128_si256(field, 1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), half);
}

// Writes a utilization column that the table does not hold at out, as
// PutUtilizationAt does. Returns its length.
__attribute__((noinline, cold)) static std::size_t PutUncommonUtilizationAt(
    char* out, const StatRecord& record, bool screen) {
  char block[16];
  const std::size_t length = PutUncommonUtilization(record, screen, block);
  std::memcpy(out, block + 16 - length, length);
  return length;
}

// Returns the table's text of the utilization column of record, or null
// when the table has none for it: no maxPollingLoops, or a
// minPollingLoops above it.
static inline const UtilizationText* FindUtilizationText(const StatRecord& record) {
  if (record.maxPollingLoops == 0) return nullptr;
  const std::uint64_t percent = RoundedPercent(record);
  return percent <= 100 ? &kUtilizationTexts[100 - percent] : nullptr;
}

// Writes the utilization column of record at out, as PutUtilizationBefore
// would before it, from column, its text in the table, or when that is
// null from the record; up to 16 bytes from out may be overwritten.
// Returns its length.
static inline std::size_t PutUtilizationAt(char* out, const StatRecord& record,
                                           const UtilizationText* column, bool screen) {
  if (column == nullptr) return PutUncommonUtilizationAt(out, record, screen);
  std::memcpy(out, screen ? column->screenFront : column->lotusFront, 16);
  return screen ? 10 : column->lotusLength;
}

// The Lotus, Excel or Screen line of line at out, whose utilization
// column is column (see FindUtilizationText). Returns its length.
SRVTALLY_AVX2 __attribute__((always_inline)) static inline std::size_t LayDataLineAvx2(
    const StatRecord& line, OutputFormat format, const UtilizationText* column, char* out) {
  const bool screen = format == FORMAT_SCREEN;
  // The column first: no vector is then held across its rare call.
  char* p = out + PutUtilizationAt(out, line, column, screen);
  const Avx2Constants& k = HiddenConstants();
  CounterFields fields;
  MakeCounterFields(k, line, screen ? ' ' : format == FORMAT_EXCEL ? '\t' : ',', &fields);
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

// The csv line of line, number recordNumber, at out. Returns its length.
SRVTALLY_AVX2 static inline std::size_t LayCsvLineAvx2(
    const StatRecord& line, std::uint64_t recordNumber, const LineClock& clock, char* out) {
  char* p = out + PutCsvLead(out, recordNumber, clock);
  p += PutUtilizationAt(p, line, FindUtilizationText(line), false);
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

SRVTALLY_AVX2 static inline std::size_t LayLineAvx2(const StatRecord& record, OutputFormat format,
                                                    std::uint64_t recordNumber,
                                                    const LineClock* clock, char* out) {
  if (format == FORMAT_CSV) return LayCsvLineAvx2(record, recordNumber, *clock, out);
  return LayDataLineAvx2(record, format, FindUtilizationText(record), out);
}

// WriteLineAvx2 for any line.
SRVTALLY_AVX2 __attribute__((noinline)) static std::int16_t WriteAnyLineAvx2(
    const StatRecord& record, std::uint64_t recordNumber, const LineClock& clock,
    OutputStream* stream, OutputFormat format) {
  char* line = ReserveOutput(stream, kMaxDataLine);
  CommitOutput(stream, LayLineAvx2(record, format, recordNumber, &clock, line));
  return OutputFailed(stream) ? SayWriteFailure() : 0;
}

// WriteLineAvx2 for a csv line, its layout inlined.
SRVTALLY_AVX2 __attribute__((noinline)) static std::int16_t WriteCsvLineAvx2(
    const StatRecord& record, std::uint64_t recordNumber, const LineClock& clock,
    OutputStream* stream) {
  char* line = ReserveOutput(stream, kMaxDataLine);
  CommitOutput(stream, LayCsvLineAvx2(record, recordNumber, clock, line));
  return OutputFailed(stream) ? SayWriteFailure() : 0;
}

// The common line, of the table's utilization texts, with room for it in
// the buffer, makes no call but at its end: so it saves no register. A csv
// line goes to WriteCsvLineAvx2, everything else to WriteAnyLineAvx2.
SRVTALLY_AVX2 static std::int16_t WriteLineAvx2(const StatRecord& record,
                                                std::uint64_t recordNumber,
                                                const LineClock& clock, OutputStream* stream,
                                                OutputFormat format) {
  if (format == FORMAT_CSV) return WriteCsvLineAvx2(record, recordNumber, clock, stream);
  const UtilizationText* column = FindUtilizationText(record);
  if (column == nullptr || kOutputBufferSize - stream->used < kMaxDataLine) {
    return WriteAnyLineAvx2(record, recordNumber, clock, stream, format);
  }
  CommitOutput(stream, LayDataLineAvx2(record, format, column, stream->buffer + stream->used));
  return OutputFailed(stream) ? SayWriteFailure() : 0;
}
#endif  // SRVTALLY_HAVE_AVX2_PATH

static std::int16_t WriteLineScalar(const StatRecord& record, std::uint64_t recordNumber,
                                    const LineClock& clock, OutputStream* stream,
                                    OutputFormat format) {
  char* line = ReserveOutput(stream, kMaxDataLine);
  CommitOutput(stream, LayLineScalar(record, format, recordNumber, &clock, line));
  return OutputFailed(stream) ? SayWriteFailure() : 0;
}

// The writing of a line on one path, its layout inlined: what WriteRecord
// does. Returns 0, or -1 once the stream has failed, said.
using LineWriter = std::int16_t (*)(const StatRecord& record, std::uint64_t recordNumber,
                                    const LineClock& clock, OutputStream* stream,
                                    OutputFormat format);

static std::int16_t ChooseAndWriteLine(const StatRecord& record, std::uint64_t recordNumber,
                                       const LineClock& clock, OutputStream* stream,
                                       OutputFormat format);

// The one function pointer of the program, the exception to "no function
// tables": the digit path is a property of the processor, found once, and
// an indirect call per line costs less than a test per counter. It starts
// at the function that chooses.
static LineWriter writeLine = ChooseAndWriteLine;

bool IsDigitPathSupported(DigitPath path) {
  switch (path) {
    case DIGITS_SCALAR:
      return true;
    case DIGITS_AVX2:
      return SRVTALLY_HAVE_AVX2_PATH && ProcessorHasAvx2();
  }
  return false;
}

int SelectDigitPath(DigitPath path) {
  if (!IsDigitPathSupported(path)) return -1;
#if SRVTALLY_HAVE_AVX2_PATH
  writeLine = path == DIGITS_AVX2 ? WriteLineAvx2 : WriteLineScalar;
#else
  writeLine = WriteLineScalar;
#endif
  return 0;
}

DigitPath CurrentDigitPath() {
  if (writeLine == ChooseAndWriteLine) {
    if (!IsAvx2Wanted() || SelectDigitPath(DIGITS_AVX2) != 0) SelectDigitPath(DIGITS_SCALAR);
  }
#if SRVTALLY_HAVE_AVX2_PATH
  if (writeLine == WriteLineAvx2) return DIGITS_AVX2;
#endif
  return DIGITS_SCALAR;
}

static std::int16_t ChooseAndWriteLine(const StatRecord& record, std::uint64_t recordNumber,
                                       const LineClock& clock, OutputStream* stream,
                                       OutputFormat format) {
  CurrentDigitPath();
  return writeLine(record, recordNumber, clock, stream, format);
}

// Lays out a line on the current path, as WriteRecord would. Returns its
// length.
static std::size_t LayLine(const StatRecord& record, OutputFormat format,
                           std::uint64_t recordNumber, const LineClock* clock, char* out) {
#if SRVTALLY_HAVE_AVX2_PATH
  if (CurrentDigitPath() == DIGITS_AVX2) {
    return LayLineAvx2(record, format, recordNumber, clock, out);
  }
#endif
  return LayLineScalar(record, format, recordNumber, clock, out);
}

std::size_t FormatDataLine(const StatRecord& record, OutputFormat format, char* out) {
  // A csv line has no meaning without its number and clock.
  if (format == FORMAT_CSV) format = FORMAT_LOTUS;
  return LayLine(record, format, 0, nullptr, out);
}

std::size_t FormatCsvLine(const StatRecord& record, std::uint64_t recordNumber,
                          const LineClock& clock, char* out) {
  return LayLine(record, FORMAT_CSV, recordNumber, &clock, out);
}

void WriteHeaderLine(OutputStream* stream, OutputFormat format) {
  if (format == FORMAT_CSV) WriteOutput(stream, kCsvHeader, sizeof kCsvHeader - 1);
}

std::int16_t WriteRecord(const StatRecord& record, std::uint64_t recordNumber,
                         const LineClock& clock, OutputStream* stream, OutputFormat format) {
  return writeLine(record, recordNumber, clock, stream, format);
}
