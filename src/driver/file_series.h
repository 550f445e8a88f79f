// The numbered output files of a run: stepping the series extension and
// opening each file, with the overwrite question when it exists already.
#ifndef SRVTALLY_DRIVER_FILE_SERIES_H_
#define SRVTALLY_DRIVER_FILE_SERIES_H_

#include <string>

#include "common/output_stream.h"
#include "common/status.h"

// Replaces the fourth character of ext by the next one of the series 0-9,
// A-F, after F again 0. No result; a character outside the series and an
// extension shorter than four characters are left as they are.
void NextExt(std::string* ext);

// Opens the composed file name path for writing and attaches it to stream,
// asking first on the console when the file exists. Returns RESULT_OK,
// OPEN_FAILED with the stream detached (after the "Opening output file"
// line), or ANSWERED_NO when the answer was N or the console had no more
// keys; then the caller ends the program with status 1 and writes nothing.
// An existing file is written over in place rather than emptied first:
// emptying a file whose earlier lines are still being written to disk
// waits for that disk write, which more than doubled the time of a long
// series. CloseOutputFile then cuts off what is left of the old content,
// and so does a SIGINT, SIGTERM, SIGHUP or SIGQUIT that ends the run first.
int OpenOutputFile(const std::string& path, OutputStream* stream);

// Writes out the stream's lines, cuts off any old content behind them and
// closes the file. Returns 0, or -1 if a write, the cut or the close
// failed (the first failure is kept; the stream is detached either way).
int CloseOutputFile(OutputStream* stream);

#endif  // SRVTALLY_DRIVER_FILE_SERIES_H_
