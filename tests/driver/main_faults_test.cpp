// End to end on the built binary under faults: a full or closed standard
// output, a closed standard error, a read error in the middle of the
// records, inputs that are not plain files, and SIGINT during the overwrite
// question on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/output_stream.h"
#include "support/run_program.h"

namespace {

const char kSummaryHeading[] = "--------- Test Summary ---------\r\n";
const char kCompleted[] = "SRVTALLY: conversion completed successfully\n";
const char kUnsuccessful[] = "SRVTALLY: conversion unsuccessful\n";
const char kLineFailure[] =
    "SRVTALLY: unable to write to output file\n"
    "SRVTALLY: error writing output file\n";
const char kSummaryFailure[] = "SRVTALLY Unable to write to output file\n";
const char kReadFailure[] = "SRVTALLY: error reading server data file\n";

// Record i carries i in bytesReceived, so that each line tells its record.
StatRecord NumberedRecord(std::uint32_t i) { return {0, 10, i, 0, 0, 0, 0, 0}; }

// The server data file of records 1 to count.
std::string Numbered(int count) {
  std::vector<StatRecord> records;
  for (int i = 1; i <= count; ++i) records.push_back(NumberedRecord(static_cast<std::uint32_t>(i)));
  return MakeServerData({700340709, 700346124}, records);
}

// The Lotus lines of the records numbered from up to to.
std::string NumberedLines(int from, int to) {
  std::string lines;
  for (int i = from; i <= to; ++i) lines += "100.0," + std::to_string(i) + ",0,0,0,0,0\r\n";
  return lines;
}

// Records whose lines are long: 73 bytes each in the Lotus format.
// Records enough for more lines of Wide records than the output stream's
// buffer holds: every such line is longer than 64 bytes.
const int kOverBuffer = static_cast<int>(kOutputBufferSize / 64);

std::string Wide(int count) {
  const std::uint32_t kMost = 4294967295u;
  return MakeServerData({0, 60}, std::vector<StatRecord>(static_cast<std::size_t>(count),
                                                        {0, 10, kMost, kMost, kMost, kMost,
                                                         kMost, kMost}));
}

// The line that tells of an output file being opened.
std::string Opening(const std::string& name) {
  return "SRVTALLY: Opening output file " + name + ".\n";
}

// Standard output before the summary heading.
std::string DataLines(const std::string& out) { return out.substr(0, out.find(kSummaryHeading)); }

// Returns the number after label in the summary text, or -1.
long long SummaryCount(const std::string& summary, const std::string& label) {
  std::size_t at = summary.find(label);
  if (at == std::string::npos) return -1;
  return std::atoll(summary.c_str() + at + label.size());
}

TEST(SrvtallyFaults, ReportsTheSummaryThatCannotReachAFullStandardOutput) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), Numbered(3));
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"in.dat"};
  run.stdoutPath = "/dev/full";
  ProgramResult result = RunSrvtally(run);
  // Three lines fit the stream's buffer: the failure shows with the summary.
  EXPECT_EQ(result.err, StartOfRun("in.dat") + kCompleted + kSummaryFailure);
  EXPECT_EQ(result.status, 1);
}

TEST(SrvtallyFaults, EndsAtTheFirstDataLineThatCannotReachAFullStandardOutput) {
  const struct {
    std::vector<std::string> options;
    int records;  // more lines than the stream's buffer holds
  } kCases[] = {
      {{}, kOverBuffer},
      {{"-X"}, kOverBuffer},
      {{"-S"}, kOverBuffer},
      {{"-M2"}, 2 * kOverBuffer},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options.empty() ? "Lotus" : c.options[0]);
    WriteFileBytes(dir.Path("in.dat"), Wide(c.records));
    ProgramRun run;
    run.dir = dir.path;
    run.args = {"in.dat"};
    run.args.insert(run.args.end(), c.options.begin(), c.options.end());
    run.stdoutPath = "/dev/full";
    ProgramResult result = RunSrvtally(run);
    EXPECT_EQ(result.err, StartOfRun("in.dat") + kLineFailure + kUnsuccessful);
    EXPECT_EQ(result.status, 1);
  }
}

// Environment for a run with the read shim: it delivers limit bytes of the
// data file, then fails. A sanitizer runtime in the program must let the
// shim be loaded ahead of it.
std::vector<std::string> FailReadEnvironment(long long limit) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  return {"SRVTALLY_FAIL_READ_AFTER=" + std::to_string(limit),
          "ASAN_OPTIONS=" + options + "verify_asan_link_order=0"};
}

