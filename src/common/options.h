// The options of a run, as the command line sets them, and the output
// formats they choose between.
#ifndef SRVTALLY_COMMON_OPTIONS_H_
#define SRVTALLY_COMMON_OPTIONS_H_

#include <cstdint>
#include <string>

enum OutputFormat : std::int16_t {
  FORMAT_LOTUS = 0,   // comma-delimited
  FORMAT_EXCEL = 1,   // tab-delimited
  FORMAT_SCREEN = 2,  // fixed-width columns
  FORMAT_CSV = 3,     // a header row, a time axis and every counter, LF ends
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
};

#endif  // SRVTALLY_COMMON_OPTIONS_H_
