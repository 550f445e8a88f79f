// Test support: runs the built srvtally in a scratch folder with a given
// standard input and collects its standard output, standard error and exit
// status; builds server data files in memory.
#ifndef SRVTALLY_TESTS_SUPPORT_RUN_PROGRAM_H_
#define SRVTALLY_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"

struct ProgramRun {
  std::vector<std::string> args;    // after the program name
  std::string input;                // standard input, through a pipe
  std::string stdinPath;            // standard input from this file instead
  long stdinOffset = 0;             // read from this offset of stdinPath on
  std::string dir;                  // working folder; empty: the current one
  std::vector<std::string> env;     // NAME=VALUE to set, or NAME alone to unset
  std::string stdoutPath;           // standard output to this file instead of a pipe
  bool closeStdout = false;         // start with standard output closed
  bool closeStderr = false;         // start with standard error closed
  std::string preload;              // LD_PRELOAD for the run
  int maxOpenFiles = 0;             // a lower RLIMIT_NOFILE, when not 0
  long maxFileSize = 0;             // an RLIMIT_FSIZE in bytes, when not 0
  bool appendStdout = false;        // open stdoutPath to append, not emptied
  std::string stderrPath;           // standard error appended to this file instead of a pipe
  long maxStackBytes = 0;           // an RLIMIT_STACK in bytes, when not 0
  long maxAddressSpace = 0;         // an RLIMIT_AS in bytes, when not 0
};

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + signal number
};

// Runs the program in a session of its own, without a controlling
// terminal. Fails the test (and returns status -1) on a run that
// does not end within a minute.
ProgramResult RunSrvtally(const ProgramRun& run);

// Waits at most ten seconds for the child pid to end. Returns true with its
// status, or kills it and returns false.
bool WaitForChild(pid_t pid, int* status);

// The 8 header bytes and 32 bytes per record, little-endian.
std::string MakeServerData(TestTimes times, const std::vector<StatRecord>& records);

void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);

// The bytes as hex, 16 a line, for failure reports.
std::string HexDump(const std::string& bytes);

// Turns "\n" into "\r\n": expected standard output is written with "\n".
std::string Crlf(const std::string& text);

// The server data file of records 1 to count, record i carrying i in
// bytesReceived, so that each data line tells its record.
std::string NumberedData(int count);

// The Lotus lines of the numbered records from up to to.
std::string NumberedLines(int from, int to);

// The line that tells of an output file being opened, and the question
// before one is replaced (without the answer).
std::string Opening(const std::string& name);
std::string Question(const std::string& name);

// The line after a question that no key could answer.
std::string NoAnswer(const std::string& name);

// The banner and the "processing" line that begin every run's standard
// error once the input file is open.
std::string StartOfRun(const std::string& inputPath);
inline const char kBanner[] = "\nSRVTALLY v1.3 - Ostrevin - 8/12/92\n";

// A fresh folder, removed with everything in it when the value goes away.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

#endif  // SRVTALLY_TESTS_SUPPORT_RUN_PROGRAM_H_
