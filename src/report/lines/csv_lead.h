// The first three columns of a csv line: the record number, its time in
// UTC and the seconds elapsed since the start, placed by the run's time
// axis, and the cache of the last line's text that the next one is made of.
#ifndef SRVTALLY_REPORT_LINES_CSV_LEAD_H_
#define SRVTALLY_REPORT_LINES_CSV_LEAD_H_

#include <cstddef>
#include <cstdint>

// The time axis of the csv lines, fixed for a run: a record's elapsed time
// is (record - 1) * interval when an interval is given, else
// (record - 1) * span / records when the input's record count is known and
// the span is not negative; otherwise it is not known.
struct LineClock {
  std::int32_t startTime = 0;
  std::int64_t span = 0;       // endTime - startTime
  std::uint64_t records = 0;   // whole records in the input; 0: not known
  std::int64_t interval = 0;   // seconds from one record to the next; 0: none
};

// What a writer of csv lines keeps from one line to the next so that a line
// whose record follows the last one's needs no division and no new digits:
// the last line's place on the time axis and the distance to the next, the
// date text of its day, and its first three columns as text. It only ever
// saves work: a cache gives the same lines whatever lines of the same
// clock it was used for before. Each writer owns one; it serves one clock.
struct CsvLeadCache {
  std::uint64_t record = 0;      // the record of the last timed line; 0: none
  std::int64_t elapsed = 0;      // its elapsed seconds
  std::uint64_t remainder = 0;   // (record - 1) * span % records
  std::uint64_t step = 0;        // records from one line to the next; 0: not known
  std::int64_t stepSeconds = 0;  // step * span / records
  std::uint64_t stepRemainder = 0;  // step * span % records
  std::int64_t dayStart = 0;     // the first second of the day of date
  bool dated = false;            // date holds the text of that day
  char date[16] = {};            // "YYYY-MM-DDT", then padding
  // The last line's first three columns with their commas, from which the
  // next line's are made by adding to the digits in place.
  std::uint64_t textRecord = 0;  // the record they are of; 0: none to add to
  std::int64_t textElapsed = 0;  // its elapsed seconds; the time is start + these
  bool textTimed = false;        // the time and elapsed columns are not empty
  std::uint8_t textMinute = 0;   // the minute and second of the hour shown
  std::uint8_t textSecond = 0;
  std::uint8_t recordEnd = 0;    // the end of the record's digits in text
  std::uint8_t textLength = 0;
  char text[64] = {};
};

// The room PutCsvLead may write at out.
inline constexpr std::size_t kCsvLeadRoom = sizeof CsvLeadCache::text;

// Sets elapsed to the whole seconds from the start to record number record
// (from 1), never negative. Returns true, or false with elapsed untouched
// when the clock cannot tell.
bool GetElapsedSeconds(const LineClock& clock, std::uint64_t record, std::int64_t* elapsed);

// Writes the record number, the time and the elapsed seconds of the csv
// line of recordNumber, each with the comma after it, at out; up to
// kCsvLeadRoom bytes from out may be overwritten. Time and elapsed are
// empty when the clock cannot tell, and the time alone is empty after
// 9999-12-31T23:59:59Z. Returns their length. Never fails.
std::size_t PutCsvLead(char* out, std::uint64_t recordNumber, const LineClock& clock,
                       CsvLeadCache* cache);

#endif  // SRVTALLY_REPORT_LINES_CSV_LEAD_H_
