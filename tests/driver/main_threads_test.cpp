// End to end on the built binary with formatting threads: every format and
// mode gives the same standard output, files, messages and exit status at
// 1, 2, 3 and 8 threads, blocks kept small so that small inputs cross many
// of them; every way a run can end leaves what it leaves at one thread; and
// the peak memory stays flat in the input's length.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/terminal.h"

namespace {

const int kThreadCounts[] = {2, 3, 8};
const char kSmallBlocks[] = "SRVTALLY_TEST_BLOCK_RECORDS=7";

// Records of every digit count, polling loops mostly below their maximum,
// some above it, some with no maximum, and the extreme values.
std::vector<StatRecord> RandomRecords(int count, std::uint64_t seed) {
  std::vector<StatRecord> records;
  std::uint64_t state = seed;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 11);
  };
  for (int i = 0; i < count; ++i) {
    StatRecord record;
    for (int k = 0; k < kCounterCount; ++k) Counter(record, k) = next() >> (next() % 32);
    record.maxPollingLoops = 1000 + next() % 100;
    if (i % 89 != 0) record.minPollingLoops %= record.maxPollingLoops + 1;
    if (i % 211 == 0) record.maxPollingLoops = 0;
    if (i % 97 == 5) record = {4294967295u, 1, 4294967295u, 0, 4294967295u, 0, 4294967295u, 0};
    records.push_back(record);
  }
  return records;
}

// A run as a test sets it up: its input, the files in its folder before it
// starts, its arguments, environment and standard input.
struct RunSetup {
  std::string input;
  std::map<std::string, std::string> files;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string keys;
  long maxFileSize = 0;
  std::string preload;
  int inputFrom = 0;  // 1: standard input is in.dat, 2: a pipe with its bytes ("-" in args)
};

// What a run leaves: its outputs, its exit status and every file of its
// folder but the input.
struct Outcome {
  ProgramResult result;
  std::map<std::string, std::string> files;
};

// Runs setup in a fresh folder with threads formatting threads (0: the
// option left out). Returns what it left.
Outcome RunWithThreads(const RunSetup& setup, int threads) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), setup.input);
  for (const auto& [name, bytes] : setup.files) {
    std::filesystem::create_directories(std::filesystem::path(dir.Path(name)).parent_path());
    WriteFileBytes(dir.Path(name), bytes);
  }
  ProgramRun run;
  run.dir = dir.path;
  run.args = setup.args;
  if (threads > 0) run.args.push_back("--threads=" + std::to_string(threads));
  run.env = setup.env;
  run.input = setup.inputFrom == 2 ? setup.input : setup.keys;
  if (setup.inputFrom == 1) run.stdinPath = dir.Path("in.dat");
  run.maxFileSize = setup.maxFileSize;
  run.preload = setup.preload;
  Outcome outcome;
  outcome.result = RunSrvtally(run);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path)) {
    const std::string name = std::filesystem::relative(entry.path(), dir.path).string();
    if (entry.is_regular_file() && name != "in.dat") {
      outcome.files[name] = ReadFileBytes(entry.path().string());
    }
  }
  return outcome;
}

// Checks that other is outcome to the byte.
void ExpectSameOutcome(const Outcome& outcome, const Outcome& other) {
  EXPECT_EQ(outcome.result.status, other.result.status);
  EXPECT_EQ(outcome.result.err, other.result.err);
  EXPECT_TRUE(outcome.result.out == other.result.out)
      << "standard output differs: " << outcome.result.out.size() << " against "
      << other.result.out.size() << " bytes";
  ASSERT_EQ(outcome.files.size(), other.files.size());
  for (const auto& [name, bytes] : outcome.files) {
    const auto found = other.files.find(name);
    ASSERT_NE(found, other.files.end()) << name;
    EXPECT_TRUE(bytes == found->second) << name << " differs";
  }
}

