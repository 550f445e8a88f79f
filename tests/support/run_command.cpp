// Test support: runs other commands with an empty standard input and
// collects their outputs; finds programs and reads the CMake cache.
#include "support/run_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

// Runs a command in a forked child, polls for its exit and then reads back its two output files.
// Because the outputs go to files and not to pipes, the parent has nothing to drain while it
// waits. The file names are fixed, so a second run with the same scratch folder overwrites the
// first one's outputs. A failed setup of files or folder shows as status 126 and a failed exec as
// 127. The lookup helpers below work apart from this, on PATH and on the CMake cache.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& dir,
                         const std::vector<std::string>& env, const ScratchDir& scratch) {
  const std::string outPath = scratch.Path("command.out");
  const std::string errPath = scratch.Path("command.err");
  // Temporary files of the command (lintian's, say) stay in the scratch
  // folder and go with it.
  const std::string tmpPath = scratch.Path("tmp");
  // An existing folder is fine: an earlier run with the same scratch has already made it.
  if (mkdir(tmpPath.c_str(), 0700) != 0 && errno != EEXIST) {
    ADD_FAILURE() << tmpPath << ": " << std::strerror(errno);
    return {};
  }
  int inPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  pid_t child = fork();
  if (child == 0) {
    // Opened before the chdir, so a relative scratch path still means the caller's folder.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || (!dir.empty() && chdir(dir.c_str()) != 0)) _exit(126);
    dup2(inPipe[0], 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("TMPDIR", tmpPath.c_str(), 1);
    for (const std::string& setting : env) {
      std::size_t equals = setting.find('=');
      if (equals == std::string::npos) {
        unsetenv(setting.c_str());
      } else {
        setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
      }
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(inPipe[1]);  // the command reads the end of input at once

  CommandResult result;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  pid_t done;
  // WNOHANG returns 0 while the child runs, which lets the loop check the deadline between sleeps
  // of 20 ms.
  while ((done = waitpid(child, &status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << argv[0] << " did not finish within five minutes";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (done < 0) {
    ADD_FAILURE() << "waitpid: " << std::strerror(errno);
    return result;
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // The shell's convention: a command ended by SIGKILL (9) gives 137.
    result.status = 128 + WTERMSIG(status);
  }
  result.out = ReadFileBytes(outPath);
  result.err = ReadFileBytes(errPath);
  return result;
}

// Takes the first executable match in PATH order. The loop runs while start <= size so that an
// empty last entry is still reached and ends it; empty entries are skipped, not read as the
// current folder.
std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string entries = path == nullptr ? "/usr/bin:/bin" : path;
  std::size_t start = 0;
  while (start <= entries.size()) {
    std::size_t end = entries.find(':', start);
    if (end == std::string::npos) end = entries.size();
    std::string candidate = entries.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::string ReadCacheEntry(const std::string& name, const std::string& fallback) {
  std::istringstream cache(ReadFileBytes(std::string(SRVTALLY_BUILD_DIR) + "/CMakeCache.txt"));
  std::string line;
  while (std::getline(cache, line)) {
    // Entries read NAME:TYPE=value. The colon in the prefix keeps a name from matching a longer
    // one that begins with it, and cutting at the first equals sign keeps later ones in the value.
    if (line.rfind(name + ":", 0) != 0) continue;
    std::size_t equals = line.find('=');
    if (equals != std::string::npos) return line.substr(equals + 1);
  }
  return fallback;
}

