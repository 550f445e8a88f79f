// Data line layout with integer formatting: the hot path of a conversion,
// so no printf and no allocation per line.
#include "report/data_line.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/status.h"

static constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

static constexpr std::uint32_t kPowersOfTen[] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u,
    1000000000u};

// Returns the number of decimal digits of value, 1 for 0.
static inline int CountDigits(std::uint32_t value) {
  std::uint32_t v = value | 1u;
  int guess = ((32 - __builtin_clz(v)) * 1233) >> 12;  // about log10
  return guess + (v >= kPowersOfTen[guess] ? 1 : 0);
}

// Writes the digits of value so that they end just before end.
static inline void PutDigitsBefore(char* end, std::uint32_t value) {
  while (value >= 100) {
    std::uint32_t pair = value % 100;
    value /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * pair, 2);
  }
  if (value >= 10) {
    std::memcpy(end - 2, kDigitPairs + 2 * value, 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

// Writes value in decimal at out. Returns the end of the digits.
static inline char* PutUnsigned(char* out, std::uint32_t value) {
  char* end = out + CountDigits(value);
  PutDigitsBefore(end, value);
  return end;
}

// Writes value right-aligned in a field of 10 at out. Returns its end.
static inline char* PutUnsignedField(char* out, std::uint32_t value) {
  std::memset(out, ' ', 10);
  PutDigitsBefore(out + 10, value);
  return out + 10;
}

// The utilization column for the whole values 0 to 100: "%.1f" padded
// to 8 bytes with its length, and "%10.1f" padded to 16 bytes.
struct UtilizationText {
  char lotus[8];
  char screen[16];
  int lotusLength;
};

static constexpr std::array<UtilizationText, 101> kUtilizationTexts = [] {
  std::array<UtilizationText, 101> texts{};
  for (int whole = 0; whole <= 100; ++whole) {
    char digits[4] = {};
    int length = 0;
    if (whole >= 100) digits[length++] = static_cast<char>('0' + whole / 100);
    if (whole >= 10) digits[length++] = static_cast<char>('0' + whole / 10 % 10);
    digits[length++] = static_cast<char>('0' + whole % 10);
    UtilizationText& text = texts[static_cast<std::size_t>(whole)];
    for (int i = 0; i < length; ++i) text.lotus[i] = digits[i];
    text.lotus[length] = '.';
    text.lotus[length + 1] = '0';
    text.lotusLength = length + 2;
    for (int i = 0; i < 10; ++i) text.screen[i] = ' ';
    for (int i = 0; i < length + 2; ++i) text.screen[10 - (length + 2) + i] = text.lotus[i];
  }
  return texts;
}();

// Writes the utilization column at out, as "%.1f" would print it, or, in
// Screen format, as "%10.1f". A maxPollingLoops of 0 leaves the column
// empty (blank in Screen format): there is no percentage to form. Returns
// the end of the column.
static inline char* PutUtilization(char* out, const StatRecord& record, bool screen) {
  std::uint64_t divisor = record.maxPollingLoops;
  if (divisor == 0) {
    if (!screen) return out;
    std::memset(out, ' ', 10);
    return out + 10;
  }
  // 100 * minPollingLoops needs up to 39 bits.
  std::uint64_t percent =
      (100u * static_cast<std::uint64_t>(record.minPollingLoops) + divisor / 2) / divisor;
  if (percent > 100) {
    // minPollingLoops above maxPollingLoops: a negative figure, held as a
    // single-precision real as the column always is.
    float utilization = static_cast<float>(100 - static_cast<std::int64_t>(percent));
    int length = std::snprintf(out, kMaxDataLine / 2, screen ? "%10.1f" : "%.1f",
                               static_cast<double>(utilization));
    return out + length;
  }
  const UtilizationText& text = kUtilizationTexts[100 - percent];
  if (screen) {
    std::memcpy(out, text.screen, sizeof text.screen);
    return out + 10;
  }
  std::memcpy(out, text.lotus, sizeof text.lotus);
  return out + text.lotusLength;
}

std::size_t FormatDataLine(const StatRecord& record, OutputFormat format, char* out) {
  char* p = out;
  switch (format) {
    case FORMAT_SCREEN:
      p = PutUtilization(p, record, true);
      *p++ = ' ';
      p = PutUnsignedField(p, record.bytesReceived);
      *p++ = ' ';
      p = PutUnsignedField(p, record.bytesTransmitted);
      *p++ = ' ';
      p = PutUnsignedField(p, record.diskBytesRead);
      *p++ = ' ';
      p = PutUnsignedField(p, record.diskBytesWritten);
      *p++ = ' ';
      p = PutUnsignedField(p, record.packetsRouted);
      *p++ = ' ';
      p = PutUnsignedField(p, record.stationsInUse);
      break;
    case FORMAT_LOTUS:
    case FORMAT_EXCEL: {
      char separator = format == FORMAT_LOTUS ? ',' : '\t';
      p = PutUtilization(p, record, false);
      *p++ = separator;
      p = PutUnsigned(p, record.bytesReceived);
      *p++ = separator;
      p = PutUnsigned(p, record.bytesTransmitted);
      *p++ = separator;
      p = PutUnsigned(p, record.diskBytesRead);
      *p++ = separator;
      p = PutUnsigned(p, record.diskBytesWritten);
      *p++ = separator;
      p = PutUnsigned(p, record.packetsRouted);
      *p++ = separator;
      p = PutUnsigned(p, record.stationsInUse);
      break;
    }
  }
  p[0] = '\r';
  p[1] = '\n';
  return static_cast<std::size_t>(p + 2 - out);
}

std::int16_t WriteRecord(const StatRecord& record, OutputStream* stream,
                         OutputFormat format) {
  char* line = ReserveOutput(stream, kMaxDataLine);
  CommitOutput(stream, FormatDataLine(record, format, line));
  if (OutputFailed(stream)) {
    std::fprintf(stderr, "%s: unable to write to output file\n", kProgramName);
    return -1;
  }
  return 0;
}