// Runs setup at one thread and at each of kThreadCounts, and checks that
// they all leave the same. Returns the one-thread outcome.
Outcome ExpectSameAtEveryThreadCount(const RunSetup& setup) {
  const Outcome one = RunWithThreads(setup, 1);
  for (int threads : kThreadCounts) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ExpectSameOutcome(one, RunWithThreads(setup, threads));
  }
  return one;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Every format and mode, to standard output and to series (one that wraps,
// its questions answered), with labels short and long (whose lines take
// more room), with each group's statistics, with the JSON summary, on both digit paths, over inputs with
// and without a cut-off last record.
TEST(SrvtallyThreads, WritesTheSameBytesAtEveryThreadCount) {
  const std::vector<std::vector<std::string>> kArgs = {
      {},
      {"-X"},
      {"-S"},
      {"--format=csv"},
      {"--format=influx"},
      {"--format=influx", "--label", "host=a b,c", "-M3"},
      {"--format=csv", "--label=site=x,\"y\"", "--label", "k=" + std::string(3000, 'v')},
      {"RUN", "-N40", "--format=influx", "--label", "k=" + std::string(1000, 'w')},
      {"--format=openmetrics"},
      {"RUN", "-N300", "--format=openmetrics", "--label", "host=h"},
      {"-M5"},  // groups across the blocks of 7 records, unless whole groups
      {"-M1", "-S"},
      {"-M60", "--format=csv"},
      {"-M7", "-X"},
      {"-M5", "--format=csv", "--stats=min,max,mean,p99"},
      {"RUN", "-N20", "-M60", "--format=csv", "--stats=last,median,p90", "--label", "h=x"},
      {"-M3", "--format=csv", "--stats=mean", "--label", "k=" + std::string(1500, 'z')},
      {"RUN", "-N50", "--summary-json=run.json"},
      {"RUN", "-N9", "--format=csv", "--summary-json=-"},
      {"RUN", "-N13", "-M3"},
      {"out/", "-N3"},  // 334 lines in 16 files of 3: wraps, asks
  };
  const std::vector<StatRecord> records = RandomRecords(1000, 0x9e3779b97f4a7c15u);
  const std::string whole = MakeServerData({700340709, 700346124}, records);
  for (const std::string& input : {whole, whole + std::string(13, '\x5a')}) {
    for (const char* path : {"", "SRVTALLY_SIMD=scalar"}) {
      for (const auto& args : kArgs) {
        SCOPED_TRACE(Joined(args) + (input.size() % 32 == 8 ? "" : ", cut-off record") +
                     (*path ? ", scalar" : ""));
        RunSetup setup;
        setup.input = input;
        setup.args = {"in.dat"};
        setup.args.insert(setup.args.end(), args.begin(), args.end());
        setup.env = {kSmallBlocks};
        if (*path) setup.env.push_back(path);
        setup.files["out/.keep"] = "";
        setup.keys = std::string(400, 'y');
        ExpectSameAtEveryThreadCount(setup);
      }
    }
  }
}

// Blocks of their own size, not the tests' small ones, over an input that
// takes the default threads, also as standard input, and from a pipe.
TEST(SrvtallyThreads, WritesTheSameBytesWithTheDefaultBlocks) {
  const std::string input = MakeServerData({0, 3600}, RandomRecords(40000, 77));
  ASSERT_GT(input.size(), 1024u * 1024u);
  const struct {
    std::vector<std::string> args;
    int inputFrom;
  } kRuns[] = {
      {{"in.dat"}, 0},
      {{"in.dat", "--format=csv"}, 0},
      {{"in.dat", "-M60"}, 0},
      {{"in.dat", "RUN", "-N7000", "--summary-json=run.json"}, 0},
      {{"-", "--format=influx"}, 1},
      {{"-", "RUN", "-N9000", "-S"}, 2},
  };
  for (const auto& [args, inputFrom] : kRuns) {
    SCOPED_TRACE(Joined(args));
    RunSetup setup;
    setup.input = input;
    setup.args = args;
    setup.inputFrom = inputFrom;
    const Outcome one = RunWithThreads(setup, 1);
    ASSERT_EQ(one.result.status, 0) << one.result.err;
    ExpectSameOutcome(one, RunWithThreads(setup, 0));
    ExpectSameOutcome(one, RunWithThreads(setup, 3));
  }
}

// Records whose Lotus lines are 73 bytes long.
std::string WideData(int count) {
  const std::uint32_t kMost = 4294967295u;
  return MakeServerData({0, 60}, std::vector<StatRecord>(static_cast<std::size_t>(count),
                                                        {0, 10, kMost, kMost, kMost, kMost,
                                                         kMost, kMost}));
}

// A full device behind standard output, and behind a data file whose lines
// fill the output buffer all but a line's room (written out before its last
// line, which fails as a line) or not quite (written out at the close).
TEST(SrvtallyThreads, FailsOnAFullDeviceAsAtOneThread) {
  const std::string kLineFailure =
      "SRVTALLY: unable to write to output file\n"
      "SRVTALLY: RUN.TY0: No space left on device\n"
      "SRVTALLY: error writing output file\n";
  const std::string kCloseFailure =
      "SRVTALLY: error writing output file\n"
      "SRVTALLY: RUN.TY0: No space left on device\n";
  const struct {
    int records;
    const char* failure;
  } kCases[] = {{7182, kLineFailure.c_str()}, {7179, kCloseFailure.c_str()}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.records << " lines");
    ScratchDir dir;
    ASSERT_EQ(symlink("/dev/full", dir.Path("RUN.TY0").c_str()), 0);
    WriteFileBytes(dir.Path("in.dat"), WideData(c.records));
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      ProgramRun run;
      run.dir = dir.path;
      run.args = {"in.dat", "RUN", "-N" + std::to_string(c.records),
                  "--threads=" + std::to_string(threads)};
      run.env = {kSmallBlocks};
      run.input = "y";
      const ProgramResult result = RunSrvtally(run);
      EXPECT_EQ(result.err, StartOfRun("in.dat") + Question("RUN.TY0") + "y\n" +
                                Opening("RUN.TY0") + c.failure +
                                "SRVTALLY: conversion unsuccessful\n");
      EXPECT_EQ(result.status, 1);
    }
  }
  RunSetup toStandardOutput;
  toStandardOutput.input = WideData(30000);
  toStandardOutput.args = {"in.dat", "-M2"};
  toStandardOutput.env = {kSmallBlocks};
  for (const char* device : {"/dev/full", "/dev/null"}) {
    SCOPED_TRACE(device);
    Outcome one;
    for (int threads : {1, 2, 8}) {
      ScratchDir dir;
      WriteFileBytes(dir.Path("in.dat"), toStandardOutput.input);
      ProgramRun run;
      run.dir = dir.path;
      run.args = toStandardOutput.args;
      run.args.push_back("--threads=" + std::to_string(threads));
      run.env = toStandardOutput.env;
      run.stdoutPath = device;
      const ProgramResult result = RunSrvtally(run);
      if (threads == 1) one.result = result;
      EXPECT_EQ(result.err, one.result.err) << threads << " threads";
      EXPECT_EQ(result.status, one.result.status) << threads << " threads";
    }
  }
}

