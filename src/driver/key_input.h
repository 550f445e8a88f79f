// The answer to the overwrite question: single keys read without waiting
// for Enter, each echoed to standard error as it is typed.
#ifndef SRVTALLY_DRIVER_KEY_INPUT_H_
#define SRVTALLY_DRIVER_KEY_INPUT_H_

// Reads keys from standard input until one is Y or N, in either case; every
// other key is echoed and ignored. A terminal is put in key mode for the
// question only, keys typed before it are dropped, and it is restored on
// every way out, also when a SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the
// program meanwhile; a SIGTSTP stops the program with the terminal restored
// and key mode returns when it is continued. Returns 'Y' or 'N'; the end of
// input or a read error counts as 'N'.
char ReadYesNo();

#endif  // SRVTALLY_DRIVER_KEY_INPUT_H_
