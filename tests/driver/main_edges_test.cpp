// End to end on the built binary: where a Linux user or a script meets the
// program: a folder as output path, standard input by "-", --force,
// --quiet, a '/' switch that names a file, standard error that is the
// input, a small stack, and closes that fail.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

const char kCompleted[] = "SRVTALLY: conversion completed successfully\n";
const char kUnsuccessful[] = "SRVTALLY: conversion unsuccessful\n";

// The environment that lets the fault shim fail the close of a file whose
// name ends in suffix, also under the sanitizers.
std::vector<std::string> FailCloseEnvironment(const std::string& suffix) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  return {"SRVTALLY_FAIL_CLOSE_SUFFIX=" + suffix,
          "ASAN_OPTIONS=" + options + "verify_asan_link_order=0"};
}

// A folder as output path takes the series' name from the input's last
// '/' component, whole but for the extension after its last dot, and an
// input without a name of its own gives "stdin".
TEST(SrvtallyEdges, NamesASeriesInAFolderAfterTheInput) {
  const struct {
    std::vector<std::string> args;
    bool fromStandardInput;
    const char* firstName;
  } kCases[] = {
      {{"server01-day1.dat", "out/"}, false, "out/server01-day1.TY0"},
      {{"server01-day1.dat", "out"}, false, "out/server01-day1.TY0"},
      {{"server01-day1.dat", "link"}, false, "link/server01-day1.TY0"},
      {{"sub/server01-day1.dat", "."}, false, "./server01-day1.TY0"},
      {{"siteA\\day1.dat", "out/"}, false, "out/siteA\\day1.TY0"},
      {{"X:day1.dat", "out/"}, false, "out/X:day1.TY0"},
      {{"  day1.dat", "out/"}, false, "out/  day1.TY0"},
      {{"day1.v2.dat", "out/"}, false, "out/day1.v2.TY0"},
      {{"..dat", "out/"}, false, "out/..dat.TY0"},
      {{".dat", "out/"}, false, "out/.dat.TY0"},
      {{"-", "out/"}, true, "out/stdin.TY0"},
      {{"--", "/dev/stdin", "out"}, true, "out/stdin.TY0"},
      {{"/dev/fd/0", "out"}, true, "out/stdin.TY0"},
      {{"/proc/self/fd/0", "out"}, true, "out/stdin.TY0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.firstName);
    ScratchDir dir;
    mkdir(dir.Path("out").c_str(), 0755);
    mkdir(dir.Path("sub").c_str(), 0755);
    ASSERT_EQ(symlink("out", dir.Path("link").c_str()), 0);
    const std::string data = NumberedData(2);
    const std::string inputName = c.args[0] == "--" ? c.args[1] : c.args[0];
    if (!c.fromStandardInput) WriteFileBytes(dir.Path(inputName), data);
    ProgramRun run;
    run.dir = dir.path;
    run.args = c.args;
    if (c.fromStandardInput) run.input = data;
    ProgramResult result = RunSrvtally(run);
    std::string summaryName = c.firstName;
    summaryName.replace(summaryName.size() - 3, 3, "SUM");
    EXPECT_EQ(result.err,
              StartOfRun(inputName) + Opening(c.firstName) + Opening(summaryName) + kCompleted);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadFileBytes(dir.Path(c.firstName)), NumberedLines(1, 2));
  }
}

// "-" reads standard input; the question then has no keys (no terminal)
// and the answer is N, so the data bytes are never taken as keys.
TEST(SrvtallyEdges, ReadsStandardInputForALoneDash) {
  ScratchDir dir;
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"-X", "-"};
  run.input = NumberedData(3);
  ProgramResult toStdout = RunSrvtally(run);
  EXPECT_EQ(toStdout.err, StartOfRun("-") + kCompleted);
  EXPECT_EQ(toStdout.out.substr(0, 10), "100.0\t1\t0\t");
  EXPECT_EQ(toStdout.status, 0);

  WriteFileBytes(dir.Path("RUN.TY0"), "old\r\n");
  run.args = {"-", "RUN"};
  ProgramResult refused = RunSrvtally(run);
  EXPECT_EQ(refused.err, StartOfRun("-") + Question("RUN.TY0") + "\n" + NoAnswer("RUN.TY0"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), "old\r\n");

  run.args = {"-", "RUN", "--force"};
  ProgramResult forced = RunSrvtally(run);
  EXPECT_EQ(forced.err, StartOfRun("-") + Opening("RUN.TY0") + Opening("RUN.SUM") + kCompleted);
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), NumberedLines(1, 3));
}

