// The seam's parts that stay out of the record loop: the header row and
// the failure line.
#include "report/data_line.h"

#include <cstdio>

#include "common/status.h"

void WriteHeaderLine(OutputStream* stream, OutputFormat format) {
  if (format == FORMAT_CSV) WriteOutput(stream, kCsvHeader, sizeof kCsvHeader - 1);
}

std::int16_t SayDataLineFailure() {
  std::fprintf(stderr, "%s: unable to write to output file\n", kProgramName);
  return -1;
}
