// The csv lead as the cache makes it line after line: every run of lines,
// whatever the cache kept from the lines before, gives the lead a fresh
// cache would, and the lead stays within its room.
#include "report/lines/csv_lead.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/reference_line.h"

namespace {

// The first three columns of the reference line, with their commas.
std::string ReferenceLead(std::uint64_t number, const LineClock& clock) {
  const std::string line = ReferenceCsvLine(StatRecord{}, number, clock);
  std::size_t end = 0;
  for (int comma = 0; comma < 3; ++comma) end = line.find(',', end) + 1;
  return line.substr(0, end);
}

// The lead of number from cache, checked to leave every byte after the
// room as it was.
std::string Lead(std::uint64_t number, const LineClock& clock, CsvLeadCache* cache) {
  char out[2 * kCsvLeadRoom];
  std::memset(out, '#', sizeof out);
  const std::size_t length = PutCsvLead(out, number, clock, cache);
  EXPECT_EQ(std::string(out + kCsvLeadRoom, kCsvLeadRoom), std::string(kCsvLeadRoom, '#'));
  return std::string(out, length);
}

// Long runs in order, each from a fresh cache, then the same cache taken
// back, forward and into a new step: the carries out of the last four
// digits and every digit count of both numbers, the hour and the day, the
// remainders of a clock that is not a whole number of seconds a record,
// record 0 (at the start, as record 1),
// the largest steps within an hour, median groups of every size the
// shortcuts treat apart, no clock at all, and leads too long for them.
TEST(PutCsvLead, GivesWhatAFreshCacheGivesOverLongRuns) {
  constexpr std::int64_t kDay = 86400;
  const struct {
    const char* name;
    LineClock clock;
    std::uint64_t first, step, lines;
  } kCases[] = {
      {"a second a record", {699735909, 0, 0, 1}, 1, 1, 120000},
      {"a minute a record, to midnight", {-600, 0, 0, 60}, 1, 1, 30000},
      {"from a second before midnight", {-1, 0, 0, 1}, 9990, 1, 3000},
      {"two seconds a record", {0, 0, 0, 2}, 1, 1, 30000},
      {"three records in two seconds", {kDay - 5, 200000, 300000, 0}, 1, 1, 40000},
      {"a day over a hundred thousand records", {0, kDay, 100000, 0}, 1, 1, 100000},
      {"61 seconds in 60 records", {0, 610000, 600000, 0}, 1, 1, 30000},
      {"just under an hour a record", {-7, 0, 0, 3598}, 1, 1, 3000},
      {"an hour less a second", {-7, 0, 0, 3599}, 1, 1, 3000},
      {"groups of 60", {0, 0, 0, 1}, 1, 60, 20000},
      {"groups of 7 over days", {0, kDay * 400, 100000, 0}, 3, 7, 20000},
      {"groups of 9999", {0, 0, 0, 1}, 1, 9999, 300},
      {"groups of 10000", {0, 0, 0, 1}, 1, 10000, 300},
      {"groups of 32767", {0, 0, 0, 1}, 1, 32767, 300},
      {"no clock", {0, 0, 0, 0}, 1, 1, 25000},
      {"no clock, groups of 13", {0, 0, 0, 0}, 99990001, 13, 10000},
      {"past the known record count", {0, 10, 3, 0}, 1, 1, 20000},
      {"from record 0, which has no place of its own", {0, 0, 0, 7}, 0, 1, 100},
      {"leads of 49 characters and more", {0, 4294967295, std::uint64_t{1} << 62, 0},
       9999999999999990000u, 1, 20000},
      {"up to the last record numbers", {0, 0, 0, 0}, UINT64_MAX - 4294977296u, 1, 20000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CsvLeadCache cache;
    std::uint64_t number = c.first;
    for (std::uint64_t k = 0; k < c.lines; ++k, number += c.step) {
      ASSERT_EQ(Lead(number, c.clock, &cache), ReferenceLead(number, c.clock))
          << "record " << number;
    }
    // Back, forward, and on in steps of 3 from there.
    std::vector<std::uint64_t> more = {c.first, number + 12345, number + 3 * c.step};
    for (std::uint64_t k = 1; k <= 12000; ++k) more.push_back(number + 3 * c.step + 3 * k);
    for (std::uint64_t later : more) {
      ASSERT_EQ(Lead(later, c.clock, &cache), ReferenceLead(later, c.clock))
          << "record " << later;
    }
  }
}

// Lines in order whose time is past what the clock can tell leave the
// place on the time axis of the last timed line as it was, for the lines
// after them.
TEST(PutCsvLead, KeepsItsPlaceOnTheTimeAxisOverLinesWithoutATime) {
  const LineClock clock{268435456, 1098842112, 655360001, 0};
  CsvLeadCache cache;
  for (std::uint64_t number : {std::uint64_t{65536}, std::uint64_t{65537},
                               std::uint64_t{5804019517331865607u},
                               std::uint64_t{5804019517331865608u},
                               std::uint64_t{5804019517331865609u}, std::uint64_t{4294967290u},
                               std::uint64_t{4294967291u}, std::uint64_t{4294967292u}}) {
    ASSERT_EQ(Lead(number, clock, &cache), ReferenceLead(number, clock)) << "record " << number;
  }
}

}  // namespace