// --force replaces data files and the summary of earlier runs without a
// question and reads no key; the guard against the input stays.
TEST(SrvtallyEdges, ReplacesEveryFileWithoutAskingUnderForce) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NumberedData(3));
  for (const char* name : {"RUN.TY0", "RUN.TY1", "RUN.SUM"}) {
    WriteFileBytes(dir.Path(name), std::string(5000, 'o'));
  }
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"in.dat", "RUN", "-N2", "--force"};
  run.input = "nnnn";  // any key read would refuse
  ProgramResult result = RunSrvtally(run);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, StartOfRun("in.dat") + Opening("RUN.TY0") + Opening("RUN.TY1") +
                            Opening("RUN.SUM") + kCompleted);
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), NumberedLines(1, 2));
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY1")), NumberedLines(3, 3));
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.SUM")).find("ooo"), std::string::npos);

  run.args = {"RUN.SUM", "RUN", "--force"};
  WriteFileBytes(dir.Path("RUN.SUM"), NumberedData(1));
  ProgramResult guarded = RunSrvtally(run);
  EXPECT_EQ(guarded.status, 1);
  EXPECT_NE(guarded.err.find("SRVTALLY: output file RUN.SUM is the input file\n"
                             "SRVTALLY: unable to open summary file\n"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.SUM")), NumberedData(1));
}

// --force replaces files of earlier runs only: a series that would come
// round onto its own first file stops instead, before any file when the
// input's size tells, else at the wrap with the sixteen files kept.
TEST(SrvtallyEdges, NeverDiscardsThisRunsOwnLinesUnderForce) {
  const char kNames[] = "0123456789ABCDEF";
  ScratchDir dir;
  const std::string old(5000, 'o');
  WriteFileBytes(dir.Path("RUN.TY0"), old);
  WriteFileBytes(dir.Path("in.dat"), NumberedData(33));
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"in.dat", "RUN", "-N2", "--force", "--summary-json=run.json"};
  ProgramResult known = RunSrvtally(run);
  EXPECT_EQ(known.err, StartOfRun("in.dat") +
                           "SRVTALLY: 33 data lines need more than 16 files of 2 lines; give "
                           "-N3 or more\n");
  EXPECT_EQ(known.status, 1);
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")), old);
  EXPECT_FALSE(FileExists(dir.Path("RUN.TY1")));

  run.args = {"-", "RUN", "-N2", "--force", "--summary-json=run.json"};
  run.input = NumberedData(33);  // a pipe: its length is not known
  ProgramResult piped = RunSrvtally(run);
  std::string opened;
  for (int i = 0; i < 16; ++i) opened += Opening(std::string("RUN.TY") + kNames[i]);
  EXPECT_EQ(piped.err, StartOfRun("-") + opened +
                           "SRVTALLY: the series would wrap onto this run's own RUN.TY0; give "
                           "a larger -N\n");
  EXPECT_EQ(piped.status, 1);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(ReadFileBytes(dir.Path(std::string("RUN.TY") + kNames[i])),
              NumberedLines(2 * i + 1, 2 * i + 2));
  }
  EXPECT_FALSE(FileExists(dir.Path("RUN.SUM")));
  EXPECT_FALSE(FileExists(dir.Path("run.json")));
}

