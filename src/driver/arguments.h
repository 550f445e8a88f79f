// The command line: switches and paths scanned into the run's options, and
// the usage screen for a command line that cannot be run.
#ifndef SRVTALLY_DRIVER_ARGUMENTS_H_
#define SRVTALLY_DRIVER_ARGUMENTS_H_

#include "aggregate/medians.h"
#include "common/options.h"
#include "common/status.h"

// Applies the arguments after the program name, in order, to options; each
// -M creates a fresh set of medians for its group. Returns RESULT_OK, or, at
// the first argument that cannot be taken (arguments after it are not
// looked at), SHOW_USAGE or OUT_OF_MEMORY.
int ScanArguments(int argc, const char* const* argv, RunOptions* options,
                  MedianBuffers* medians);

// Writes the usage screen to standard error. No result: main ends the
// program with exit status 1 after it.
void Usage();

#endif  // SRVTALLY_DRIVER_ARGUMENTS_H_
