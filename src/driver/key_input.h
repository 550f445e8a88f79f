// The answer to the overwrite question: single keys read without waiting
// for Enter, each echoed to standard error as it is typed.
#ifndef SRVTALLY_DRIVER_KEY_INPUT_H_
#define SRVTALLY_DRIVER_KEY_INPUT_H_

// Reads keys from keyFd (standard input, or the terminal when standard
// input carries the data) until one is Y or N, in either case; every
// other key is echoed and ignored. A terminal is put in key mode for the
// question only, and only while the program is in its foreground; keys
// typed before it are dropped, and it is restored on every way out, also
// when a signal ends the program meanwhile (any whose default action ends
// it, left at that default by the program). A SIGTSTP stops the program
// with the terminal restored; key mode returns when it is continued in the
// foreground, and a read in the background stops it until then. An input
// left non-blocking is waited on. Returns 'Y' or 'N' as typed, or 0 when
// no answer can be had: the end of input, a read error or a keyFd of -1.
char ReadAnswer(int keyFd);

// Returns ReadAnswer's answer, with no answer counted as 'N'.
char ReadYesNo(int keyFd);

#endif  // SRVTALLY_DRIVER_KEY_INPUT_H_