// Influx lines all of one length, with a label that makes the room a line
// reserves larger than a plain line's: a file of n lines on a full device
// fails at its last line only when that room says the buffer is to be
// written out before it, at every thread count.
TEST(SrvtallyThreads, ReservesTheRoomOfLabelledLinesAsAtOneThread) {
  const std::int64_t kBuffer = 512 * 1024;
  // Times of as many digits from the first record to the last.
  auto data = [](int count) {
    const std::uint32_t kMost = 4294967295u;
    return MakeServerData({1000000000, 1000000060},
                          std::vector<StatRecord>(static_cast<std::size_t>(count),
                                                  {0, 10, kMost, kMost, kMost, kMost, kMost,
                                                   kMost}));
  };
  ScratchDir dir;
  WriteFileBytes(dir.Path("one.dat"), data(1));
  ProgramRun probe;
  probe.dir = dir.path;
  probe.args = {"one.dat", "--format=influx", "--label", "k=v", "--threads=1"};
  const std::int64_t base = static_cast<std::int64_t>(RunSrvtally(probe).out.size()) - 1;
  ASSERT_GT(base, 100);
  // A label of length t: lines of base + t bytes, a room of 384 + 3 + t.
  std::int64_t label = 0;
  std::int64_t before = 0;  // the lines before the last one
  for (std::int64_t t = 200; t < 4000 && label == 0; ++t) {
    const std::int64_t length = base + t;
    const std::int64_t lines = (kBuffer - 256) / length;
    if (lines * length > kBuffer - (387 + t)) {
      label = t;
      before = lines;
    }
  }
  ASSERT_NE(label, 0);
  const int records = static_cast<int>(before + 1);
  WriteFileBytes(dir.Path("in.dat"), data(records));
  ASSERT_EQ(symlink("/dev/full", dir.Path("RUN.TY0").c_str()), 0);
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ProgramRun run;
    run.dir = dir.path;
    run.args = {"in.dat", "RUN", "-N" + std::to_string(records), "--format=influx", "--label",
                "k=" + std::string(static_cast<std::size_t>(label), 'v'),
                "--threads=" + std::to_string(threads)};
    run.env = {kSmallBlocks};
    run.input = "y";
    const ProgramResult result = RunSrvtally(run);
    EXPECT_EQ(result.err, StartOfRun("in.dat") + Question("RUN.TY0") + "y\n" +
                              Opening("RUN.TY0") +
                              "SRVTALLY: unable to write to output file\n"
                              "SRVTALLY: RUN.TY0: No space left on device\n"
                              "SRVTALLY: error writing output file\n"
                              "SRVTALLY: conversion unsuccessful\n");
  }
}

