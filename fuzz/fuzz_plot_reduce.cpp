// Fuzz target: srvtally-plot's reduction of csv lines. For any bytes it
// either refuses a line of the input or gives at most the columns asked,
// each quantity's lowest <= band low <= mean <= band high <= highest, and it
// reads nothing past its input: every piece it is given lies in a heap block
// of exactly that size. Whole or in pieces, by either line reader, it gives
// the same answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "points.h"

namespace {

const char kHeader[] =
    "record,time,elapsed,utilization,min_polling_loops,max_polling_loops,bytes_received,"
    "bytes_transmitted,disk_bytes_read,disk_bytes_written,packets_routed,stations_in_use\n";

// Returns when holds; else reports what broke and aborts, which libFuzzer
// takes as a finding.
void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_plot_reduce: %s\n", what);
    std::abort();
  }
}

// What one way of reading gave.
struct Outcome {
  int result = POINTS_OK;
  std::uint64_t badLine = 0;
  std::uint64_t samples = 0;
  std::uint64_t perColumn = 0;
  std::vector<Column> columns;
};

// Reads text into a reduction of columns columns in pieces of at most
// piece bytes, each handed over as main does (the rest of the last line
// first) in a heap block of its exact size. Returns what it gave.
Outcome Reduce(const std::string& text, std::size_t columns, std::size_t piece, bool plainOnly) {
  Reduction reduction;
  StartReduction(&reduction, columns);
  reduction.plainOnly = plainOnly;
  Outcome outcome;
  std::string held;
  std::size_t at = 0;
  for (;;) {
    const std::size_t more = std::min(piece, text.size() - at);
    if (more == 0) {
      outcome.result = EndCsv(&reduction, held.size());
      break;
    }
    held.append(text, at, more);
    at += more;
    const std::unique_ptr<char[]> block(new char[held.size()]);
    std::memcpy(block.get(), held.data(), held.size());
    std::size_t used = 0;
    outcome.result = ReadCsvLines(&reduction, block.get(), held.size(), &used);
    if (outcome.result != POINTS_OK) break;
    Check(used <= held.size(), "more bytes used than given");
    held.erase(0, used);
  }
  outcome.badLine = reduction.lines;
  outcome.samples = reduction.samples;
  if (outcome.result == POINTS_OK) outcome.columns = MakeColumns(reduction, &outcome.perColumn);
  return outcome;
}

// Checks the figures of one quantity of a column of samples samples.
void CheckFigures(const Figures& figures, std::uint64_t samples) {
  Check(figures.count <= samples, "more figures than samples");
  if (figures.count == 0) return;
  Check(figures.lowest <= figures.bandLow, "band below the lowest");
  Check(figures.bandLow <= figures.mean, "mean below the band");
  Check(figures.mean <= figures.bandHigh, "mean above the band");
  Check(figures.bandHigh <= figures.highest, "band above the highest");
}

// Returns true when the two outcomes are the same.
bool Same(const Outcome& a, const Outcome& b) {
  if (a.result != b.result || a.badLine != b.badLine || a.samples != b.samples ||
      a.perColumn != b.perColumn || a.columns.size() != b.columns.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.columns.size(); ++i) {
    if (std::memcmp(&a.columns[i].utilization, &b.columns[i].utilization, sizeof(Figures)) != 0 ||
        std::memcmp(&a.columns[i].received, &b.columns[i].received, sizeof(Figures)) != 0 ||
        std::memcmp(&a.columns[i].transmitted, &b.columns[i].transmitted, sizeof(Figures)) != 0 ||
        a.columns[i].firstRecord != b.columns[i].firstRecord ||
        a.columns[i].firstTime != b.columns[i].firstTime ||
        a.columns[i].samples != b.columns[i].samples) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Input: the columns asked for less one, a byte of which bit 0 puts the csv
// header first, a byte that sets the size of the pieces, then the text.
// Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t columns = std::size_t{data[0]} + 1;
  // Pieces of 7 bytes and more: every cut of a line, without a copy of the
  // rest for each byte.
  const std::size_t piece = std::size_t{data[2]} * 16 + 7;
  std::string text = (data[1] & 1) != 0 ? kHeader : "";
  text.append(reinterpret_cast<const char*>(data + 3), size - 3);

  const Outcome whole = Reduce(text, columns, text.size() + 1, false);
  if (whole.result != POINTS_OK) {
    Check(whole.result == POINTS_BAD_LINE, "an unknown result");
    std::uint64_t lines = 1;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    Check(whole.badLine >= 1 && whole.badLine <= lines, "the bad line is no line of the input");
  } else {
    Check(whole.columns.size() <= columns, "more columns than asked for");
    std::uint64_t samples = 0;
    for (const Column& column : whole.columns) {
      Check(column.samples >= 1 && column.samples <= whole.perColumn, "a column's samples");
      CheckFigures(column.utilization, column.samples);
      CheckFigures(column.received, column.samples);
      CheckFigures(column.transmitted, column.samples);
      samples += column.samples;
    }
    Check(samples == whole.samples, "the columns do not hold every sample");
  }
  Check(Same(whole, Reduce(text, columns, piece, false)), "pieces change the answer");
  Check(Same(whole, Reduce(text, columns, piece, true)), "the plain reader gives another answer");
  return 0;
}
