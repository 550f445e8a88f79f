// The results that the units of the converter return, one set for all of
// them: 0 for success and a negative code for each other way a step ends.
// Only main turns a result into the exit status.
#ifndef SRVTALLY_COMMON_STATUS_H_
#define SRVTALLY_COMMON_STATUS_H_

// The name that every progress and failure message begins with.
inline constexpr const char kProgramName[] = "SRVTALLY";

inline constexpr int RESULT_OK = 0;       // the step succeeded
inline constexpr int READ_OK = RESULT_OK;  // the whole item was read
inline constexpr int WRITE_FAILED = -1;   // a write failed; its line is said
inline constexpr int READ_ERROR = -2;     // a read failed before the end
inline constexpr int READ_EOF = -3;       // a read ran into the end of input
inline constexpr int OPEN_FAILED = -4;    // a file could not be opened
inline constexpr int ANSWERED_NO = -5;    // the user refused a replacement
inline constexpr int OUTPUT_IS_INPUT = -6;  // an output would be the input
inline constexpr int NO_KEY = -7;         // the question found no key to answer it
inline constexpr int SHOW_USAGE = -8;     // the command line cannot be run
inline constexpr int SHOW_HELP = -9;      // --help
inline constexpr int SHOW_VERSION = -10;  // --version
inline constexpr int FILE_LOCKED = -12;   // another run holds the file's lock
inline constexpr int OUTPUT_REFUSED = -13;  // the output cannot take this run's lines
inline constexpr int INPUT_UNFIT = -14;   // the input cannot give the format's lines
inline constexpr int NO_THREADS = -15;    // the worker threads or their memory are not to be had

#endif  // SRVTALLY_COMMON_STATUS_H_
