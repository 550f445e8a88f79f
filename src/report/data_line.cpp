// Data line layout with integer formatting: the hot path of a conversion,
// so no printf, no allocation and no branch on a counter's length. Each
// line is laid out back to front in a scratch area, every counter as a
// fixed block of ten digits, and copied to the stream in one fixed block.
#include "report/data_line.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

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
// in 16 bytes, of which the last 10 are the column.
struct UtilizationText {
  char lotus[8];
  char screen[16];
  std::size_t lotusLength;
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
// before end, in the Lotus or Excel form. Returns the new start.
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

std::size_t FormatDataLine(const StatRecord& line, OutputFormat format, char* out) {
  // A copy the compiler knows no store into the scratch area can change,
  // so that it reads each counter once.
  const StatRecord record = line;
  char scratch[kScratchSize];
  char* const end = scratch + kScratchEnd;
  char* p = end - 2;
  p[0] = '\r';
  p[1] = '\n';
  switch (format) {
    case FORMAT_SCREEN:
      p = PutCounterFieldBefore(p, record.stationsInUse);
      p = PutCounterFieldBefore(p, record.packetsRouted);
      p = PutCounterFieldBefore(p, record.diskBytesWritten);
      p = PutCounterFieldBefore(p, record.diskBytesRead);
      p = PutCounterFieldBefore(p, record.bytesTransmitted);
      p = PutCounterFieldBefore(p, record.bytesReceived);
      p = PutUtilizationBefore(p, record, true);
      break;
    case FORMAT_LOTUS:
    case FORMAT_EXCEL:
    case FORMAT_CSV: {  // not reached: csv lines are FormatCsvLine's
      const char separator = format == FORMAT_LOTUS ? ',' : '\t';
      p = PutCounterBefore(p, record.stationsInUse, separator);
      p = PutCounterBefore(p, record.packetsRouted, separator);
      p = PutCounterBefore(p, record.diskBytesWritten, separator);
      p = PutCounterBefore(p, record.diskBytesRead, separator);
      p = PutCounterBefore(p, record.bytesTransmitted, separator);
      p = PutCounterBefore(p, record.bytesReceived, separator);
      p = PutUtilizationBefore(p, record, false);
      break;
    }
  }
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

// Writes value in decimal at out. Returns the position after it.
static char* PutDecimal(char* out, std::uint64_t value) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

std::size_t FormatCsvLine(const StatRecord& line, std::uint64_t recordNumber,
                          const LineClock& clock, char* out) {
  const StatRecord record = line;
  char* p = PutDecimal(out, recordNumber);
  *p++ = ',';
  std::int64_t elapsed;
  const bool timed = GetElapsedSeconds(clock, recordNumber, &elapsed);
  if (timed) p += FormatUtcTime(std::int64_t{clock.startTime} + elapsed, p);
  *p++ = ',';
  if (timed) {
    if (elapsed < 0) *p++ = '-';
    p = PutDecimal(p, elapsed < 0 ? 0 - static_cast<std::uint64_t>(elapsed)
                                  : static_cast<std::uint64_t>(elapsed));
  }
  *p++ = ',';
  // The utilization column as the Lotus line has it, laid out back to
  // front in its own block and moved into place.
  char block[24];
  char* const blockEnd = block + sizeof block;
  const char* start = PutUtilizationBefore(blockEnd, record, false);
  const auto length = static_cast<std::size_t>(blockEnd - start);
  std::memcpy(p, start, length);
  p += length;
  for (int k = 0; k < kCounterCount; ++k) {
    *p++ = ',';
    char digits[16];
    char* const digitsEnd = digits + sizeof digits;
    const std::uint32_t value = Counter(record, k);
    PutTenDigitsBefore(digitsEnd, value);
    const std::size_t count = CountDigits(value);
    std::memcpy(p, digitsEnd - count, count);
    p += count;
  }
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

void WriteHeaderLine(OutputStream* stream, OutputFormat format) {
  if (format == FORMAT_CSV) WriteOutput(stream, kCsvHeader, sizeof kCsvHeader - 1);
}

std::int16_t WriteRecord(const StatRecord& record, std::uint64_t recordNumber,
                         const LineClock& clock, OutputStream* stream, OutputFormat format) {
  char* line = ReserveOutput(stream, kMaxDataLine);
  CommitOutput(stream, format == FORMAT_CSV ? FormatCsvLine(record, recordNumber, clock, line)
                                            : FormatDataLine(record, format, line));
  if (OutputFailed(stream)) {
    std::fprintf(stderr, "%s: unable to write to output file\n", kProgramName);
    return -1;
  }
  return 0;
}
