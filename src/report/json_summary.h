// Writes the JSON summary of a run for scripts and CI gates: its times,
// counts, files, counter ranges and means and utilization distribution.
// Fields are only ever added while format_version stays 1.
#ifndef SRVTALLY_REPORT_JSON_SUMMARY_H_
#define SRVTALLY_REPORT_JSON_SUMMARY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_stream.h"
#include "common/records.h"
#include "common/run_figures.h"
#include "report/local_time.h"

// The version of the document's layout.
inline constexpr int kJsonFormatVersion = 1;

// What a run hands to the JSON summary; the writer only reads it.
struct JsonSummary {
  const char* version;        // the program's version text
  std::string_view input;     // the input path as given, any bytes
  TestTimes times;
  std::int64_t recordsRead;
  std::int64_t recordsWritten;
  int partialRecordBytes;     // bytes of a cut-off last record, else 0
  bool medianMode;
  std::int16_t medianGroup;   // used with medianMode only
  const std::vector<std::string>* outputFiles;  // null or empty: standard output
  StatRecord lowest;          // the ranges, as the text summary gets them
  StatRecord highest;
  const RunFigures* figures;  // never null
  TimeZone zone;              // of the local texts, the text summary's zone
};

// Appends text to json as a JSON string, quotes included: bytes that are
// not UTF-8 become U+FFFD (one for each maximal ill-formed part, as the
// Unicode standard recommends), quotes, backslashes and control
// characters are escaped. Never fails.
void AppendJsonString(std::string_view text, std::string* json);

// Appends numerator / denominator (denominator > 0) as "%.3f" prints the
// quotient: rounded once to the nearest double, however many bits the two
// hold, then printed; without the sign of a negative quotient that prints
// as zero. Never fails.
void AppendQuotient(SignedSum numerator, CounterSum denominator, std::string* json);

// Writes the document to stream with LF line ends and flushes it. Returns
// 0, or -1 when the stream failed (no message is written).
int WriteJsonSummary(const JsonSummary& summary, OutputStream* stream);

#endif  // SRVTALLY_REPORT_JSON_SUMMARY_H_
