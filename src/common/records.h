// The records that the units of the converter share: one sample of the
// server data file, with its counters by index, and the file's header times.
#ifndef SRVTALLY_COMMON_RECORDS_H_
#define SRVTALLY_COMMON_RECORDS_H_

#include <cstdint>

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

#endif  // SRVTALLY_COMMON_RECORDS_H_
