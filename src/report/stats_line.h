// The csv line of a -M group's statistics (--stats): the group's first
// record, its time and elapsed seconds, then per column (utilization, then
// each counter) one value per statistic asked for, in the order asked.
#ifndef SRVTALLY_REPORT_STATS_LINE_H_
#define SRVTALLY_REPORT_STATS_LINE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/group_figures.h"
#include "common/options.h"
#include "common/output_stream.h"
#include "report/lines/csv_lead.h"

// The most statistics a line takes: each of the eight once. Items of a
// longer list are left out of the header and the line alike.
inline constexpr std::size_t kMaxLineStatistics = 8;

// The room FormatStatsHeader and FormatStatsLine need at out: the longest
// header is 1529 bytes, the longest line under 1000.
inline constexpr std::size_t kMaxStatsLine = 2048;

// Returns true when options ask for the statistics line in place of the
// median line: -M, csv and a --stats list that is not the median alone.
bool IsStatsLineWanted(const RunOptions& options);

// Lays out the header row of the statistics of stats into out: record,
// time, elapsed, then <column>_<statistic> for each column and each
// statistic, LF at the end. Returns its length. Never fails.
std::size_t FormatStatsHeader(const std::vector<GroupStatistic>& stats, char* out);

// Lays out the line of statistics for the group whose first record is
// recordNumber into out, LF at the end: integers for the counters, "%.1f"
// for the utilization figures and "%.3f" for every mean; the utilization's
// fields are empty when no record of the group has a figure. The first
// three columns are a csv data line's, through the writer's cache. The
// bytes of the room after the line may be overwritten. Returns its length.
// Never fails.
std::size_t FormatStatsLine(const GroupStatistics& statistics,
                            const std::vector<GroupStatistic>& stats, std::uint64_t recordNumber,
                            const LineClock& clock, CsvLeadCache* cache, char* out);

// Writes the header row of stats to stream, labelHeader (",KEY" a label,
// of any length) before its line end. A failed write shows in the
// stream's state. No result.
void WriteStatsHeader(OutputStream* stream, const std::vector<GroupStatistic>& stats,
                      std::string_view labelHeader);

// Writes the line FormatStatsLine lays out to stream, labelColumns
// (",VALUE" a label) before its line end. Returns 0, or -1 when the stream
// has failed (the driver says it).
std::int16_t WriteStatsLine(const GroupStatistics& statistics,
                            const std::vector<GroupStatistic>& stats, std::uint64_t recordNumber,
                            const LineClock& clock, CsvLeadCache* cache,
                            std::string_view labelColumns, OutputStream* stream);

#endif  // SRVTALLY_REPORT_STATS_LINE_H_
