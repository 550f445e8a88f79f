// The options of a run, as the command line sets them, and the output
// formats they choose between.
#ifndef SRVTALLY_COMMON_OPTIONS_H_
#define SRVTALLY_COMMON_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

enum OutputFormat : std::int16_t {
  FORMAT_LOTUS = 0,   // comma-delimited
  FORMAT_EXCEL = 1,   // tab-delimited
  FORMAT_SCREEN = 2,  // fixed-width columns
  FORMAT_CSV = 3,     // a header row, a time axis and every counter, LF ends
  FORMAT_INFLUX = 4,  // InfluxDB line protocol, LF ends
  FORMAT_OPENMETRICS = 5,  // OpenMetrics text, one family after another
};

// The statistics --stats asks of each -M group, in the order given.
enum GroupStatistic : std::int8_t {
  STAT_MEDIAN = 0,
  STAT_MIN = 1,
  STAT_MAX = 2,
  STAT_MEAN = 3,
  STAT_P90 = 4,
  STAT_P95 = 5,
  STAT_P99 = 6,
  STAT_LAST = 7,
};

// One --label KEY=VALUE: a tag, a label or a csv column of every line.
struct Label {
  std::string key;
  std::string value;
};

struct RunOptions {
  std::string inputPath;
  std::string outputPath;  // empty: standard output
  OutputFormat format = FORMAT_LOTUS;
  std::int32_t itemsPerFile = 7200;
  bool medianMode = false;
  std::int16_t medianGroup = 60;
  bool force = false;             // replace existing files without asking
  bool quiet = false;             // no banner and no progress lines
  std::int64_t interval = 0;      // seconds between records; 0: from the header
  std::string summaryJsonPath;    // empty: no JSON summary; "-": standard output
  std::vector<GroupStatistic> stats;  // empty: the median alone, as -M writes it
  std::vector<Label> labels;      // in the order given
  int threads = -1;               // formatting threads, 1-64; -1: chosen for the input
};

#endif  // SRVTALLY_COMMON_OPTIONS_H_
