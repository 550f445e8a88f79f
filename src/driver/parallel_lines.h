// The record loop on several threads: the calling thread alone reads the
// input, in blocks of whole records (whole groups with -M), and writes every
// line through the sink in input order; worker threads lay out the lines of
// one block each (the calling thread too, while it waits) and fold its
// ranges and statistics, which the calling thread folds into the run's,
// block after block.
#ifndef SRVTALLY_DRIVER_PARALLEL_LINES_H_
#define SRVTALLY_DRIVER_PARALLEL_LINES_H_

#include <cstdint>

#include "aggregate/group_statistics.h"
#include "aggregate/ranges.h"
#include "aggregate/run_statistics.h"
#include "common/options.h"
#include "driver/database_lines.h"
#include "driver/line_sink.h"
#include "input/input_stream.h"
#include "report/data_line.h"

// The threads a run formats on when --threads is not given, at most.
inline constexpr int kDefaultThreads = 4;

// An input up to this size is converted on one thread unless --threads
// says otherwise: the threads would cost more than they save.
inline constexpr std::int64_t kSmallInputBytes = 1024 * 1024;

// The state of the record loop that lasts over the whole run.
struct RunTotals {
  StatRanges ranges;
  std::int64_t recordsRead = 0;
  RunStatistics* statistics = nullptr;  // kept only for the JSON summary
  GroupScratch* groupScratch = nullptr;  // with --stats: each group's statistics are written
};

// Returns the formatting threads of a run: requested when it is positive
// (--threads), else kDefaultThreads or onlineCpus if fewer (0: the system
// is asked, only then) for a regular input of more than kSmallInputBytes
// (inputBytes after the current offset), else 1; always 1 for
// openmetrics, whose layout reads the input again for each family.
int CountFormattingThreads(int requested, OutputFormat format, bool regularInput,
                           std::int64_t inputBytes, int onlineCpus);

// Reads the records after the header and hands their data lines to sink
// as the one-thread record loop does, byte for byte and failure for
// failure, with workers threads (2 or more) laying the lines out by plan,
// or by database for influx and labelled csv (null for the other formats),
// each with a csv cache and a time cursor of its own. Returns the status
// that ended it: READ_EOF or READ_ERROR once every line read is written
// (the read failure is left to the caller to record), or the sink's
// failure, recorded; NO_THREADS, with nothing read, when the blocks or the
// threads are not to be had, or a line may be longer than the sink's
// buffer.
int ConvertRecordsInParallel(InputStream* input, LineSink* sink, const RunOptions& options,
                             const LinePlan& plan, const DatabaseLines* database, int workers,
                             RunTotals* totals);

#endif  // SRVTALLY_DRIVER_PARALLEL_LINES_H_