TEST(SrvtallyFaults, KeepsTheLinesReadBeforeAReadError) {
  // Five whole records, then the read fails inside the sixth.
  const long long kLimit = 8 + 5 * 32 + 10;
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), Numbered(9));
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"in.dat"};
  run.preload = SRVTALLY_FAIL_READ_SHIM;
  run.env = FailReadEnvironment(kLimit);
  ProgramResult toStdout = RunSrvtally(run);
  EXPECT_EQ(toStdout.out, NumberedLines(1, 5));
  EXPECT_EQ(toStdout.err, StartOfRun("in.dat") + kReadFailure + kUnsuccessful);
  EXPECT_EQ(toStdout.status, 1);

  run.args = {"in.dat", "RUN", "-N2"};
  ProgramResult toSeries = RunSrvtally(run);
  EXPECT_EQ(toSeries.out, "");
  EXPECT_EQ(toSeries.err, StartOfRun("in.dat") + Opening("RUN.TY0") + Opening("RUN.TY1") +
                              Opening("RUN.TY2") + kReadFailure + kUnsuccessful);
  EXPECT_EQ(toSeries.status, 1);
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), NumberedLines(1, 2));
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY1")), NumberedLines(3, 4));
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY2")), NumberedLines(5, 5));
  EXPECT_FALSE(FileExists(dir.Path("RUN.TY3")));
  EXPECT_FALSE(FileExists(dir.Path("RUN.SUM")));
}

TEST(SrvtallyFaults, ReportsTheHeaderOfAnInputThatHoldsNoBytes) {
  ScratchDir dir;
  ASSERT_EQ(symlink("/dev/null", dir.Path("null.dat").c_str()), 0);
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"null.dat", "RUN"};
  ProgramResult result = RunSrvtally(run);
  EXPECT_EQ(result.err, StartOfRun("null.dat") +
                            "SRVTALLY: unable to read start/end times from input file\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(FileExists(dir.Path("RUN.TY0")));
}

// Opens path for writing once a reader has it open, trying for at most ten
// seconds. Returns the descriptor, or -1.
int OpenFifoForWriting(const std::string& path) {
  for (int i = 0; i < 10000; ++i) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);  // from now on writes wait for room
      return fd;
    }
    if (errno != ENXIO && errno != EINTR) return -1;
    usleep(1000);
  }
  return -1;
}

TEST(SrvtallyFaults, ConvertsAFifoWhoseWriterSendsRecordsInPiecesAndCloses) {
  ScratchDir dir;
  const std::string path = dir.Path("pipe.dat");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const std::string bytes = Numbered(3);
  // Cut so that the header and two records arrive in more than one read.
  const std::size_t kCuts[] = {0, 5, 8, 20, 40, 72, 90, bytes.size()};
  std::thread writer([&] {
    int fd = OpenFifoForWriting(path);
    if (fd < 0) return;
    for (std::size_t i = 0; i + 1 < sizeof kCuts / sizeof kCuts[0]; ++i) {
      if (write(fd, bytes.data() + kCuts[i], kCuts[i + 1] - kCuts[i]) < 0) break;
      usleep(20000);  // lets the reader come back empty-handed in between
    }
    close(fd);
  });
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"pipe.dat"};
  ProgramResult result = RunSrvtally(run);
  writer.join();
  EXPECT_EQ(DataLines(result.out), NumberedLines(1, 3));
  EXPECT_EQ(SummaryCount(result.out, "Records Read:,"), 3);
  EXPECT_EQ(result.err, StartOfRun("pipe.dat") + kCompleted);
  EXPECT_EQ(result.status, 0);
}

