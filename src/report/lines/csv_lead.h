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

// The room PutCsvLead may write at out.
inline constexpr std::size_t kCsvLeadRoom = 64;

// What a writer of csv lines keeps from one line to the next so that a line
// whose record follows the last one's needs no division and no new digits:
// the last line's place on the time axis and the distance to the next, the
// date text of its day, and its first three columns as text. It only ever
// saves work: a cache gives the same lines whatever lines of the same
// clock it was used for before. Each writer owns one; it serves one clock.
struct CsvLeadCache {
  // A record's elapsed seconds are (record - 1) * multiplier / divisor,
  // rounded down: the clock's interval over 1, or its span over its
  // record count.
  std::uint64_t record = 0;      // the record of the last timed line; 0: none
  std::int64_t elapsed = 0;      // its elapsed seconds
  std::uint64_t remainder = 0;   // (record - 1) * multiplier % divisor
  std::uint64_t multiplier = 0;
  std::uint64_t divisor = 1;
  std::uint64_t step = 0;        // records from one line to the next; 0: not known
  std::int64_t stepSeconds = 0;  // step * multiplier / divisor
  std::uint64_t stepRemainder = 0;  // step * multiplier % divisor
  std::int64_t dayStart = 0;     // the first second of the day of date
  bool dated = false;            // date holds the text of that day
  char date[16] = {};            // "YYYY-MM-DDT", then padding
  // The last line's first three columns with their commas, from which the
  // line of nextRecord is made by adding to the digits in place. A sum
  // that changes no more than the last four digits of each number and
  // leaves the time in its hour takes them from lows: the last four
  // digits of the record number and of the elapsed seconds and the second
  // of the hour, 16 bits each, biased so that bit 14 is set once they
  // reach 10^4 (3600 for the second), and a number that lows does not
  // serve holds 2^14. One addition of stepLows moves all three, one test
  // finds a carry; the text's copies of those digits are brought up to
  // date only when a line is made otherwise. A sum that reaches further
  // is made in the eight bytes that end with the number's last digit (the
  // record number's first eight when it has fewer digits), its digits
  // marked by 1 in their bytes of the ones, taken with the last digit in
  // the low byte.
  std::uint64_t nextRecord = 0;  // the last line's record + recordStep; 0: none
  std::uint64_t recordStep = 0;
  std::uint64_t textRecord = 0;  // the record of the last line laid out anew
  std::uint64_t lows = 0x4000;   // no number served
  std::uint64_t stepLows[2] = {};  // with stepSeconds, and one second more
  // stepRemainder for a timed text, else 0: a line with no time leaves the
  // place on the time axis of the last one that had one as it was.
  std::uint64_t textStepRemainder = 0;
  std::int64_t elapsedHigh = 0;  // the elapsed seconds less their last four digits
  std::uint64_t recordAdd = 0;   // the step in digits, one a byte, as the ones
  std::uint64_t recordOnes = 0;
  std::uint64_t elapsedAdds[2] = {};  // stepSeconds and one more, likewise
  std::uint64_t elapsedOnes = 0;
  std::uint64_t hourText = 0;    // the hour's two digits as the first two bytes
  std::uint8_t hour = 0;
  bool textTimed = false;        // the time and elapsed columns are not empty
  std::uint8_t recordEnd = 0;    // the end of the record's digits in text
  std::uint8_t recordWindow = 0;  // where its sums' eight bytes begin
  std::uint8_t textLength = 0;
  char text[kCsvLeadRoom] = {};
};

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

// Writes the lead of recordNumber at out as PutCsvLead does, when the
// record is the one the cache expects and its sums change the numbers'
// last four digits alone and leave the time in its hour: the common line.
// Returns its length, or 0 with nothing written and the cache as it was.
std::size_t PutNextCsvLead(char* out, std::uint64_t recordNumber, CsvLeadCache* cache);

// As PutCsvLead, for any line; the writers call it for the lines that
// PutNextCsvLead does not make. Returns the lead's length.
std::size_t PutAnyCsvLead(char* out, std::uint64_t recordNumber, const LineClock& clock,
                          CsvLeadCache* cache);

#endif  // SRVTALLY_REPORT_LINES_CSV_LEAD_H_