// A series or JSON file that another run holds locked is left as it is,
// under --force too.
TEST(SrvtallyEdges, LeavesAFileThatAnotherRunWritesAlone) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NumberedData(3));
  const struct {
    const char* locked;
    std::vector<std::string> args;
    std::string before;  // what the run says before it stops
  } kCases[] = {
      {"RUN.TY0", {"in.dat", "RUN", "--force"}, StartOfRun("in.dat")},
      {"run.json", {"in.dat", "RUN", "--force", "--summary-json=run.json"},
       StartOfRun("in.dat") + Opening("RUN.TY0") + Opening("RUN.SUM")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.locked);
    const std::string old = "another run's lines\r\n";
    WriteFileBytes(dir.Path(c.locked), old);
    const int held = open(dir.Path(c.locked).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ProgramRun run;
    run.dir = dir.path;
    run.args = c.args;
    const ProgramResult result = RunSrvtally(run);
    close(held);
    EXPECT_EQ(result.err, c.before + "SRVTALLY: " + c.locked +
                              " is being written by another run\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadFileBytes(dir.Path(c.locked)), old);
  }
  EXPECT_FALSE(FileExists(dir.Path("RUN.TY1")));
}

// --quiet drops the banner and the progress lines and nothing else.
TEST(SrvtallyEdges, KeepsOnlyFailuresNotesAndTheQuestionWhenQuiet) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NumberedData(3) + "tail");
  WriteFileBytes(dir.Path("RUN.TY0"), "old");
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"in.dat", "RUN.txt", "-q"};
  run.input = "y";
  ProgramResult result = RunSrvtally(run);
  EXPECT_EQ(result.err,
            "SRVTALLY: extension specified in output file path--ignoring\n" +
                Question("RUN.TY0") + "y\n" +
                "SRVTALLY: input file ends in a partial record of 4 bytes; ignored\n");
  EXPECT_EQ(result.status, 0);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--quiet", "missing.dat"},
        std::vector<std::string>{"missing.dat", "/Q"}}) {
    run.args = args;
    ProgramResult missing = RunSrvtally(run);
    EXPECT_EQ(missing.err, "SRVTALLY: unable to open input file\n"
                           "SRVTALLY: missing.dat: No such file or directory\n");
    EXPECT_EQ(missing.status, 1);
  }
  run.args = {"--", "-q"};
  EXPECT_EQ(RunSrvtally(run).err.substr(0, sizeof kBanner - 1), kBanner);
}

// A '/' switch that is also the name of something that exists stays the
// switch, and says how to write the path.
TEST(SrvtallyEdges, SaysWhenASlashSwitchAlsoNamesAFile) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NumberedData(1));
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"in.dat", "/sys"};  // every Linux system has it
  ProgramResult result = RunSrvtally(run);
  EXPECT_EQ(result.err, std::string(kBanner) +
                            "SRVTALLY: /sys read as the switch -S; write -- /sys for the path\n" +
                            "SRVTALLY: processing input file: in.dat\n" + kCompleted);
  EXPECT_EQ(result.out.substr(0, 11), "     100.0 ");
  EXPECT_EQ(result.status, 0);

  run.args = {"in.dat", "/X"};
  EXPECT_EQ(RunSrvtally(run).err, StartOfRun("in.dat") + kCompleted);
}

// Its own messages would come back as records, without end: nothing at
// all is written to it, not even the banner, whatever the command line.
TEST(SrvtallyEdges, RefusesAStandardErrorThatIsTheInput) {
  ScratchDir dir;
  const std::string data = NumberedData(2);
  WriteFileBytes(dir.Path("in.dat"), data);
  const std::vector<std::string> kLines[] = {
      {"in.dat"}, {"in.dat", "/mnt"}, {"-Z", "in.dat"}, {"-", "RUN"}};
  for (const auto& line : kLines) {
    SCOPED_TRACE(line[0] + " " + line.back());
    ProgramRun run;
    run.dir = dir.path;
    run.args = line;
    run.stderrPath = dir.Path("in.dat");
    if (line[0] == "-") run.stdinPath = dir.Path("in.dat");
    ProgramResult result = RunSrvtally(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadFileBytes(dir.Path("in.dat")), data);
    EXPECT_FALSE(FileExists(dir.Path("RUN.TY0")));
  }
}

