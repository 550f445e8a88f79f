// Runs the built binary for end-to-end tests.
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// Builds input files for the program, runs it in a forked child and collects its outputs and
// status. RunSrvtally makes the pipes, ExecChild wires them or the chosen files to the child's
// descriptors and applies environment and limits, and the parent then feeds and drains the pipes
// in one poll loop before it reaps the child. The remaining helpers make numbered records, the
// lines expected from them, the expected messages and a temporary folder that is removed with its
// object.
void AppendLittleEndian(std::string* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xffu));
  }
}

// Runs in the child after the fork and ends in exec or _exit, so the test framework never
// continues in this process. A setup failure that is checked gives status 126. The folder is
// changed first, so relative paths for the redirections are resolved in run.dir.
[[noreturn]] void ExecChild(const ProgramRun& run, int inRead, int outWrite, int errWrite) {
  // Without a controlling terminal, as in CI: nothing may wait for the
  // keyboard of whoever runs the tests.
  setsid();
  if (!run.dir.empty() && chdir(run.dir.c_str()) != 0) _exit(126);
  if (run.stdinPath.empty()) {
    dup2(inRead, 0);
  } else {
    int fd = open(run.stdinPath.c_str(), O_RDONLY);
    // The program inherits the file position, so it starts reading at stdinOffset and not at the
    // beginning.
    if (fd < 0 || lseek(fd, run.stdinOffset, SEEK_SET) != run.stdinOffset) _exit(126);
    dup2(fd, 0);
    close(fd);
  }
  if (run.closeStdout) {
    close(1);
  } else if (!run.stdoutPath.empty()) {
    int fd = open(run.stdoutPath.c_str(),
                  O_WRONLY | O_CREAT | (run.appendStdout ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    close(fd);
  } else {
    dup2(outWrite, 1);
  }
  if (run.closeStderr) {
    close(2);
  } else if (!run.stderrPath.empty()) {
    // Appends and never truncates, so text already in the file stays and comes before the
    // program's messages.
    int fd = open(run.stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0) _exit(126);
    dup2(fd, 2);
    close(fd);
  } else {
    dup2(errWrite, 2);
  }
  // The same zone whatever the caller's TZ, and no report of the vector
  // paths; run.env may change them.
  setenv("TZ", "EST5EDT", 1);
  unsetenv("SRVTALLY_SIMD_REPORT");
  for (const std::string& setting : run.env) {
    std::size_t equals = setting.find('=');
    if (equals == std::string::npos) {
      unsetenv(setting.c_str());
    } else {
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
  }
  // Set after run.env, so a preload given here wins over an LD_PRELOAD setting there.
  if (!run.preload.empty()) setenv("LD_PRELOAD", run.preload.c_str(), 1);
  if (run.maxOpenFiles > 0) {
    // Soft and hard limit are set alike, so an unprivileged program can't raise it again.
    rlimit limit{static_cast<rlim_t>(run.maxOpenFiles), static_cast<rlim_t>(run.maxOpenFiles)};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (run.maxFileSize > 0) {
    rlimit limit{static_cast<rlim_t>(run.maxFileSize), static_cast<rlim_t>(run.maxFileSize)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (run.maxStackBytes > 0) {
    rlimit limit{static_cast<rlim_t>(run.maxStackBytes), static_cast<rlim_t>(run.maxStackBytes)};
    setrlimit(RLIMIT_STACK, &limit);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(SRVTALLY_BINARY));
  for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Last: this process, a copy of the test's, is already larger.
  if (run.maxAddressSpace > 0) {
    rlimit limit{static_cast<rlim_t>(run.maxAddressSpace),
                 static_cast<rlim_t>(run.maxAddressSpace)};
    setrlimit(RLIMIT_AS, &limit);
  }
  execv(SRVTALLY_BINARY, argv.data());
  _exit(127);
}

}  // namespace

ProgramResult RunSrvtally(const ProgramRun& run) {
  int inPipe[2], outPipe[2], errPipe[2];
  // With O_CLOEXEC the program keeps only the copies made by dup2, which don't carry the flag.
  // Otherwise it would hold the write end of its own standard input and never see the end of it.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
      pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  pid_t child = fork();
  if (child == 0) ExecChild(run, inPipe[0], outPipe[1], errPipe[1]);
  // The parent must drop its copies of the write ends, or the reads below would never reach end of
  // file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);

  // Feed standard input and drain both outputs together, so that no pipe
  // fills up and blocks the other side.
  ProgramResult result;
  std::size_t fed = 0;
  int inFd = inPipe[1];
  if (run.input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // A blocking write of a large input could stall here while the program itself waits for its
    // output to be read.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  // A program that exits without reading its input must make write fail with EPIPE, not kill the
  // test process.
  signal(SIGPIPE, SIG_IGN);
  int outFd = outPipe[0], errFd = errPipe[0];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Ends when both outputs have reached end of file, even if some input was never taken. An output
  // that is closed or sent to a file reaches it as soon as the exec closes the pipe's write end.
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int count = 0;
    if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      ADD_FAILURE() << "srvtally did not finish within a minute";
      break;
    }
    // The timeout of one second brings a silent program back to the deadline check. After EINTR
    // the zeroed revents make the loop below skip all descriptors.
    if (poll(fds, static_cast<nfds_t>(count), 1000) < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      // Hangups and errors are reported unasked, so this also lets through a pipe whose other end
      // is closed; the read then returns 0 and the descriptor is retired.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t wrote = write(inFd, run.input.data() + fed, run.input.size() - fed);
        if (wrote > 0) fed += static_cast<std::size_t>(wrote);
        if (wrote < 0 || fed == run.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      std::string& target = fds[i].fd == outFd ? result.out : result.err;
      if (got > 0) {
        target.append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

// Polls about 10000 times at 1 ms, so roughly ten seconds at least. On a timeout the child is
// killed and reaped, so no zombie is left; true means it ended by itself and status is filled.
bool WaitForChild(pid_t pid, int* status) {
  for (int i = 0; i < 10000; ++i) {
    pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return false;
    usleep(1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  return false;
}

// The two times take 8 bytes, followed by kCounterCount values of 4 bytes for each record, in the
// order of Counter's index. One record thus gives 8 + 4 * kCounterCount bytes.
std::string MakeServerData(TestTimes times, const std::vector<StatRecord>& records) {
  std::string bytes;
  AppendLittleEndian(&bytes, static_cast<std::uint32_t>(times.startTime));
  AppendLittleEndian(&bytes, static_cast<std::uint32_t>(times.endTime));
  for (const StatRecord& record : records) {
    for (int k = 0; k < kCounterCount; ++k) AppendLittleEndian(&bytes, Counter(record, k));
  }
  return bytes;
}

// The assertion returns from this function alone; a caller goes on after a failed write unless it
// checks for the failure.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << "cannot write " << path;
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string HexDump(const std::string& bytes) {
  std::string text;
  char cell[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The cast stops a negative char from being sign-extended: byte 0xff prints as ff, not as the
    // start of ffffffff.
    std::snprintf(cell, sizeof cell, "%02x", static_cast<unsigned char>(bytes[i]));
    text += cell;
    text += (i % 16 == 15) ? '\n' : ' ';
  }
  return text;
}

// Adds a return before each line feed without looking back, so text that already has CRLF ends up
// with two returns.
std::string Crlf(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

std::string NumberedData(int count) {
  std::vector<StatRecord> records;
  for (int i = 1; i <= count; ++i) {
    // Polling loops 0 and 10 give the 100.0 that NumberedLines expects, and the running number
    // makes each line distinct, so a lost or repeated record shows.
    records.push_back({0, 10, static_cast<std::uint32_t>(i), 0, 0, 0, 0, 0});
  }
  return MakeServerData({700340709, 700346124}, records);
}

// Both ends are included: 2 to 4 gives three lines, and from above to gives none.
std::string NumberedLines(int from, int to) {
  std::string lines;
  for (int i = from; i <= to; ++i) lines += "100.0," + std::to_string(i) + ",0,0,0,0,0\r\n";
  return lines;
}

std::string Opening(const std::string& name) {
  return "SRVTALLY: Opening output file " + name + ".\n";
}

std::string Question(const std::string& name) {
  return "SRVTALLY: Output file " + name + " exists. Overwrite? ";
}

std::string NoAnswer(const std::string& name) {
  return "SRVTALLY: no answer, so " + name + " is kept (--force replaces without asking)\n";
}

std::string StartOfRun(const std::string& inputPath) {
  return std::string(kBanner) + "SRVTALLY: processing input file: " + inputPath + "\n";
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "srvtally-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path = name.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload reports failures without a filesystem_error, which must not leave a
  // destructor.
  std::filesystem::remove_all(path, ignored);
}
