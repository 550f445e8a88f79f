// The command line: switches and paths scanned into the run's options, and
// the usage screen for a command line that cannot be run.
#ifndef SRVTALLY_DRIVER_ARGUMENTS_H_
#define SRVTALLY_DRIVER_ARGUMENTS_H_

#include <cstdio>

#include "aggregate/medians.h"
#include "common/options.h"
#include "common/status.h"

// Applies the arguments after the program name, in order, to options; each
// -M creates a fresh set of medians for its group. An argument beginning
// with '-', or with '/' and holding no other '/', is a switch, but a lone
// "-" where the input path is still to come names standard input; "--"
// ends the switches, and every argument after it is a path. A '/' switch
// that also names an existing file gets a note saying how to write the
// path. Returns RESULT_OK, or, at the first argument that ends the scan
// (arguments after it are not looked at), SHOW_USAGE, OUT_OF_MEMORY,
// SHOW_HELP (--help) or SHOW_VERSION (--version).
int ScanArguments(int argc, const char* const* argv, RunOptions* options,
                  MedianBuffers* medians);

// Returns true when --quiet or a Q switch stands before "--": it takes
// effect before the banner, so it is looked for before the scan.
bool IsQuietRun(int argc, const char* const* argv);

// Writes the usage screen to stream: standard error after a command line
// that cannot be run, standard output for --help, which adds the lines on
// the long options (withLongOptions). No result: main checks the stream
// and picks the exit status.
void Usage(std::FILE* stream, bool withLongOptions);

#endif  // SRVTALLY_DRIVER_ARGUMENTS_H_