// The earlier run's files, which this run replaces as it is answered.
std::map<std::string, std::string> EarlierSeries() {
  std::map<std::string, std::string> files;
  for (const char* digit : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C",
                            "D", "E", "F"}) {
    files[std::string("RUN.TY") + digit] = std::string(5000, '#');
  }
  return files;
}

// A read that fails half-way, a question answered N or not at all in the
// middle of a series, and a file size limit that kills the run.
TEST(SrvtallyThreads, EndsEveryWayAsAtOneThread) {
  const std::string input = MakeServerData({700340709, 700346124}, RandomRecords(1000, 5));
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions =
      "ASAN_OPTIONS=" + std::string(asan != nullptr && *asan ? std::string(asan) + ":" : "") +
      "verify_asan_link_order=0";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string keys;
    std::vector<std::string> env;
    long maxFileSize;
    std::string ending;  // a line that the one-thread run's messages hold
  } kCases[] = {
      {"read error", {"in.dat"}, "",
       {"SRVTALLY_FAIL_READ_AFTER=" + std::to_string(8 + 500 * 32 + 10), asanOptions}, 0,
       "SRVTALLY: error reading server data file\n"},
      {"read error in a series", {"in.dat", "RUN", "-N50", "--format=csv"}, std::string(16, 'y'),
       {"SRVTALLY_FAIL_READ_AFTER=" + std::to_string(8 + 777 * 32), asanOptions}, 0,
       "SRVTALLY: error reading server data file\n"},
      {"refused", {"in.dat", "RUN", "-N70"}, "yyyyn", {}, 0, "Overwrite? n\n"},
      {"no answer", {"in.dat", "RUN", "-N70", "-M2"}, "yy", {}, 0,
       NoAnswer("RUN.TY2")},
      {"file size limit", {"in.dat", "RUN", "-N400"}, std::string(16, 'y'), {}, 10000, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    RunSetup setup;
    setup.input = input;
    setup.files = EarlierSeries();
    setup.args = c.args;
    setup.keys = c.keys;
    setup.env = c.env;
    setup.env.push_back(kSmallBlocks);
    setup.maxFileSize = c.maxFileSize;
    if (!c.env.empty()) setup.preload = SRVTALLY_FAIL_READ_SHIM;
    const Outcome one = ExpectSameAtEveryThreadCount(setup);
    EXPECT_NE(one.result.status, 0);
    EXPECT_NE(one.result.err.find(c.ending), std::string::npos) << one.result.err;
    if (c.maxFileSize > 0) {
      EXPECT_EQ(one.result.status, 128 + SIGXFSZ);
    }
  }
}

// The lines of the whole input in the series of kPerFile lines a file.
std::vector<std::string> SeriesPieces(const std::string& lines, int perFile) {
  std::vector<std::string> pieces(1);
  int inPiece = 0;
  for (char c : lines) {
    if (inPiece == perFile) {
      pieces.emplace_back();
      inPiece = 0;
    }
    pieces.back() += c;
    if (c == '\n') ++inPiece;
  }
  return pieces;
}

