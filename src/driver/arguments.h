// The command line: switches and paths scanned into the run's options, the
// line that says why a command line cannot be run, and the usage screen.
#ifndef SRVTALLY_DRIVER_ARGUMENTS_H_
#define SRVTALLY_DRIVER_ARGUMENTS_H_

#include <cstdio>
#include <string>

#include "common/options.h"
#include "common/status.h"

// Applies the arguments after the program name, in order, to options; -M
// records its group size (the run creates the buffers). An argument
// beginning with '-', or with '/' and holding no other '/', is a switch,
// but a lone "-" is a path: standard input as the input path, standard
// output as the output path ("/dev/stdout", "/dev/fd/1" and
// "/proc/self/fd/1" too), which leaves outputPath empty. "--" ends the
// switches; every argument after it is a path. A '/' switch that also
// names an existing file gets a note saying how to write the path.
// Returns RESULT_OK, SHOW_HELP (--help), SHOW_VERSION (--version), or
// SHOW_USAGE with usageReason set to the line that says why (without its
// line end): the first argument found wrong decides, the checks of the
// whole command line come after the last argument.
int ScanArguments(int argc, const char* const* argv, RunOptions* options,
                  std::string* usageReason);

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
