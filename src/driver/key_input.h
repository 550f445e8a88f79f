// The answer to the overwrite question: single keys read without waiting
// for Enter, each echoed to standard error as it is typed.
#ifndef SRVTALLY_DRIVER_KEY_INPUT_H_
#define SRVTALLY_DRIVER_KEY_INPUT_H_

// Reads keys from keyFd (standard input, or the terminal when standard
// input carries the data) until one is Y or N, in either case; every
// other key is echoed and ignored. A terminal is put in key mode for the
// question only, keys typed before it are dropped, and it is restored on
// every way out, also when a SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the
// program meanwhile; a SIGTSTP stops the program with the terminal restored
// and key mode returns when it is continued. Returns 'Y' or 'N'; the end of
// input, a read error or a keyFd of -1 (no keys to be had) counts as 'N'.
char ReadYesNo(int keyFd);

#endif  // SRVTALLY_DRIVER_KEY_INPUT_H_
