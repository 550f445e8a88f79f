// End to end on the built binary under faults: a full or closed standard
// output, a closed standard error, a read error in the middle of the
// records, inputs that are not plain files, and SIGINT during the overwrite
// question on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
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
#include "support/terminal.h"

namespace {

const char kSummaryHeading[] = "--------- Test Summary ---------\r\n";
const char kCompleted[] = "SRVTALLY: conversion completed successfully\n";
const char kUnsuccessful[] = "SRVTALLY: conversion unsuccessful\n";
// A data line that could not reach standard output, with the reason.
std::string LineFailure(const std::string& reason) {
  return "SRVTALLY: unable to write to output file\n"
         "SRVTALLY: standard output: " + reason + "\n"
         "SRVTALLY: error writing output file\n";
}
const char kReadFailure[] =
    "SRVTALLY: error reading server data file\n"
    "SRVTALLY: in.dat: Input/output error\n";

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

// Standard output before the summary heading.
std::string DataLines(const std::string& out) { return out.substr(0, out.find(kSummaryHeading)); }

// Returns the number after label in the summary text, or -1.
long long SummaryCount(const std::string& summary, const std::string& label) {
  std::size_t at = summary.find(label);
  if (at == std::string::npos) return -1;
  return std::atoll(summary.c_str() + at + label.size());
}

// Three lines fit the stream's buffer; they must reach the device before
// the run may call itself successful.
TEST(SrvtallyFaults, FailsASmallOutputThatCannotReachAFullStandardOutput) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NumberedData(3));
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"in.dat"};
  run.stdoutPath = "/dev/full";
  ProgramResult result = RunSrvtally(run);
  EXPECT_EQ(result.err,
            StartOfRun("in.dat") + LineFailure("No space left on device") + kUnsuccessful);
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
      {{"--format=influx"}, kOverBuffer},
      {{"--format=openmetrics"}, kOverBuffer},  // its document comes at the end
      {{"-M2", "--format=csv", "--stats=min,max"}, 2 * kOverBuffer},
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
    EXPECT_EQ(result.err,
              StartOfRun("in.dat") + LineFailure("No space left on device") + kUnsuccessful);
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
  WriteFileBytes(dir.Path("in.dat"), NumberedData(9));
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
  const std::string bytes = NumberedData(3);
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

// Splits text into pieces of lines lines each; the last may be shorter.
std::vector<std::string> LinePieces(const std::string& text, int lines) {
  std::vector<std::string> pieces(1);
  int inPiece = 0;
  for (char c : text) {
    if (inPiece == lines) {
      pieces.emplace_back();
      inPiece = 0;
    }
    pieces.back() += c;
    if (c == '\n') ++inPiece;
  }
  return pieces;
}

