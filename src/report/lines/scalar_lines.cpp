// The scalar line layouts: no printf, no allocation and no branch on a
// counter's length. The utilization column comes from the table of its
// texts, and only a figure outside it is printed.
#include "report/lines/scalar_lines.h"

#include <cstring>

#include "common/utilization.h"
#include "report/lines/digits.h"

static constexpr char kSpaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Where a line ends in the scratch area, and how much of it is copied out.
// The layout writes up to 16 bytes before the line's first character, and
// the copy reads kLineCopy bytes from it; every line fits in kLineCopy.
static constexpr std::size_t kScratchEnd = 112;
static constexpr std::size_t kLineCopy = 96;
static constexpr std::size_t kScratchSize = kScratchEnd + kLineCopy;
static_assert(kLineCopy <= kScalarLineRoom);

// The csv line's scratch area, for the columns after the lead: the longest
// is 15 + 8 * 11 + 1 = 104 bytes, copied out in one fixed block.
static constexpr std::size_t kCsvScratchEnd = 16 + 112;
static constexpr std::size_t kCsvLineCopy = 128;
static constexpr std::size_t kCsvScratchSize = kCsvScratchEnd + kCsvLineCopy;
static_assert(kCsvLineCopy <= kScalarLineRoom);

// Writes a utilization column that the table does not hold so that it
// ends just before end, as PutUtilizationBefore does. The record comes by
// value: its address, taken, would keep the layout's copy of it out of the
// registers. Returns the new start.
__attribute__((noinline, cold)) static char* PutUncommonUtilizationBefore(
    char* end, StatRecord record, bool screen) {
  UtilizationText text;
  FormatUtilizationText(record, &text);
  std::memcpy(end - 16, text.block, 16);
  return end - (screen ? GetScreenColumnLength(text) : text.length);
}

// Writes the utilization column so that it ends just before end, in the
// Lotus, Excel and csv form, or right-aligned in 10 (or more) in Screen
// format; up to 16 bytes before end may be overwritten. Returns the new
// start.
static inline char* PutUtilizationBefore(char* end, const StatRecord& record, bool screen) {
  const UtilizationText* text = FindUtilizationText(record);
  if (text == nullptr) return PutUncommonUtilizationBefore(end, record, screen);
  std::memcpy(end - 16, text->block, 16);
  return end - (screen ? 10 : text->length);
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

// Each layout is a function of its own: laid out in one, the compiler
// makes the digits of both before it tests the format, and runs out of
// registers. Each takes a copy of the record that the compiler knows no
// store into the scratch area can change, so that it reads each counter
// once.
std::size_t LayDelimitedLineScalar(const StatRecord& line, char separator, char* out) {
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

std::size_t LayScreenLineScalar(const StatRecord& line, char* out) {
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

std::size_t LayCsvColumnsScalar(const StatRecord& line, char* out) {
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
  std::memcpy(out, p, kCsvLineCopy);
  return static_cast<std::size_t>(end - p);
}
