// One data line per record, in any format: the one place that picks a
// line's layout, by the run's format and vector paths. A new format is one
// case of the switch in FormatDataLine and a unit of its own under lines/.
#ifndef SRVTALLY_REPORT_DATA_LINE_H_
#define SRVTALLY_REPORT_DATA_LINE_H_

#include <cstddef>
#include <cstdint>

#include "common/options.h"
#include "common/output_stream.h"
#include "common/records.h"
#include "common/vector_paths.h"
#include "report/lines/avx2_lines.h"
#include "report/lines/csv_lead.h"
#include "report/lines/scalar_lines.h"

// The room reserved for a data line: every layout writes its line and its
// fixed-size copies within it, a csv line's columns after its lead.
inline constexpr std::size_t kDataLineRoom = 256;
static_assert(kCsvLeadRoom + kScalarLineRoom <= kDataLineRoom &&
              kCsvLeadRoom + kAvx2LineRoom <= kDataLineRoom);

// The first line of every csv file, and of csv on standard output.
inline constexpr char kCsvHeader[] =
    "record,time,elapsed,utilization,min_polling_loops,max_polling_loops,"
    "bytes_received,bytes_transmitted,disk_bytes_read,disk_bytes_written,"
    "packets_routed,stations_in_use\n";

// How the data lines of a run are laid out, fixed for the run and only
// read, so that any number of writers may share one.
struct LinePlan {
  OutputFormat format = FORMAT_LOTUS;
  VectorPaths paths;  // which layouts make the digits; the bytes are the same
  LineClock clock;    // the csv lines' time axis; the other formats have none
};

// Lays out the line of record in plan's format at out, which has
// kDataLineRoom bytes: Lotus, Excel and Screen lines of the utilization
// column and six counters ending in CR LF; csv lines of the record number
// recordNumber (of its group's first record with -M), time, elapsed, the
// utilization column and all eight counters, ending in LF. cache is the
// writer's own and serves csv lines only (null will do for the others).
// The bytes after the line may be overwritten. Returns its length (0 for
// influx and openmetrics, whose lines the driver's database lines lay
// out). Never fails.
inline std::size_t FormatDataLine(const LinePlan& plan, const StatRecord& record,
                                  std::uint64_t recordNumber, CsvLeadCache* cache, char* out);

// Writes the line FormatDataLine lays out to stream. Returns 0, or -1 when
// the stream has failed (the driver says it).
inline std::int16_t WriteDataLine(const LinePlan& plan, const StatRecord& record,
                                  std::uint64_t recordNumber, CsvLeadCache* cache,
                                  OutputStream* stream);

// Writes the header row that begins every file of format, and standard
// output: the csv column names; nothing for the other formats. A failed
// write shows in the stream's state. No result.
void WriteHeaderLine(OutputStream* stream, OutputFormat format);

// Inline, as they stand in the record loop, whose registers are saved once
// a run: there a line makes no call but its layout's.

inline std::size_t FormatDataLine(const LinePlan& plan, const StatRecord& record,
                                  std::uint64_t recordNumber, CsvLeadCache* cache, char* out) {
  const bool avx2 = plan.paths.avx2;
  switch (plan.format) {
    case FORMAT_LOTUS:
      return avx2 ? LayDelimitedLineAvx2(record, ',', out)
                  : LayDelimitedLineScalar(record, ',', out);
    case FORMAT_EXCEL:
      return avx2 ? LayDelimitedLineAvx2(record, '\t', out)
                  : LayDelimitedLineScalar(record, '\t', out);
    case FORMAT_SCREEN:
      return avx2 ? LayScreenLineAvx2(record, out) : LayScreenLineScalar(record, out);
    case FORMAT_CSV: {
      std::size_t lead = PutNextCsvLead(out, recordNumber, cache);
      if (lead == 0) lead = PutAnyCsvLead(out, recordNumber, plan.clock, cache);
      return lead + (avx2 ? LayCsvColumnsAvx2(record, out + lead)
                          : LayCsvColumnsScalar(record, out + lead));
    }
    case FORMAT_INFLUX:  // laid out beside the seam, by driver/database_lines
    case FORMAT_OPENMETRICS:
      break;
  }
  return 0;
}

inline std::int16_t WriteDataLine(const LinePlan& plan, const StatRecord& record,
                                  std::uint64_t recordNumber, CsvLeadCache* cache,
                                  OutputStream* stream) {
  char* line = ReserveOutput(stream, kDataLineRoom);
  CommitOutput(stream, FormatDataLine(plan, record, recordNumber, cache, line));
  return OutputFailed(stream) ? -1 : 0;
}

#endif  // SRVTALLY_REPORT_DATA_LINE_H_
