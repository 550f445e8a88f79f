// The points that srvtally-plot draws, reduced from srvtally's csv lines in
// constant memory at any length: per pixel column the lowest, highest and
// mean of its samples and a band of one standard deviation about the mean.
#ifndef SRVTALLY_PLOT_POINTS_H_
#define SRVTALLY_PLOT_POINTS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "csv_line.h"

constexpr int POINTS_OK = 0;
constexpr int POINTS_BAD_LINE = -1;  // a line that is not srvtally's csv

__extension__ typedef __int128 PointsWide;

// The lowest, highest, sum and sum of squares of one quantity over a run of
// samples, exact.
struct Spread {
  std::int64_t low = 0;
  std::int64_t high = 0;
  PointsWide sum = 0;
  PointsWide squares = 0;
  std::uint64_t count = 0;  // samples that have the quantity
};

// A run of consecutive samples.
struct Run {
  std::uint64_t firstRecord = 0;
  std::int64_t firstTime = 0;  // seconds since 1970 of the first sample
  std::uint64_t samples = 0;
  Spread utilization;  // in tenths of a percent
  Spread received;
  Spread transmitted;
};

// A sample read from a line, the record and time not yet read.
struct LineSample {
  const char* line;
  const char* end;  // the line's '\n'
  CsvSample sample;
};

// What a block of whole lines gave.
struct CsvBlock {
  std::vector<LineSample> samples;  // those before a bad line
  int result = POINTS_OK;
  bool headerRead = false;    // the block began with the header
  std::uint64_t badLine = 0;  // from 1 in the block, for POINTS_BAD_LINE
  std::size_t used = 0;       // the bytes of the lines read
};

// What has been read so far.
struct Reduction {
  std::vector<Run> runs;        // at most capacity
  std::size_t columns = 1;      // asked for
  std::size_t capacity = 0;     // runs held before each two become one
  std::uint64_t runLength = 1;  // samples in each run but the last
  std::uint64_t samples = 0;
  std::uint64_t lines = 0;      // lines read, the header included
  bool headerSeen = false;
  bool everyTimed = true;       // every sample had a time
  bool plainOnly = false;       // every line read by the plain reader
  CsvBlock block;               // ReadCsvLines's, kept for its room
};

// One quantity of one column as it is drawn: the lowest and highest value,
// the mean, and the band of one standard deviation either side of the
// mean, kept within the lowest and highest.
struct Figures {
  std::uint64_t count = 0;  // samples that have the quantity; 0: no figures
  double lowest = 0;
  double bandLow = 0;
  double mean = 0;
  double bandHigh = 0;
  double highest = 0;
};

struct Column {
  std::uint64_t firstRecord = 0;
  std::int64_t firstTime = 0;
  std::uint64_t samples = 0;
  Figures utilization;  // in percent
  Figures received;     // in bytes
  Figures transmitted;
};

// Makes reduction empty, to draw at most columns columns. No result.
void StartReduction(Reduction* reduction, std::size_t columns);

// Reads the whole lines at the start of text (size bytes; nothing after
// them is read) into the reduction. Returns POINTS_OK with *used set to the
// bytes of those lines, or POINTS_BAD_LINE with reduction->lines the
// number of the line. The same as ReadCsvBlock and then AddCsvBlock.
int ReadCsvLines(Reduction* reduction, const char* text, std::size_t size, std::size_t* used);

// Reads the whole lines at the start of text (size bytes; nothing after
// them is read) into block, the first as the header when header is true,
// every line by the plain reader when plainOnly is. Touches no reduction,
// so that blocks can be read side by side. No result: see block->result.
void ReadCsvBlock(const char* text, std::size_t size, bool header, bool plainOnly,
                  CsvBlock* block);

// Adds the next block of the input to the reduction, while its text is
// still there. Returns POINTS_OK, or POINTS_BAD_LINE with
// reduction->lines the number of the line.
int AddCsvBlock(Reduction* reduction, const CsvBlock& block);

// Ends the input, of which rest bytes after the last line end were left.
// Returns POINTS_OK, or POINTS_BAD_LINE with reduction->lines the number of
// the line cut off (or 1 when there was no header).
int EndCsv(Reduction* reduction, std::size_t rest);

// Returns the columns drawn, each of *perColumn samples (the last may hold
// fewer): at most the columns asked for.
std::vector<Column> MakeColumns(const Reduction& reduction, std::uint64_t* perColumn);

// Writes the columns: "# SAMPLES PER_COLUMN COLUMNS EVERY_TIMED", a line a
// column ("RECORD TIME SAMPLES" and for each quantity "LOWEST BAND_LOW MEAN
// BAND_HIGH HIGHEST", tab-separated, '?' for what is not known), and after
// the last an end line of record SAMPLES + 1 and 0 samples repeating the last
// column's figures, where that column's steps end. No result: the caller
// checks the stream.
void WriteColumns(std::FILE* output, const Reduction& reduction);

#endif  // SRVTALLY_PLOT_POINTS_H_