// Starts the program in dir with args, keys (a few bytes) on standard
// input, standard output on /dev/null and standard error on a pipe whose
// reading end is put in err. Unlike RunSrvtally it does not wait: the test
// feeds the input and ends the run itself. Returns the child's pid, or -1.
pid_t StartInBackground(const ScratchDir& dir, const std::vector<std::string>& args,
                        const std::string& keys, int* err) {
  int messages[2], answers[2];
  if (pipe2(messages, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) return -1;
  if (write(answers[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    return -1;
  }
  close(answers[1]);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    dup2(answers[0], 0);
    dup2(null, 1);
    dup2(messages[1], 2);
    std::vector<char*> argv{const_cast<char*>(SRVTALLY_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(SRVTALLY_BINARY, argv.data());
    _exit(127);
  }
  close(messages[1]);
  close(answers[0]);
  *err = messages[0];
  return child;
}

// Reads fd into text until it holds wanted, for at most ten seconds.
// Returns true when it came.
bool ReadUntil(int fd, const std::string& wanted, std::string* text) {
  for (int i = 0; i < 100 && text->find(wanted) == std::string::npos; ++i) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[512];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text->append(buffer, static_cast<std::size_t>(got));
  }
  return text->find(wanted) != std::string::npos;
}

// Whatever ends a run in the middle of a series over the files of a longer,
// earlier run, each file this run opened holds only a beginning of its own
// lines: never an old line behind the new ones.
TEST(SrvtallyFaults, LeavesOnlyThisRunsLinesInEveryFileWhateverEndsIt) {
  const int kPerFile = 100;
  const int kRecords = 1000;
  ScratchDir reference;
  WriteFileBytes(reference.Path("in.dat"), NumberedData(kRecords));
  ProgramRun toStdout;
  toStdout.dir = reference.path;
  toStdout.args = {"in.dat"};
  const std::vector<std::string> pieces = LinePieces(DataLines(RunSrvtally(toStdout).out), kPerFile);
  const char kNames[] = "0123456789ABCDEF";
  const std::string old(20000, '#');  // the earlier run's files, longer
  for (int signalNumber : {SIGKILL, SIGTERM, SIGXFSZ}) {
    SCOPED_TRACE(strsignal(signalNumber));
    ScratchDir dir;
    for (int i = 0; i < 16; ++i) {
      WriteFileBytes(dir.Path(std::string("RUN.TY") + kNames[i]), old);
    }
    const std::vector<std::string> args = {"in.dat", "RUN", "-N" + std::to_string(kPerFile)};
    const std::string answers(16, 'y');
    std::string err;
    int status = 0;
    if (signalNumber == SIGXFSZ) {
      // Each file's lines reach it at its close: past the limit, it dies.
      WriteFileBytes(dir.Path("in.dat"), NumberedData(kRecords));
      ProgramRun run;
      run.dir = dir.path;
      run.args = args;
      run.input = answers;
      run.maxFileSize = 1000;
      ProgramResult result = RunSrvtally(run);
      EXPECT_EQ(result.status, 128 + SIGXFSZ);
      err = result.err;
    } else {
      // Two and a half files' worth arrives through a FIFO that stays
      // open: the run waits for more with the third file open.
      ASSERT_EQ(mkfifo(dir.Path("in.dat").c_str(), 0600), 0);
      int messages = -1;
      pid_t child = StartInBackground(dir, args, answers, &messages);
      ASSERT_GT(child, 0);
      int writer = OpenFifoForWriting(dir.Path("in.dat"));
      ASSERT_GE(writer, 0);
      std::string bytes = NumberedData(kRecords).substr(0, 8 + 32 * (2 * kPerFile + kPerFile / 2));
      ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      EXPECT_TRUE(ReadUntil(messages, Opening("RUN.TY2"), &err)) << err;
      kill(child, signalNumber);
      EXPECT_TRUE(WaitForChild(child, &status));
      close(writer);
      close(messages);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
    }
    for (int i = 0; i < 16; ++i) {
      const std::string name = std::string("RUN.TY") + kNames[i];
      SCOPED_TRACE(name);
      const std::string text = ReadFileBytes(dir.Path(name));
      if (err.find(Opening(name)) == std::string::npos) {
        EXPECT_EQ(text, old) << "a file this run did not open was changed";
        continue;
      }
      ASSERT_LT(static_cast<std::size_t>(i), pieces.size());
      EXPECT_EQ(text, pieces[static_cast<std::size_t>(i)].substr(0, text.size()));
    }
  }
}

TEST(SrvtallyFaults, CountsWhatItReadOfAFileThatIsStillGrowing) {
  ScratchDir dir;
  const int kFirst = 20000;  // in the file before the run starts
  WriteFileBytes(dir.Path("grow.dat"), NumberedData(kFirst));
  std::atomic<bool> finished{false};
  std::atomic<int> appended{0};
  std::thread writer([&] {
    int fd = open(dir.Path("grow.dat").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    // Eight whole records a write, for at most a few hundred writes.
    for (int batch = 0; batch < 400 && !finished; ++batch) {
      std::vector<StatRecord> records;
      for (int i = 1; i <= 8; ++i) {
        records.push_back({0, 10, static_cast<std::uint32_t>(kFirst + appended + i), 0, 0, 0, 0, 0});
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

TEST(SrvtallyFaults, DiesOfSigintDuringTheQuestionAndRestoresTheTerminal) {
  const struct {
    const char* how;
    bool typed;  // Ctrl-C on the terminal, else kill()
  } kCases[] = {{"Ctrl-C typed", true}, {"SIGINT sent", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.how);
    ScratchDir dir;
    WriteFileBytes(dir.Path("in.dat"), NumberedData(2));
    WriteFileBytes(dir.Path("RUN.TY0"), "old\r\n");
    TerminalChild run;
    ASSERT_TRUE(StartSrvtallyOnTerminal(&run, dir.path, {"in.dat", "RUN"}));
    if (!ReadErrUntil(&run, "Overwrite? ") || !WaitForKeyMode(run)) {
      CloseTerminalChild(&run);
      FAIL() << "the question did not come: " << run.errText;
    }
    const bool sent = c.typed ? TypeKeys(run, "\x03") : kill(run.pid, SIGINT) == 0;
    int status = 0;
    const bool ended = sent && WaitForChild(run.pid, &status);
    termios after;
    const bool readable = tcgetattr(run.slave, &after) == 0;
    CloseTerminalChild(&run);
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
  WriteFileBytes(dir.Path("in.dat"), NumberedData(3));
  ProgramRun run;
  run.dir = dir.path;
  run.closeStdout = true;
  run.args = {"in.dat"};
  ProgramResult toStdout = RunSrvtally(run);
  EXPECT_EQ(toStdout.err,
            StartOfRun("in.dat") + LineFailure("Bad file descriptor") + kUnsuccessful);
  EXPECT_EQ(toStdout.status, 1);

  WriteFileBytes(dir.Path("in.dat"), Wide(kOverBuffer));
  ProgramResult manyLines = RunSrvtally(run);
  EXPECT_EQ(manyLines.err,
            StartOfRun("in.dat") + LineFailure("Bad file descriptor") + kUnsuccessful);
  EXPECT_EQ(manyLines.status, 1);

  // With a file series nothing goes to standard output, so nothing is lost.
  WriteFileBytes(dir.Path("in.dat"), NumberedData(3));
  run.args = {"in.dat", "RUN"};
  ProgramResult toSeries = RunSrvtally(run);
  EXPECT_EQ(toSeries.err, StartOfRun("in.dat") + Opening("RUN.TY0") + Opening("RUN.SUM") +
                              kCompleted);
  EXPECT_EQ(toSeries.status, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), NumberedLines(1, 3));
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.SUM")).rfind(kSummaryHeading, 0), 0u);
}

TEST(SrvtallyFaults, FailsWhenAClosedStandardErrorLosesTheMessages) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NumberedData(3));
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

// Data on standard input (srvtally -- /dev/stdin out) must not answer the
// question: the keys come from the terminal, and without one the answer is
// N, with every data byte left for the conversion.
TEST(SrvtallyFaults, TakesTheAnswerFromTheTerminalWhenStandardInputIsTheData) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("RUN.TY0"), "old\r\n");
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"--", "/dev/stdin", "RUN"};
  run.input = NumberedData(3) + "yyyy";  // bytes that would read as answers
  ProgramResult noTerminal = RunSrvtally(run);
  EXPECT_EQ(noTerminal.err,
            StartOfRun("/dev/stdin") + Question("RUN.TY0") + "\n" + NoAnswer("RUN.TY0"));
  EXPECT_EQ(noTerminal.status, 1);
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), "old\r\n");

  int data[2];
  ASSERT_EQ(pipe(data), 0);
  const std::string bytes = NumberedData(3);
  ASSERT_EQ(write(data[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(data[1]);
  TerminalChild terminal;
  ASSERT_TRUE(StartOnTerminal(&terminal, [&] {
    dup2(data[0], STDIN_FILENO);
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    execl(SRVTALLY_BINARY, SRVTALLY_BINARY, "--", "/dev/stdin", "RUN",
          static_cast<char*>(nullptr));
    _exit(127);
  }));
  close(data[0]);
  ASSERT_TRUE(ReadErrUntil(&terminal, "Overwrite? ") && WaitForKeyMode(terminal))
      << terminal.errText;
  ASSERT_TRUE(TypeKeys(terminal, "y"));
  int status = 0;
  ASSERT_TRUE(WaitForChild(terminal.pid, &status));
  ReadErrUntil(&terminal, Opening("RUN.SUM"));
  CloseTerminalChild(&terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal.errText;
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), NumberedLines(1, 3));
}

// The JSON file's question too takes its key from the terminal when the
// data come on standard input.
TEST(SrvtallyFaults, AsksAboutTheJsonFileOnTheTerminalWhenStandardInputIsTheData) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("run.json"), "old");
  int data[2];
  ASSERT_EQ(pipe(data), 0);
  const std::string bytes = NumberedData(3);
  ASSERT_EQ(write(data[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(data[1]);
  TerminalChild terminal;
  ASSERT_TRUE(StartOnTerminal(&terminal, [&] {
    dup2(data[0], STDIN_FILENO);
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execl(SRVTALLY_BINARY, SRVTALLY_BINARY, "-", "--summary-json=run.json",
          static_cast<char*>(nullptr));
    _exit(127);
  }));
  close(data[0]);
  const bool asked = ReadErrUntil(&terminal, Question("run.json")) && WaitForKeyMode(terminal);
  const bool typed = asked && TypeKeys(terminal, "y");
  int status = 0;
  const bool ended = typed && WaitForChild(terminal.pid, &status);
  CloseTerminalChild(&terminal);
  ASSERT_TRUE(asked) << terminal.errText;
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal.errText;
  EXPECT_EQ(ReadFileBytes(dir.Path("run.json")).substr(0, 25),
            "{\n  \"format_version\": 1,\n");
}

// Standard error that is the input gets not a byte; the refusal goes to
// the terminal instead.
TEST(SrvtallyFaults, RefusesAStandardErrorThatIsTheInputOnTheTerminal) {
  ScratchDir dir;
  const std::string data = NumberedData(2);
  WriteFileBytes(dir.Path("in.dat"), data);
  TerminalChild terminal;
  ASSERT_TRUE(StartOnTerminal(&terminal, [&] {
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    int input = open("in.dat", O_WRONLY | O_APPEND);
    dup2(input, STDERR_FILENO);
    execl(SRVTALLY_BINARY, SRVTALLY_BINARY, "in.dat", static_cast<char*>(nullptr));
    _exit(127);
  }));
  int status = 0;
  const bool ended = WaitForChild(terminal.pid, &status);
  const std::string shown = ReadAvailable(terminal.master);
  CloseTerminalChild(&terminal);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(shown, "SRVTALLY: standard error is the input file\r\n");
  EXPECT_EQ(ReadFileBytes(dir.Path("in.dat")), data);
}

// The lock on the first data file lasts the whole run, also once that file
// is full and closed: a second run started meanwhile stops at it.
TEST(SrvtallyFaults, HoldsTheSeriesLockUntilTheRunEnds) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.Path("in.dat").c_str(), 0600), 0);
  int messages = -1;
  pid_t child = StartInBackground(dir, {"in.dat", "RUN", "-N2"}, "", &messages);
  ASSERT_GT(child, 0);
  int writer = OpenFifoForWriting(dir.Path("in.dat"));
  ASSERT_GE(writer, 0);
  const std::string bytes = NumberedData(5);
  ASSERT_EQ(write(writer, bytes.data(), 8 + 3 * 32), 8 + 3 * 32);
  std::string err;
  EXPECT_TRUE(ReadUntil(messages, Opening("RUN.TY1"), &err)) << err;
  const int probe = open(dir.Path("RUN.TY0").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0) << "RUN.TY0 is not held";
  EXPECT_EQ(errno, EWOULDBLOCK);

  ScratchDir other;
  WriteFileBytes(other.Path("in.dat"), NumberedData(1));
  ProgramRun second;
  second.dir = dir.path;
  second.args = {other.Path("in.dat"), "RUN", "--force"};
  ProgramResult stopped = RunSrvtally(second);
  EXPECT_EQ(stopped.err, StartOfRun(other.Path("in.dat")) +
                             "SRVTALLY: RUN.TY0 is being written by another run\n");
  EXPECT_EQ(stopped.status, 1);

  ASSERT_EQ(write(writer, bytes.data() + 8 + 3 * 32, 2 * 32), 2 * 32);
  close(writer);
  int status = 0;
  EXPECT_TRUE(WaitForChild(child, &status));
  close(messages);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), NumberedLines(1, 2));
  EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0) << "the lock outlived the run";
  close(probe);
}

}  // namespace
