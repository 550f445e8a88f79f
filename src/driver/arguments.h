// The command line: switches and paths scanned into the run's options, and
// the usage screen for a command line that cannot be run.
#ifndef SRVTALLY_DRIVER_ARGUMENTS_H_
#define SRVTALLY_DRIVER_ARGUMENTS_H_

#include "aggregate/medians.h"
#include "common/records.h"

// Results of ScanArguments.
inline constexpr int ARGS_OK = 0;
inline constexpr int ARGS_USAGE = 1;          // show the usage screen
inline constexpr int ARGS_OUT_OF_MEMORY = 2;  // -M buffers not to be had

// Applies the arguments after the program name, in order, to options; each
// -M creates a fresh set of medians for its group. Returns ARGS_OK, or, at
// the first argument that cannot be taken (arguments after it are not
// looked at), ARGS_USAGE or ARGS_OUT_OF_MEMORY.
int ScanArguments(int argc, const char* const* argv, RunOptions* options,
                  MedianBuffers* medians);

// Writes the usage screen to standard error and ends the program with
// exit status 1.
[[noreturn]] void Usage();

#endif  // SRVTALLY_DRIVER_ARGUMENTS_H_
