// The records and codes that the units of the converter share: one sample
// of the server data file, its header times, the reader's statuses, the
// output formats and the options of a run.
#ifndef SRVTALLY_COMMON_RECORDS_H_
#define SRVTALLY_COMMON_RECORDS_H_

#include <cstdint>
#include <string>

// The name that every progress and failure message begins with.
inline constexpr const char kProgramName[] = "SRVTALLY";

// One sample: eight unsigned 32-bit counters, in the order of the file.
struct StatRecord {
  std::uint32_t minPollingLoops;
  std::uint32_t maxPollingLoops;
  std::uint32_t bytesReceived;
  std::uint32_t bytesTransmitted;
  std::uint32_t diskBytesRead;
  std::uint32_t diskBytesWritten;
  std::uint32_t packetsRouted;
  std::uint32_t stationsInUse;
};

inline constexpr int kCounterCount = 8;

// Counter k (0 to 7, in the order above) of a record.
inline std::uint32_t& Counter(StatRecord& record, int k) {
  switch (k) {
    case 0: return record.minPollingLoops;
    case 1: return record.maxPollingLoops;
    case 2: return record.bytesReceived;
    case 3: return record.bytesTransmitted;
    case 4: return record.diskBytesRead;
    case 5: return record.diskBytesWritten;
    case 6: return record.packetsRouted;
    default: return record.stationsInUse;
  }
}

inline std::uint32_t Counter(const StatRecord& record, int k) {
  return Counter(const_cast<StatRecord&>(record), k);
}

// The file header: seconds since 1970-01-01 00:00:00 UTC, signed.
struct TestTimes {
  std::int32_t startTime;
  std::int32_t endTime;
};

// Reader statuses.
inline constexpr int READ_OK = 0;
inline constexpr int READ_ERROR = -2;
inline constexpr int READ_EOF = -3;

enum OutputFormat : std::int16_t {
  FORMAT_LOTUS = 0,   // comma-delimited
  FORMAT_EXCEL = 1,   // tab-delimited
  FORMAT_SCREEN = 2,  // fixed-width columns
};

struct RunOptions {
  std::string inputPath;
  std::string outputPath;  // empty: standard output
  OutputFormat format = FORMAT_LOTUS;
  std::int32_t itemsPerFile = 7200;
  bool medianMode = false;
  std::int16_t medianGroup = 60;
};

#endif  // SRVTALLY_COMMON_RECORDS_H_