// Every name of standard output as the output path means standard output;
// any other path in /dev or /proc is refused before the input is opened.
TEST(SrvtallyEdges, TakesStandardOutputByNameAndRefusesSystemFolders) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NumberedData(2));
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"in.dat"};
  const ProgramResult plain = RunSrvtally(run);
  ASSERT_EQ(plain.status, 0);
  for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    run.args = {"in.dat", name};
    const ProgramResult result = RunSrvtally(run);
    EXPECT_EQ(result.out, plain.out);
    EXPECT_EQ(result.err, plain.err);
    EXPECT_EQ(result.status, 0);
  }
  for (const char* path : {"/dev/null", "/dev/shm/run", "/proc/self/fd/2", "/dev", "/proc"}) {
    SCOPED_TRACE(path);
    run.args = {"--", "missing.dat", path};
    const ProgramResult result = RunSrvtally(run);
    EXPECT_EQ(result.err, kBanner + std::string("SRVTALLY: ") + path +
                              " is no place for a file series\n");
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_FALSE(FileExists("/dev/null.TY0"));
  EXPECT_FALSE(FileExists("/dev/shm/run.TY0"));
}

// A path whose split leaves no file name would give hidden files (.TY0 and
// .SUM): it is refused before the input is opened.
TEST(SrvtallyEdges, RefusesAnOutputPathWithoutAFileName) {
  ScratchDir dir;
  mkdir(dir.Path("out").c_str(), 0755);
  for (const char* path : {"   ", ".dat", "out/.TXT", "C:"}) {
    SCOPED_TRACE(std::string("'") + path + "'");
    ProgramRun run;
    run.dir = dir.path;
    run.args = {"missing.dat", path};
    const ProgramResult result = RunSrvtally(run);
    EXPECT_EQ(result.err, kBanner + std::string("SRVTALLY: '") + path +
                              "': no file name in the output path\n");
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path("out")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                          std::filesystem::directory_iterator()), 1);
}

// Only a regular file can be the input that an output would overwrite:
// /dev/null on both sides is no such case.
TEST(SrvtallyEdges, ComparesOnlyRegularFilesWithTheInput) {
  ProgramRun run;
  run.args = {"/dev/null"};
  run.stdoutPath = "/dev/null";
  ProgramResult result = RunSrvtally(run);
  EXPECT_EQ(result.err, StartOfRun("/dev/null") +
                            "SRVTALLY: unable to read start/end times from input file\n");
  EXPECT_EQ(result.status, 1);
}

// Every mode runs on a 256 KiB stack: the buffers are not on it.
TEST(SrvtallyEdges, RunsEveryModeOnASmallStack) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NumberedData(200));
  const std::vector<std::string> kOptions[] = {
      {}, {"-X"}, {"-S"}, {"--format=csv"}, {"-M60"}, {"-M32767"}, {"RUN", "-N50"}};
  for (const auto& options : kOptions) {
    std::string words;
    for (const auto& word : options) words += "[" + word + "]";
    SCOPED_TRACE(words);
    ProgramRun run;
    run.dir = dir.path;
    run.args = {"in.dat", "--force"};
    run.args.insert(run.args.end(), options.begin(), options.end());
    run.maxStackBytes = 256 * 1024;
    ProgramResult result = RunSrvtally(run);
    EXPECT_EQ(result.status, 0) << result.err;
  }
}

// A close that fails is a failure: the summary's exits 1, and a data file
// whose lines already failed is said once.
TEST(SrvtallyEdges, FailsWhenAFileCannotBeClosed) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NumberedData(3));
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"in.dat", "RUN"};
  run.preload = SRVTALLY_FAIL_READ_SHIM;
  run.env = FailCloseEnvironment(".SUM");
  ProgramResult summary = RunSrvtally(run);
  EXPECT_EQ(summary.err, StartOfRun("in.dat") + Opening("RUN.TY0") + Opening("RUN.SUM") +
                             "SRVTALLY Unable to write to output file\n"
                             "SRVTALLY: RUN.SUM: Input/output error\n");
  EXPECT_EQ(summary.status, 1);

  ASSERT_EQ(symlink("/dev/full", dir.Path("FULL.TY0").c_str()), 0);
  run.args = {"in.dat", "FULL", "--force"};
  run.env = FailCloseEnvironment("/dev/full");
  ProgramResult data = RunSrvtally(run);
  EXPECT_EQ(data.err, StartOfRun("in.dat") + Opening("FULL.TY0") +
                          "SRVTALLY: error writing output file\n"
                          "SRVTALLY: FULL.TY0: No space left on device\n" +
                          kUnsuccessful);
  EXPECT_EQ(data.status, 1);
}

}  // namespace