// A signal in the middle of a series from a pipe that stays open: each file
// the run opened holds a beginning of its own lines, never a later line
// before an earlier one, nor an earlier run's line after them.
TEST(SrvtallyThreads, LeavesOnlyABeginningOfItsLinesWhenASignalEndsIt) {
  const int kPerFile = 100;
  const int kRecords = 1000;
  const std::string lines = NumberedLines(1, kRecords);
  const std::vector<std::string> pieces = SeriesPieces(lines, kPerFile);
  for (int signalNumber : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(signalNumber));
    ScratchDir dir;
    for (const auto& [name, bytes] : EarlierSeries()) WriteFileBytes(dir.Path(name), bytes);
    ASSERT_EQ(mkfifo(dir.Path("in.dat").c_str(), 0600), 0);
    int messages[2];
    int keys[2];
    ASSERT_EQ(pipe(messages), 0);
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(write(keys[1], "yyyyyyyyyyyyyyyy", 16), 16);
    close(keys[1]);
    const pid_t child = fork();
    if (child == 0) {
      setsid();
      if (chdir(dir.path.c_str()) != 0) _exit(126);
      dup2(keys[0], 0);
      dup2(messages[1], 2);
      close(1);
      execl(SRVTALLY_BINARY, SRVTALLY_BINARY, "in.dat", "RUN", "-N100", "--threads=4",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(keys[0]);
    close(messages[1]);
    int writer = -1;
    for (int i = 0; i < 10000 && writer < 0; ++i) {
      writer = open(dir.Path("in.dat").c_str(), O_WRONLY | O_NONBLOCK);
      if (writer < 0) usleep(1000);  // until the run has it open
    }
    ASSERT_GE(writer, 0);
    fcntl(writer, F_SETFL, 0);
    const std::string bytes =
        NumberedData(kRecords).substr(0, 8 + 32 * (2 * kPerFile + kPerFile / 2));
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::string err;
    for (int i = 0; i < 100 && err.find(Opening("RUN.TY2")) == std::string::npos; ++i) {
      pollfd ready{messages[0], POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char text[512];
      const ssize_t got = read(messages[0], text, sizeof text);
      if (got <= 0) break;
      err.append(text, static_cast<std::size_t>(got));
    }
    EXPECT_NE(err.find(Opening("RUN.TY2")), std::string::npos) << err;
    kill(child, signalNumber);
    int status = 0;
    EXPECT_TRUE(WaitForChild(child, &status));
    close(writer);
    close(messages[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
    for (int i = 0; i < 3; ++i) {
      const std::string name = "RUN.TY" + std::to_string(i);
      SCOPED_TRACE(name);
      const std::string text = ReadFileBytes(dir.Path(name));
      EXPECT_EQ(text, pieces[static_cast<std::size_t>(i)].substr(0, text.size()));
    }
    EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY3")), std::string(5000, '#'));
  }
}

// SIGINT at the question in the middle of a series ends the run as at one
// thread: the terminal as it was, the first file whole.
TEST(SrvtallyThreads, DiesOfSigintAtTheQuestionAndRestoresTheTerminal) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer holds a signal back to points of its own, and the "
                  "default action raised in the handler does not end the run there";
#endif
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NumberedData(50000));
  WriteFileBytes(dir.Path("RUN.TY1"), "old\r\n");
  TerminalChild run;
  ASSERT_TRUE(StartSrvtallyOnTerminal(&run, dir.path, {"in.dat", "RUN", "-N20000", "--threads=4"}));
  if (!ReadErrUntil(&run, "Overwrite? ") || !WaitForKeyMode(run)) {
    CloseTerminalChild(&run);
    FAIL() << "the question did not come: " << run.errText;
  }
  const bool sent = kill(run.pid, SIGINT) == 0;
  int status = 0;
  const bool ended = sent && WaitForChild(run.pid, &status);
  termios after;
  const bool readable = tcgetattr(run.slave, &after) == 0;
  CloseTerminalChild(&run);
  ASSERT_TRUE(ended) << "the program did not end";
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  ASSERT_TRUE(readable);
  EXPECT_TRUE(SameSettings(after, run.before));
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), NumberedLines(1, 20000));
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY1")), "old\r\n");
}

// Returns the peak resident memory in KiB of a run of srvtally in dir with
// args, standard output on /dev/null, or -1 when it fails.
long PeakMemoryKib(const std::string& dir, const std::vector<std::string>& args) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(SRVTALLY_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(SRVTALLY_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

// Peak memory at four threads: within 20 MiB, and no more for two million
// records than for an eighth of them, which fill every block of the ring.
TEST(SrvtallyThreads, KeepsItsMemoryFlatInTheInputsLength) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime has memory of its own";
#endif
  ScratchDir dir;
  const std::vector<StatRecord> records = RandomRecords(1 << 16, 31);
  const std::string chunk = MakeServerData({0, 0}, records).substr(8);
  {
    std::string large = MakeServerData({0, 1 << 21}, {});
    for (int i = 0; i < 32; ++i) large += chunk;
    WriteFileBytes(dir.Path("large.dat"), large);
  }
  {
    std::string small = MakeServerData({0, 1 << 18}, {});
    for (int i = 0; i < 4; ++i) small += chunk;
    WriteFileBytes(dir.Path("small.dat"), small);
  }
  WriteFileBytes(dir.Path("tiny.dat"), MakeServerData({0, 1024}, RandomRecords(1024, 3)));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-L"}, {"--format=csv"}, {"-M60"}, {"-M32767"}}) {
    SCOPED_TRACE(Joined(options));
    long peak[3];
    const char* inputs[] = {"tiny.dat", "small.dat", "large.dat"};
    for (int i = 0; i < 3; ++i) {
      std::vector<std::string> args{inputs[i], "--threads=4"};
      args.insert(args.end(), options.begin(), options.end());
      peak[i] = PeakMemoryKib(dir.path, args);
      ASSERT_GT(peak[i], 0) << inputs[i];
      EXPECT_LE(peak[i], 20 * 1024) << inputs[i];
    }
    EXPECT_LE(peak[2], peak[1] + 1024) << "grows with the input";
  }
}

}  // namespace
