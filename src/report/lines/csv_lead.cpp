// The csv lead, record number, time and elapsed seconds: laid out from the
// time axis, or, for a line whose record follows the last one's by the
// same step within the day, made from the last line's text by adding to
// its digits in place.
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

// Sets the cache's step to step records: its seconds and remainder.
// Returns true, or false with no step kept when the step's seconds are
// too many to add up.
static bool SetStep(std::uint64_t step, CsvLeadCache* cache) {
  __extension__ using Wide = unsigned __int128;
  const Wide distance = Wide{step} * cache->multiplier;
  const Wide seconds = distance / cache->divisor;
  cache->step = 0;
  if (seconds > INT64_MAX / 4) return false;
  cache->step = step;
  cache->stepSeconds = static_cast<std::int64_t>(seconds);
  cache->stepRemainder = static_cast<std::uint64_t>(distance % cache->divisor);
  return true;
}

// The elapsed seconds of record as GetElapsedSeconds has them, from the
// cache where the record follows the last one by the step of the line
// before: then no division is needed. Returns what GetElapsedSeconds
// returns.
static bool GetCachedElapsedSeconds(const LineClock& clock, std::uint64_t record,
                                    CsvLeadCache* cache, std::int64_t* elapsed) {
  __extension__ using Wide = unsigned __int128;
  // Only a clock that passed the test below has a record in the cache.
  if (cache->record != 0 && record > cache->record) {
    const std::uint64_t step = record - cache->record;
    if (step != cache->step && !SetStep(step, cache)) {
      return GetElapsedSeconds(clock, record, elapsed);
    }
    std::int64_t seconds = cache->elapsed + cache->stepSeconds;
    std::uint64_t remainder = cache->remainder + cache->stepRemainder;
    if (remainder >= cache->divisor) {
      remainder -= cache->divisor;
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
  // The limit on the record count keeps the remainders below 2^63.
  const bool byInterval = clock.interval > 0;
  if ((!byInterval && (clock.records == 0 || clock.span < 0 ||
                       clock.records > (std::uint64_t{1} << 62))) ||
      record == 0) {
    return GetElapsedSeconds(clock, record, elapsed);
  }
  const std::uint64_t multiplier = static_cast<std::uint64_t>(byInterval ? clock.interval
                                                                         : clock.span);
  const std::uint64_t divisor = byInterval ? 1 : clock.records;
  if (multiplier != cache->multiplier || divisor != cache->divisor) {
    cache->multiplier = multiplier;
    cache->divisor = divisor;
    cache->step = 0;
  }
  const Wide distance = Wide{record - 1} * multiplier;
  const Wide seconds = distance / divisor;
  cache->record = 0;
  if (seconds > INT64_MAX / 2) return false;
  cache->record = record;
  cache->elapsed = static_cast<std::int64_t>(seconds);
  cache->remainder = static_cast<std::uint64_t>(distance % divisor);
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

// Adds add, also given as adds (its digits one a byte, moved up as ones
// is), to the number whose digits end just before end in text and in its
// copy at out, of the eight bytes from window on; ones marks its digits
// there. Returns true, or false with the digits changed when the sum has
// more digits than the number or the eight bytes.
static bool AddToDigits(char* text, char* out, std::size_t window, std::size_t end,
                        std::uint64_t add, std::uint64_t adds, std::uint64_t ones) {
  const std::uint64_t unit = static_cast<std::uint64_t>(text[end - 1] - '0') + add;
  if (unit < 10) {
    text[end - 1] = out[end - 1] = static_cast<char>('0' + unit);
    return true;
  }
  std::uint64_t sum;
  if (!AddDigitBytes(LoadLastLow(text + window), adds, ones, &sum)) return false;
  StoreLastLow(text + window, sum);
  StoreLastLow(out + window, sum);
  return true;
}

// The biases of the fields of CsvLeadCache::lows, 2^14 - 10^4 and
// 2^14 - 3600, their carry bits, and the field of a number it does not serve.
static constexpr std::uint64_t kDigitsBias = 6384;
static constexpr std::uint64_t kSecondBias = 12784;
static constexpr std::uint64_t kLowCarries = 0x4000 | 0x4000u << 16 | std::uint64_t{0x4000} << 32;
static constexpr std::uint64_t kNoLows = 0x4000;

// Sets the cache's lows for its text, of recordNumber, elapsed and
// secondOfHour. The record number's field is left unserved when the step
// has more digits, the text is too long for the common line's copy, or a
// step could reach the last record number. No result.
static void SetLows(CsvLeadCache* cache, std::uint64_t recordNumber, std::int64_t elapsed,
                    std::uint64_t secondOfHour) {
  const std::size_t recordDigits = cache->recordEnd;
  const std::size_t length = cache->textLength;
  const bool served = recordDigits >= 4 && cache->recordStep < 10000 && length <= 48 &&
                      recordNumber < UINT64_MAX - (std::uint64_t{1} << 32);
  std::uint64_t lows = served ? recordNumber % 10000 + kDigitsBias : kNoLows;
  std::uint64_t stepLows = cache->recordStep < 10000 ? cache->recordStep : 0;
  std::uint64_t moreLows = stepLows;
  cache->textStepRemainder = 0;
  if (cache->textTimed) {
    cache->textStepRemainder = cache->stepRemainder;
    const auto seconds = static_cast<std::uint64_t>(elapsed);
    const bool wide = length - recordDigits - kUtcTimeLength - 3 >= 4;
    cache->elapsedHigh = elapsed - elapsed % 10000;
    lows |= (wide ? seconds % 10000 + kDigitsBias : kNoLows) << 16;
    const auto stepSeconds = static_cast<std::uint64_t>(cache->stepSeconds);
    lows |= (secondOfHour + kSecondBias) << 32;
    stepLows |= stepSeconds << 16 | stepSeconds << 32;
    moreLows = stepLows + (std::uint64_t{1} << 16 | std::uint64_t{1} << 32);
  }
  cache->lows = lows;
  cache->stepLows[0] = stepLows;
  cache->stepLows[1] = moreLows;
}

// The digits that lows holds and where they go in the cache's text: the
// record number's last four, and for a timed text the time's "hh:mm:ss"
// and the elapsed seconds' last four.
struct LowDigits {
  std::uint32_t record;
  std::uint32_t elapsed;
  std::uint64_t hourMinuteSecond;
  std::size_t recordEnd;
  std::size_t elapsedEnd;
  bool timed;
};

// Returns the digits of lows for the cache's text.
static inline LowDigits GetLowDigits(const CsvLeadCache& cache, std::uint64_t lows) {
  LowDigits digits{kDigitQuads[(lows & 0xFFFF) - kDigitsBias], 0, 0, cache.recordEnd, 0,
                   cache.textTimed};
  if (cache.textTimed) {
    digits.elapsed = kDigitQuads[(lows >> 16 & 0xFFFF) - kDigitsBias];
    digits.hourMinuteSecond = cache.hourText | kMinutesAndSeconds[(lows >> 32) - kSecondBias];
    digits.elapsedEnd = cache.textLength - 1u;  // before the last comma
  }
  return digits;
}

// Writes digits into the lead at at. No result.
static inline void PutLowDigits(char* at, const LowDigits& digits) {
  if (digits.timed) {
    std::memcpy(at + digits.recordEnd + 12, &digits.hourMinuteSecond, 8);
    std::memcpy(at + digits.elapsedEnd - 4, &digits.elapsed, 4);
  }
  std::memcpy(at + digits.recordEnd - 4, &digits.record, 4);
}

// Writes the lead of recordNumber at out, the time columns empty unless
// timed (elapsed is then never negative), and keeps it in the cache for
// the next line when it can add to it: a time of 20 characters, or none.
// Returns its length.
static std::size_t LayCsvLead(char* out, std::uint64_t recordNumber, bool timed,
                              std::int64_t elapsed, const LineClock& clock, CsvLeadCache* cache) {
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
  // The next line is taken to be as far on as this one is from the last.
  const std::uint64_t lastRecord =
      cache->nextRecord != 0 ? cache->nextRecord - cache->recordStep : cache->textRecord;
  const std::uint64_t step =
      lastRecord != 0 && recordNumber > lastRecord ? recordNumber - lastRecord : 1;
  cache->textRecord = recordNumber;
  cache->nextRecord = 0;
  cache->lows = kNoLows;
  const std::uint64_t next = recordNumber + step;
  if (timed != dated || length > sizeof cache->text || step >= 100000000 ||
      next < recordNumber) {
    return length;
  }
  std::memcpy(cache->text, p, length);
  cache->textTimed = timed;
  cache->textLength = static_cast<std::uint8_t>(length);
  const auto digits = static_cast<std::size_t>(recordEnd - p);
  const std::size_t low = digits < 8 ? 8 - digits : 0;
  cache->recordEnd = static_cast<std::uint8_t>(digits);
  cache->recordWindow = static_cast<std::uint8_t>(digits + low - 8);
  cache->recordOnes = GetDigitOnes(digits, low);
  cache->recordAdd = SpreadDigits(step) << (8 * low);
  cache->recordStep = step;
  // A step with more digits than the window holds of the number.
  if (cache->recordAdd >> (8 * low) != SpreadDigits(step)) return length;
  std::uint64_t secondOfHour = 0;
  if (timed) {
    // Only a step within the hour is added to the time, and only from a
    // place on the time axis that the cache holds (record 0 has none).
    if (cache->record == 0 || cache->record != recordNumber ||
        (step != cache->step && !SetStep(step, cache)) ||
        cache->stepSeconds >= 3599) {
      return length;
    }
    const std::int64_t secondOfDay = seconds - cache->dayStart;
    cache->hour = static_cast<std::uint8_t>(secondOfDay / 3600);
    secondOfHour = static_cast<std::uint64_t>(secondOfDay % 3600);
    cache->hourText = 0;
    std::memcpy(&cache->hourText, kDigitPairs + 2 * cache->hour, 2);
    const auto stepSeconds = static_cast<std::uint64_t>(cache->stepSeconds);
    const std::size_t elapsedDigits = length - digits - kUtcTimeLength - 3;
    cache->elapsedAdds[0] = SpreadDigits(stepSeconds);
    cache->elapsedAdds[1] = SpreadDigits(stepSeconds + 1);
    cache->elapsedOnes = GetDigitOnes(elapsedDigits, 0);
  }
  SetLows(cache, recordNumber, elapsed, secondOfHour);
  cache->nextRecord = next;
  return length;
}

// Lays out the lead of recordNumber from its place on the time axis.
// Returns its length.
__attribute__((noinline)) static std::size_t LayCsvLeadAnew(char* out,
                                                            std::uint64_t recordNumber,
                                                            const LineClock& clock,
                                                            CsvLeadCache* cache) {
  std::int64_t elapsed = 0;
  const bool timed = GetCachedElapsedSeconds(clock, recordNumber, cache, &elapsed);
  return LayCsvLead(out, recordNumber, timed, elapsed, clock, cache);
}

// A line of the record the cache expects is still made from its text when
// the sums fit in the numbers' digits and the time stays in its day.
std::size_t PutAnyCsvLead(char* out, std::uint64_t recordNumber, const LineClock& clock,
                          CsvLeadCache* cache) {
  // The common lines since the last one made here moved lows alone: they
  // hold the last line's digits and its place on the time axis.
  if ((cache->lows & kLowCarries) == 0) {
    PutLowDigits(cache->text, GetLowDigits(*cache, cache->lows));
    if (cache->textTimed) {
      cache->record = cache->nextRecord - cache->recordStep;
      const std::uint64_t elapsedLow = (cache->lows >> 16 & 0xFFFF) - kDigitsBias;
      cache->elapsed = cache->elapsedHigh + static_cast<std::int64_t>(elapsedLow);
    }
  }
  if (recordNumber != cache->nextRecord || recordNumber == 0) {
    return LayCsvLeadAnew(out, recordNumber, clock, cache);
  }
  char* const text = cache->text;
  std::memcpy(out, text, sizeof cache->text);
  const std::uint64_t step = cache->recordStep;
  std::uint64_t secondOfHour = 0;
  if (cache->textTimed) {
    std::uint64_t remainder = cache->remainder + cache->stepRemainder;
    const bool carry = remainder >= cache->divisor;
    if (carry) remainder -= cache->divisor;
    const std::uint64_t add = static_cast<std::uint64_t>(cache->stepSeconds) + carry;
    // The elapsed seconds stand between the time's comma and the last one.
    const std::size_t end = cache->textLength - 1u;
    if (!AddToDigits(text, out, end - 8, end, add, cache->elapsedAdds[carry],
                     cache->elapsedOnes)) {
      return LayCsvLeadAnew(out, recordNumber, clock, cache);
    }
    secondOfHour = (cache->lows >> 32) - kSecondBias + add;
    if (secondOfHour >= 3600) {
      if (cache->hour == 23) return LayCsvLeadAnew(out, recordNumber, clock, cache);
      secondOfHour -= 3600;
      ++cache->hour;
      std::memcpy(&cache->hourText, kDigitPairs + 2 * cache->hour, 2);
    }
    const std::uint64_t hourMinuteSecond = cache->hourText | kMinutesAndSeconds[secondOfHour];
    std::memcpy(text + cache->recordEnd + 12, &hourMinuteSecond, 8);
    std::memcpy(out + cache->recordEnd + 12, &hourMinuteSecond, 8);
    cache->record = recordNumber;
    cache->elapsed += static_cast<std::int64_t>(add);
    cache->remainder = remainder;
  }
  if (!AddToDigits(text, out, cache->recordWindow, cache->recordEnd, step, cache->recordAdd,
                   cache->recordOnes)) {
    return LayCsvLeadAnew(out, recordNumber, clock, cache);
  }
  SetLows(cache, recordNumber, cache->elapsed, secondOfHour);
  const std::uint64_t next = recordNumber + step;
  cache->nextRecord = next > recordNumber ? next : 0;
  return cache->textLength;
}

// The common line: no division, no call, one branch after the record's
// test, and few enough registers that none is saved.
std::size_t PutNextCsvLead(char* out, std::uint64_t recordNumber, CsvLeadCache* cache) {
  // A cache that expects no record holds a carry in lows. The 48 bytes
  // copied hold every text that lows serves.
  if (recordNumber != cache->nextRecord) return 0;
  std::uint64_t remainder = cache->remainder + cache->textStepRemainder;
  const bool carry = remainder >= cache->divisor;
  const std::uint64_t lows = cache->lows + cache->stepLows[carry];
  if ((lows & kLowCarries) != 0) return 0;
  if (carry) remainder -= cache->divisor;
  cache->lows = lows;
  cache->remainder = remainder;
  cache->nextRecord = recordNumber + cache->recordStep;
  // Every field is read before the first store into out, which the
  // compiler cannot tell from a store into the cache: read after it, they
  // made the line take twice its time.
  const std::size_t length = cache->textLength;
  const LowDigits digits = GetLowDigits(*cache, lows);
  std::memcpy(out, cache->text, 48);
  PutLowDigits(out, digits);
  return length;
}

std::size_t PutCsvLead(char* out, std::uint64_t recordNumber, const LineClock& clock,
                       CsvLeadCache* cache) {
  const std::size_t length = PutNextCsvLead(out, recordNumber, cache);
  return length != 0 ? length : PutAnyCsvLead(out, recordNumber, clock, cache);
}