// An existing file is written over in place; a signal that ends the run
// must not leave the old content behind the new lines.
TEST(SrvtallyFaults, LeavesNoOldLinesInAFileWhenASignalEndsTheRun) {
  for (int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    ScratchDir dir;
    const std::string fifo = dir.Path("pipe.dat");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteFileBytes(dir.Path("RUN.TY0"), std::string(100000, '#'));
    int answer[2], messages[2];
    ASSERT_EQ(pipe(answer), 0);
    ASSERT_EQ(pipe(messages), 0);
    ASSERT_EQ(write(answer[1], "y", 1), 1);
    close(answer[1]);
    pid_t child = fork();
    if (child == 0) {
      if (chdir(dir.path.c_str()) != 0) _exit(126);
      dup2(answer[0], 0);
      dup2(messages[1], 2);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(SRVTALLY_BINARY, SRVTALLY_BINARY, "pipe.dat", "RUN", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(answer[0]);
    close(messages[1]);
    // The records come, then the input stays open: the run waits for more.
    int writer = OpenFifoForWriting(fifo);
    ASSERT_GE(writer, 0);
    std::string bytes = Numbered(3);
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::string err;
    const std::string opened = "SRVTALLY: Opening output file RUN.TY0.\n";
    for (int i = 0; i < 100 && err.find(opened) == std::string::npos; ++i) {
      pollfd ready{messages[0], POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[512];
      ssize_t got = read(messages[0], buffer, sizeof buffer);
      if (got <= 0) break;
      err.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_NE(err.find(opened), std::string::npos) << err;
    kill(child, signalNumber);
    int status = 0;
    EXPECT_TRUE(WaitForChild(child, &status));
    close(writer);
    close(messages[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
    // The lines still buffered are lost with the run; the old ones are gone.
    EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")).find('#'), std::string::npos);
  }
}

TEST(SrvtallyFaults, CountsWhatItReadOfAFileThatIsStillGrowing) {
  ScratchDir dir;
  const int kFirst = 20000;  // in the file before the run starts
  WriteFileBytes(dir.Path("grow.dat"), Numbered(kFirst));
  std::atomic<bool> finished{false};
  std::atomic<int> appended{0};
  std::thread writer([&] {
    int fd = open(dir.Path("grow.dat").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    // Eight whole records a write, for at most a few hundred writes.
    for (int batch = 0; batch < 400 && !finished; ++batch) {
      std::vector<StatRecord> records;
      for (int i = 1; i <= 8; ++i) {
        records.push_back(NumberedRecord(static_cast<std::uint32_t>(kFirst + appended + i)));
      }
      const std::string bytes = MakeServerData({0, 0}, records).substr(8);  // no header
      if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) break;
      appended += 8;
      usleep(500);
    }
    close(fd);
  });
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"grow.dat"};
  ProgramResult result = RunSrvtally(run);
  finished = true;
  writer.join();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, StartOfRun("grow.dat") + kCompleted);
  const std::string lines = DataLines(result.out);
  const long long read = SummaryCount(result.out, "Records Read:,");
  ASSERT_GE(read, kFirst);
  ASSERT_LE(read, kFirst + appended);
  EXPECT_EQ(lines, NumberedLines(1, static_cast<int>(read)));
  EXPECT_EQ(SummaryCount(result.out, "Records Written:,"), read);
}

// Returns true if both settings agree in every flag and control character.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The program on the slave side of a pseudo-terminal, as started from a
// console: the terminal is its controlling terminal, standard input and
// standard output; standard error goes to a pipe. The test keeps the slave
// open as well, to read its settings after the program is gone.
struct TerminalRun {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;
  int err = -1;  // reading end of the program's standard error
  termios before = {};
  std::string errText;
};

// Starts the program in dir with args. Returns true on success.
bool StartOnTerminal(const std::string& dir, const std::vector<std::string>& args,
                     TerminalRun* run) {
  if (openpty(&run->master, &run->slave, nullptr, nullptr, nullptr) != 0) return false;
  if (tcgetattr(run->slave, &run->before) != 0) return false;
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) return false;
  run->pid = fork();
  if (run->pid < 0) return false;
  if (run->pid == 0) {
    setsid();
    ioctl(run->slave, TIOCSCTTY, 0);
    dup2(run->slave, STDIN_FILENO);
    dup2(run->slave, STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(SRVTALLY_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(SRVTALLY_BINARY, argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  run->err = errPipe[0];
  return true;
}

// Reads the program's standard error until it holds text and the terminal
// is in key mode, for at most ten seconds. Returns true when both came.
bool WaitForQuestion(TerminalRun* run, const std::string& text) {
  for (int i = 0; i < 1000; ++i) {
    termios now;
    if (run->errText.find(text) != std::string::npos && tcgetattr(run->slave, &now) == 0 &&
        !(now.c_lflag & ICANON)) {
      return true;
    }
    pollfd ready = {run->err, POLLIN, 0};
    if (poll(&ready, 1, 10) == 1) {
      char buffer[256];
      ssize_t got = read(run->err, buffer, sizeof buffer);
      if (got > 0) run->errText.append(buffer, static_cast<std::size_t>(got));
    }
  }
  return false;
}

// Waits at most ten seconds for the program to end. Returns true with its
// wait status, or kills it and returns false.
bool WaitForEnd(TerminalRun* run, int* status) {
  for (int i = 0; i < 10000; ++i) {
    pid_t done = waitpid(run->pid, status, WNOHANG);
    if (done == run->pid) {
      run->pid = -1;
      return true;
    }
    if (done < 0 && errno != EINTR) return false;
    usleep(1000);
  }
  kill(run->pid, SIGKILL);
  waitpid(run->pid, status, 0);
  run->pid = -1;
  return false;
}

// Kills the program if it still runs and closes the descriptors. No result.
void CloseTerminalRun(TerminalRun* run) {
  if (run->pid > 0) {
    int status;
    kill(run->pid, SIGKILL);
    waitpid(run->pid, &status, 0);
  }
  for (int fd : {run->master, run->slave, run->err}) {
    if (fd >= 0) close(fd);
  }
}

TEST(SrvtallyFaults, DiesOfSigintDuringTheQuestionAndRestoresTheTerminal) {
  const struct {
    const char* how;
    bool typed;  // Ctrl-C on the terminal, else kill()
  } kCases[] = {{"Ctrl-C typed", true}, {"SIGINT sent", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.how);
    ScratchDir dir;
    WriteFileBytes(dir.Path("in.dat"), Numbered(2));
    WriteFileBytes(dir.Path("RUN.TY0"), "old\r\n");
    TerminalRun run;
    ASSERT_TRUE(StartOnTerminal(dir.path, {"in.dat", "RUN"}, &run));
    if (!WaitForQuestion(&run, "Overwrite? ")) {
      CloseTerminalRun(&run);
      FAIL() << "the question did not come: " << run.errText;
    }
    const bool sent = c.typed ? write(run.master, "\x03", 1) == 1 : kill(run.pid, SIGINT) == 0;
    int status = 0;
    const bool ended = sent && WaitForEnd(&run, &status);
    termios after;
    const bool readable = tcgetattr(run.slave, &after) == 0;
    CloseTerminalRun(&run);
    ASSERT_TRUE(sent) << "the signal could not be sent";
    ASSERT_TRUE(ended) << "the program did not end";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    ASSERT_TRUE(readable);
    EXPECT_TRUE(SameSettings(after, run.before));
    EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), "old\r\n");
    EXPECT_FALSE(FileExists(dir.Path("RUN.SUM")));
  }
}

TEST(SrvtallyFaults, FailsOnlyWhenAClosedStandardOutputLosesLines) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), Numbered(3));
  ProgramRun run;
  run.dir = dir.path;
  run.closeStdout = true;
  run.args = {"in.dat"};
  ProgramResult toStdout = RunSrvtally(run);
  EXPECT_EQ(toStdout.err, StartOfRun("in.dat") + kCompleted + kSummaryFailure);
  EXPECT_EQ(toStdout.status, 1);

  WriteFileBytes(dir.Path("in.dat"), Wide(kOverBuffer));
  ProgramResult manyLines = RunSrvtally(run);
  EXPECT_EQ(manyLines.err, StartOfRun("in.dat") + kLineFailure + kUnsuccessful);
  EXPECT_EQ(manyLines.status, 1);

  // With a file series nothing goes to standard output, so nothing is lost.
  WriteFileBytes(dir.Path("in.dat"), Numbered(3));
  run.args = {"in.dat", "RUN"};
  ProgramResult toSeries = RunSrvtally(run);
  EXPECT_EQ(toSeries.err, StartOfRun("in.dat") + Opening("RUN.TY0") + kCompleted +
                              Opening("RUN.SUM"));
  EXPECT_EQ(toSeries.status, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), NumberedLines(1, 3));
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.SUM")).rfind(kSummaryHeading, 0), 0u);
}

TEST(SrvtallyFaults, FailsWhenAClosedStandardErrorLosesTheMessages) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), Numbered(3));
  ProgramRun run;
  run.dir = dir.path;
  run.closeStderr = true;
  run.args = {"in.dat"};
  ProgramResult toStdout = RunSrvtally(run);
  EXPECT_EQ(DataLines(toStdout.out), NumberedLines(1, 3));
  EXPECT_EQ(SummaryCount(toStdout.out, "Records Written:,"), 3);
  EXPECT_EQ(toStdout.status, 1);

  run.args = {"in.dat", "RUN"};
  ProgramResult toSeries = RunSrvtally(run);
  EXPECT_EQ(toSeries.out, "");
  EXPECT_EQ(toSeries.status, 1);
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), NumberedLines(1, 3));
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.SUM")).rfind(kSummaryHeading, 0), 0u);
}

}  // namespace
