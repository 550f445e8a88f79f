// The OpenMetrics document of one output file: a family's samples must come
// together, so the records of the file's lines are read again from the
// regular input once per family (with -M, their groups' medians made
// again), and the nine families follow one another, "# EOF" last.
#ifndef SRVTALLY_DRIVER_OPENMETRICS_DOCUMENT_H_
#define SRVTALLY_DRIVER_OPENMETRICS_DOCUMENT_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "aggregate/medians.h"
#include "common/options.h"
#include "common/output_stream.h"
#include "common/vector_paths.h"
#include "driver/messages.h"
#include "report/time_axis.h"

// What every document of a run is made from.
struct MetricsDocument {
  int fd = -1;                  // the regular input, read with pread
  off_t firstRecordOffset = 0;  // where its record 1 begins
  std::string inputPath;        // as given, for a read failure's reason
  std::int16_t group = 1;       // records per line: -M's group, else 1
  MedianBuffers* medians = nullptr;  // with -M: the documents' own
  VectorPaths paths;            // the run's, for the medians
  TimeAxis axis;
  bool nanoDecimals = false;    // times with nine decimals, not three
  std::string labels;           // "{...}" or empty
  std::vector<char> spill;      // a line too long for the stream's buffer
};

// Readies document for the input open on fd, whose record 1 begins at
// firstRecordOffset, and the run's options, axis and label text; with -M,
// medians (created for its group) and paths make the groups' medians. No
// result.
void PrepareMetricsDocument(MetricsDocument* document, int fd, off_t firstRecordOffset,
                            const RunOptions& options, const TimeAxis& axis,
                            const std::string& labels, MedianBuffers* medians,
                            VectorPaths paths);

// Writes the document of lines data lines to stream, the first of them at
// record firstRecord (its group's first with -M). Returns RESULT_OK with a
// failed write left in the stream's state, or READ_ERROR with the failure
// recorded as the records' read failure (a read failed, or the input ends
// before the records it held).
int WriteMetricsDocument(MetricsDocument* document, std::uint64_t firstRecord,
                         std::uint64_t lines, OutputStream* stream, Failure* failure);

// Returns room for a line of up to size bytes: in the stream's buffer, or
// in spill when the buffer could not hold it (labels of half a megabyte).
char* ReserveLineRoom(OutputStream* stream, std::vector<char>* spill, std::size_t size);

// Adds the length bytes laid out at line, room from ReserveLineRoom, to
// the stream. No result; a failed write shows in the stream's state.
void CommitLineRoom(OutputStream* stream, const char* line, std::size_t length);

#endif  // SRVTALLY_DRIVER_OPENMETRICS_DOCUMENT_H_
