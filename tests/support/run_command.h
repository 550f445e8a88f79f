// Test support: runs other commands (cmake, cpack, dpkg-deb, lintian, bash,
// the installed programs) with an empty standard input and collects what
// they write; finds programs in PATH and reads the build's CMake cache.
#ifndef SRVTALLY_TESTS_SUPPORT_RUN_COMMAND_H_
#define SRVTALLY_TESTS_SUPPORT_RUN_COMMAND_H_

#include <string>
#include <vector>

#include "support/run_program.h"

struct CommandResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + signal number
};

// Runs argv[0] (searched in PATH) in dir (empty: the current folder) with
// an empty pipe as standard input, TMPDIR set to scratch's folder tmp, env
// applied (NAME=VALUE to set, NAME alone to unset) and both outputs in
// files of scratch. Returns what it wrote and its status; a command still
// running after five minutes is killed and fails the test.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& dir,
                         const std::vector<std::string>& env, const ScratchDir& scratch);

// Returns the full path of program in PATH, or "" when it is not there.
std::string FindInPath(const std::string& program);

// Returns the value of name in the build's CMakeCache.txt, or fallback.
std::string ReadCacheEntry(const std::string& name, const std::string& fallback);

#endif  // SRVTALLY_TESTS_SUPPORT_RUN_COMMAND_H_
