// The answer to the overwrite question: single keys read without waiting
// for Enter, each echoed to standard error as it is typed.
#ifndef SRVTALLY_DRIVER_KEY_INPUT_H_
#define SRVTALLY_DRIVER_KEY_INPUT_H_

#include <csignal>

// Reads keys from standard input until one is Y or N, in either case; every
// other key is echoed and ignored. A terminal is put in key mode for the
// question only and restored on every way out, also when a SIGINT, SIGTERM,
// SIGHUP or SIGQUIT ends the program meanwhile. Returns 'Y' or 'N'; the end
// of input or a read error counts as 'N'.
char ReadYesNo();

// The signals that end the program while it waits or writes: during the
// question they restore the terminal, while a file is being written over
// they cut it (file series).
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

#endif  // SRVTALLY_DRIVER_KEY_INPUT_H_
