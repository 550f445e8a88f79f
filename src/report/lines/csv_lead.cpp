// The csv lead, record number, time and elapsed seconds: laid out from the
// time axis, or, for a line whose record follows the last one's in the same
// hour, made from the last line's text by adding to its digits in place.
#include "report/lines/csv_lead.h"

#include <cstring>

#include "report/lines/digits.h"
#include "report/utc_time.h"

static constexpr std::int64_t kSecondsPerDay = 86400;
// The times whose text has kUtcTimeLength characters: years 0 to 9999.
static constexpr std::int64_t kFirstShortTime = -62167219200;
static constexpr std::int64_t kEndOfShortTimes = 253402300800;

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
  // No input is long enough to reach this; the columns then stay empty.
  if (seconds > INT64_MAX / 2) return false;
  *elapsed = static_cast<std::int64_t>(seconds);
  return true;
}

// The elapsed seconds of record as GetElapsedSeconds has them, from the
// cache where the record follows the last one by the step of the line
// before: then no division is needed. Returns what GetElapsedSeconds
// returns.
static inline bool GetCachedElapsedSeconds(const LineClock& clock, std::uint64_t record,
                                           CsvLeadCache* cache, std::int64_t* elapsed) {
  __extension__ using Wide = unsigned __int128;
  const auto span = static_cast<std::uint64_t>(clock.span);
  // Only a clock that passed the test below has a record in the cache.
  if (cache->record != 0 && record > cache->record) {
    const std::uint64_t step = record - cache->record;
    if (step != cache->step) {
      const Wide distance = Wide{step} * span;
      const Wide seconds = distance / clock.records;
      cache->step = 0;
      if (seconds > INT64_MAX / 4) return GetElapsedSeconds(clock, record, elapsed);
      cache->step = step;
      cache->stepSeconds = static_cast<std::int64_t>(seconds);
      cache->stepRemainder = static_cast<std::uint64_t>(distance % clock.records);
    }
    std::int64_t seconds = cache->elapsed + cache->stepSeconds;
    std::uint64_t remainder = cache->remainder + cache->stepRemainder;
    if (remainder >= clock.records) {
      remainder -= clock.records;
      ++seconds;
    }
    cache->record = 0;
    if (seconds > INT64_MAX / 2) return false;
    cache->record = record;
    cache->elapsed = seconds;
    cache->remainder = remainder;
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
  cache->record = 0;
  if (seconds > INT64_MAX / 2) return false;
  cache->record = record;
  cache->elapsed = static_cast<std::int64_t>(seconds);
  cache->remainder = static_cast<std::uint64_t>(distance % clock.records);
  *elapsed = cache->elapsed;
  return true;
}

// Writes the ISO 8601 UTC text of seconds, which must lie from
// kFirstShortTime to before kEndOfShortTimes, at start: kUtcTimeLength
// bytes, and up to 16 bytes from start may be overwritten. The date comes
// from the cache when it is of the same day. No result.
static inline void PutShortUtcTime(char* start, std::int64_t seconds, CsvLeadCache* cache) {
  std::int64_t secondOfDay = seconds - cache->dayStart;
  if (!cache->dated || secondOfDay < 0 || secondOfDay >= kSecondsPerDay) {
    char text[32];
    FormatUtcTime(seconds, text);
    const std::int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
    cache->dayStart = days * kSecondsPerDay;
    cache->dated = true;
    std::memcpy(cache->date, text, 11);
    secondOfDay = seconds - cache->dayStart;
  }
  const auto second = static_cast<std::uint32_t>(secondOfDay);
  const std::uint32_t hour = second / 3600;
  const std::uint32_t minute = second / 60 % 60;
  std::memcpy(start, cache->date, 16);  // the time below overwrites the padding
  std::memcpy(start + 11, kDigitPairs + 2 * hour, 2);
  start[13] = ':';
  std::memcpy(start + 14, kDigitPairs + 2 * minute, 2);
  start[16] = ':';
  std::memcpy(start + 17, kDigitPairs + 2 * (second % 60), 2);
  start[19] = 'Z';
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

// Writes the lead of recordNumber at out, the time columns empty unless
// timed (elapsed is then never negative), and keeps it in the cache for
// the next line when it can add to it: a time of 20 characters, or none.
// Returns its length.
__attribute__((noinline)) static std::size_t LayCsvLead(char* out, std::uint64_t recordNumber,
                                                        bool timed, std::int64_t elapsed,
                                                        const LineClock& clock,
                                                        CsvLeadCache* cache) {
  char scratch[128];
  char* const end = scratch + sizeof scratch;
  char* p = end;
  *--p = ',';
  const std::int64_t seconds = std::int64_t{clock.startTime} + elapsed;
  if (timed) p = PutWideBefore(p, static_cast<std::uint64_t>(elapsed));
  *--p = ',';
  // A time beyond the year 9999 has no ISO 8601 text of its own: it shows
  // as unknown. (None before the year 0 is reached from a 32-bit start.)
  const bool dated = timed && seconds >= kFirstShortTime && seconds < kEndOfShortTimes;
  if (dated) {
    p -= kUtcTimeLength;
    PutShortUtcTime(p, seconds, cache);
  }
  *--p = ',';
  char* const recordEnd = p;
  p = PutWideBefore(p, recordNumber);
  const auto length = static_cast<std::size_t>(end - p);
  std::memcpy(out, p, length);
  cache->textRecord = 0;
  if (timed == dated && length <= sizeof cache->text) {
    std::memcpy(cache->text, p, length);
    cache->textRecord = recordNumber;
    cache->textElapsed = timed ? elapsed : 0;
    cache->textTimed = timed;
    const std::int64_t secondOfHour = (seconds % 3600 + 3600) % 3600;
    cache->textMinute = static_cast<std::uint8_t>(secondOfHour / 60);
    cache->textSecond = static_cast<std::uint8_t>(secondOfHour % 60);
    cache->recordEnd = static_cast<std::uint8_t>(recordEnd - p);
    cache->textLength = static_cast<std::uint8_t>(length);
  }
  return length;
}

std::size_t PutCsvLead(char* out, std::uint64_t recordNumber, const LineClock& clock,
                       CsvLeadCache* cache) {
  std::int64_t elapsed = 0;
  const bool timed = GetCachedElapsedSeconds(clock, recordNumber, cache, &elapsed);
  // No text (0), or the last record number, after which the next wraps to 0:
  // both fail the one unsigned test.
  if (cache->textRecord - 1 >= UINT64_MAX - 1 || recordNumber != cache->textRecord + 1 ||
      timed != cache->textTimed) {
    return LayCsvLead(out, recordNumber, timed, elapsed, clock, cache);
  }
  // The record follows the cached one: when its time stays in the same
  // hour, the cached text with the record number, the minute and second
  // and the elapsed seconds added to in place.
  char* const text = cache->text;
  if (timed) {
    const std::int64_t step = elapsed - cache->textElapsed;
    if (step < 0 || step >= 3600) {
      return LayCsvLead(out, recordNumber, timed, elapsed, clock, cache);
    }
    const auto add = static_cast<std::uint32_t>(step);
    std::uint32_t minutes = add / 60;
    std::uint32_t second = cache->textSecond + add - 60 * minutes;
    if (second >= 60) {
      second -= 60;
      ++minutes;
    }
    const std::uint32_t minute = cache->textMinute + minutes;
    if (minute >= 60) return LayCsvLead(out, recordNumber, timed, elapsed, clock, cache);
    char* const time = text + cache->recordEnd + 1;
    std::memcpy(time + 14, kDigitPairs + 2 * minute, 2);
    std::memcpy(time + 17, kDigitPairs + 2 * second, 2);
    // The elapsed seconds stand between the time's comma and the last one.
    if (!AddToDigits(time + kUtcTimeLength + 1, text + cache->textLength - 1, add)) {
      return LayCsvLead(out, recordNumber, timed, elapsed, clock, cache);
    }
    cache->textElapsed = elapsed;
    cache->textMinute = static_cast<std::uint8_t>(minute);
    cache->textSecond = static_cast<std::uint8_t>(second);
  }
  if (!AddToDigits(text, text + cache->recordEnd, 1)) {
    return LayCsvLead(out, recordNumber, timed, elapsed, clock, cache);
  }
  cache->textRecord = recordNumber;
  std::memcpy(out, text, sizeof cache->text);
  return cache->textLength;
}
