// Where the data lines and the summary go: standard output, or the series
// of numbered files with their names, the overwrite question, the guard
// against writing over the input, the wrap and the files left over.
#ifndef SRVTALLY_DRIVER_OUTPUT_TARGET_H_
#define SRVTALLY_DRIVER_OUTPUT_TARGET_H_

#include <sys/stat.h>

#include <string>

#include "common/output_stream.h"
#include "common/status.h"
#include "driver/dos_path.h"

// The extensions of the series, .TY0 to .TYF.
inline constexpr int kSeriesLength = 16;

struct OutputTarget {
  bool series = false;  // false: standard output
  DosPath path;         // the split output path; extension is the current one
  std::string name;     // the open file's name, or "standard output"
  bool inputIsFile = false;  // the input is a regular file, and this is it
  struct stat input = {};
  int filesOpened = 0;  // data files this run has opened
  int keyFd = 0;        // where the question's keys come from; -1: none
  OutputStream stream;
};

// Points target at standard output when outputPath is empty, else readies
// the series (nothing is split or opened yet); inputFd is the open input.
// When standard input is the input itself, the question's keys come from
// the controlling terminal, or there are none.
// Returns RESULT_OK, or OUTPUT_IS_INPUT after "standard output is the
// input file" when standard output appends to the input.
int AttachOutputTarget(OutputTarget* target, const std::string& outputPath,
                       int inputFd);

// Series only: splits the output path, with the warning when it has an
// extension, and sets the first extension. No result.
void SplitOutputPath(OutputTarget* target, const std::string& outputPath);

// Opens the next data file of the series (nothing on standard output).
// Returns RESULT_OK; OPEN_FAILED or OUTPUT_IS_INPUT after "unable to open
// output file" and its reason; ANSWERED_NO after a refused replacement.
int BeginDataFile(OutputTarget* target);

// Ends the pass that ended with status: a data file is closed and, when
// the pass filled it (FILE_FULL), the extension stepped; on standard output
// the lines are written out once the last pass ended. Returns status, or
// WRITE_FAILED after the failure lines when the close or the writing out
// failed a pass that had not failed already.
int EndDataFile(OutputTarget* target, int status);

// Series only: says each data file after the last one this run wrote that
// is left from an earlier run; none once the series wrapped. No result.
void ReportLeftoverFiles(const OutputTarget* target);

// Opens the summary file of the series (nothing on standard output).
// Returns RESULT_OK; OPEN_FAILED or OUTPUT_IS_INPUT after "unable to open
// summary file" and its reason; ANSWERED_NO after a refused replacement.
int BeginSummary(OutputTarget* target);

// Ends the summary that WriteSummary ended with result: says the reason
// of a failed write, and closes the summary file. Returns result, or
// WRITE_FAILED after the summary's failure line when the close failed.
int EndSummary(OutputTarget* target, int result);

// Replaces the fourth character of ext by the next one of the series 0-9,
// A-F, after F again 0. No result; a character outside the series and an
// extension shorter than four characters are left as they are.
void NextExt(std::string* ext);

// Opens the composed file name path for writing, emptied, and attaches it
// to stream, asking first with keys from keyFd when the name exists (any
// file type, a dangling link too). Returns RESULT_OK, OPEN_FAILED with the
// stream detached and errno kept (after the "Opening output file" line),
// or ANSWERED_NO when the answer was N or the console had no more keys.
int OpenOutputFile(const std::string& path, int keyFd, OutputStream* stream);

#endif  // SRVTALLY_DRIVER_OUTPUT_TARGET_H_
