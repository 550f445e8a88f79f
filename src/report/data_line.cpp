// The seam's part that stays out of the record loop: the header row.
#include "report/data_line.h"

void WriteHeaderLine(OutputStream* stream, OutputFormat format) {
  if (format == FORMAT_CSV) WriteOutput(stream, kCsvHeader, sizeof kCsvHeader - 1);
}
