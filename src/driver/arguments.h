// The command line: switches and paths scanned into the run's options, and
// the usage screen for a command line that cannot be run.
#ifndef SRVTALLY_DRIVER_ARGUMENTS_H_
#define SRVTALLY_DRIVER_ARGUMENTS_H_

#include <cstdio>
#include <string>

#include "aggregate/medians.h"
#include "common/options.h"
#include "common/status.h"

// Applies the arguments after the program name, in order, to options; each
// -M creates a fresh set of medians for its group. An argument beginning
// with '-', or with '/' and holding no other '/', is a switch, but a lone
// "-" where a path is still to come names standard input or standard
// output; "--" ends the switches, and every argument after it is a path.
// An output path that names standard output ("-", /dev/stdout, /dev/fd/1,
// /proc/self/fd/1) is left empty, as no output path is. A '/' switch
// that also names an existing file gets a note saying how to write the
// path. Returns RESULT_OK, or, at the first argument that ends the scan
// (arguments after it are not looked at), SHOW_USAGE, OUT_OF_MEMORY,
// SHOW_HELP (--help) or SHOW_VERSION (--version).
int ScanArguments(int argc, const char* const* argv, RunOptions* options,
                  MedianBuffers* medians);

// What is looked for before the banner, so that it can act before
// anything is written: -q, and the input path, which standard error must
// not be.
struct EarlyArguments {
  bool quiet = false;      // --quiet or a Q switch stands before "--"
  std::string inputPath;   // the first path, as the scan takes it; "" for none
};

// Fills early from the arguments, all of them, whatever the scan will say
// of them. No result.
void ScanBeforeBanner(int argc, const char* const* argv, EarlyArguments* early);

// Returns true when --quiet or a Q switch stands before "--".
bool IsQuietRun(int argc, const char* const* argv);

// Writes the usage screen to stream: standard error after a command line
// that cannot be run, standard output for --help, which adds the lines on
// the long options (withLongOptions). No result: main checks the stream
// and picks the exit status.
void Usage(std::FILE* stream, bool withLongOptions);

#endif  // SRVTALLY_DRIVER_ARGUMENTS_H_
