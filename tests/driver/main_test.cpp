// End to end on the built binary: standard output, standard error and the
// exit status of whole runs to standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/vector_paths.h"
#include "support/run_program.h"

namespace {

// Bad command lines print this text at the end of standard error, while --help begins its standard
// output with it. It must stay an array, because the help test takes its length as sizeof kUsage -
// 1, leaving out the closing NUL.
const char kUsage[] =
    "Usage:\n"
    "\tSRVTALLY <inputPath> [<outputPath>] [-L|-X|-S|-Nnum|-M[num]]\n"
    "\tdefault output is stdout\n"
    "\tdefault output format is -L (Lotus format)\n\n"
    "\toutput path should not include extension (ext supplied by program).\n"
    "\tSRVTALLY creates output files <outputPath>.TY0,\n"
    "\t       <outputPath>.TY1 . . ., and a summary file <outputPath>.SUM\n\n"
    "\tformats are:\n"
    "\t\t-L     Lotus format     Comma delimited\n"
    "\t\t-X     Excel format     Tab delimited\n"
    "\t\t-S     Screen format    Fields justified in columns\n"
    "\t\t                        (best format for screen or printer)\n\n"
    "\tother options:\n"
    "\t\t-Nnum  Number of data items per output file (default 7200)\n"
    "\t\t-M[num]  Output only median of every num\n"
    "\t\t         (default 60) records\n\n"
    "Exit status: 0 if successful, 1 otherwise\n";

const char kSummaryHeading[] = "--------- Test Summary ---------\r\n";
const char kCompleted[] = "SRVTALLY: conversion completed successfully\n";
const char kUnsuccessful[] = "SRVTALLY: conversion unsuccessful\n";

// The first two counters give the figure 75.0: (100 * 49 + 200 / 2) / 200 is 25 in whole numbers,
// and 100 - 25 is 75. The division must round, as 4900 / 200 is 24.5. The other six counters
// appear unchanged after it.
const StatRecord kExample{49, 200, 640, 512, 0, 96, 7, 12};

// What a run with in.dat holding bytes writes.
struct Case {
  std::vector<std::string> args;
  std::string bytes;
};

// What one run gave, with standard output already split, so that a test can check the data lines
// exactly without spelling out the summary.
struct Outcome {
  ProgramResult result;
  std::string dataLines;  // standard output before the summary
  bool hasSummary;
};

Outcome RunOn(const ScratchDir& dir, const std::string& bytes, std::vector<std::string> args) {
  WriteFileBytes(dir.Path("in.dat"), bytes);
  ProgramRun run;
  run.dir = dir.path;
  run.args = std::move(args);
  Outcome outcome;
  outcome.result = RunSrvtally(run);
  std::size_t heading = outcome.result.out.find(kSummaryHeading);
  outcome.hasSummary = heading != std::string::npos;
  // With no heading found, heading is npos and substr takes the whole output, so data written by a
  // run that failed before its summary still shows up in dataLines.
  outcome.dataLines = outcome.result.out.substr(0, heading);
  return outcome;
}

// Builds an input whose start time is 19:05:09 UTC on 11 March 1992 and whose end is 5415 s later.
// The time zone test relies on this start. With no records, only the header of two times remains.
std::string Bytes(const std::vector<StatRecord>& records) {
  return MakeServerData({700340709, 700346124}, records);
}

TEST(Srvtally, ShowsTheUsageScreenForBadCommandLines) {
  ScratchDir dir;
  // The input exists and is readable, so each failure below comes from the command line and not
  // from the file.
  WriteFileBytes(dir.Path("in.dat"), Bytes({kExample}));
  // The arguments count from left to right and the first one that settles the run wins: -Z before
  // --help is an error here, while --help before -Z answers with help in a later test. 4294967296
  // is 2^32, one more than 32 bits hold, and must be refused rather than wrapped to 0.
  const struct {
    std::vector<std::string> line;
    const char* reason;
  } kCases[] = {
      {{}, "no input file"},
      {{"in.dat", "/"}, "/: no switch letter"},
      {{"in.dat", "-z"}, "-z: unknown switch"},
      {{"in.dat", "-N"}, "-N: no number of data items"},
      {{"in.dat", "-N0"}, "-N0: the number of data items must be 1 or more"},
      {{"in.dat", "-Nabc"}, "-Nabc: the number of data items must be 1 or more"},
      {{"in.dat", "-N4294967296"}, "-N4294967296: the number of data items must be 1 or more"},
      {{"in.dat", "-N-5"}, "-N-5: the number of data items must be 1 or more"},
      {{"in.dat", "a", "b"}, "b: a third path"},
      {{"in.dat", "/TMP"}, "/TMP: unknown switch"},
      {{"-X"}, "no input file"},
      {{"in.dat", "--bogus"}, "--bogus: unknown option"},
      {{"--", "in.dat", "a", "b"}, "b: a third path"},
      {{"-Z", "--help"}, "-Z: unknown switch"},
  };
  for (const auto& c : kCases) {
    // The brackets show where each argument begins and ends in a failure message.
    std::string words;
    for (const auto& word : c.line) words += "[" + word + "]";
    SCOPED_TRACE(words);
    ProgramRun run;
    run.dir = dir.path;
    run.args = c.line;
    ProgramResult result = RunSrvtally(run);
    // Standard error is compared whole, so a second complaint about the same line would fail the
    // test too.
    EXPECT_EQ(result.err, std::string(kBanner) + "SRVTALLY: " + c.reason + "\n" + kUsage);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1);
  }
}

TEST(Srvtally, WritesTheExampleLineInEveryFormat) {
  // A switch may begin with - or /, in either case, and letters after the L are ignored, as in
  // -Lotus. In the screen format the first column is 10 characters wide and each later one 11.
  const struct {
    const char* option;
    const char* line;
  } kCases[] = {
      {"-L", "75.0,640,512,0,96,7,12\r\n"},
      {"-x", "75.0\t640\t512\t0\t96\t7\t12\r\n"},
      {"/S", "      75.0        640        512          0         96          7         12\r\n"},
      {"-X", "75.0\t640\t512\t0\t96\t7\t12\r\n"},
      {"-Lotus", "75.0,640,512,0,96,7,12\r\n"},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.option);
    // Two equal records must give two equal lines, which shows that nothing carries over from one
    // record to the next.
    Outcome outcome = RunOn(dir, Bytes({kExample, kExample}), {"in.dat", c.option});
    EXPECT_EQ(outcome.dataLines, std::string(c.line) + c.line);
    EXPECT_TRUE(outcome.hasSummary);
    EXPECT_EQ(outcome.result.err, StartOfRun("in.dat") + kCompleted);
    EXPECT_EQ(outcome.result.status, 0);
  }
}

TEST(Srvtally, TheLastFormatSwitchDecides) {
  // The last case returns to the default format, so an explicit -L has to undo an earlier -X and
  // cannot be treated as having no effect. Switches are also taken on both sides of the input
  // path.
  const struct {
    std::vector<std::string> args;
    const char* line;
  } kCases[] = {
      {{"-S", "-X", "in.dat"}, "75.0\t640\t512\t0\t96\t7\t12\r\n"},
      {{"-X", "in.dat", "-S"},
       "      75.0        640        512          0         96          7         12\r\n"},
      {{"-X", "in.dat", "-L"}, "75.0,640,512,0,96,7,12\r\n"},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    Outcome outcome = RunOn(dir, Bytes({kExample}), c.args);
    EXPECT_EQ(outcome.dataLines, c.line);
  }
}

TEST(Srvtally, WritesEdgeCountersAndPollingLoops) {
  ScratchDir dir;
  // With maxPollingLoops 0 there is nothing to divide by, so the first field is empty but its
  // comma stays. For 300 of 200 the rounded share is 30100 / 200 = 150, and the figure goes below
  // zero to -50.0 without being clamped. In the last record 100 * 4294967295 does not fit 32 bits,
  // so the product needs a wider type to give 0.0.
  Outcome outcome = RunOn(dir,
                          Bytes({{0, 0, 1, 2, 3, 4, 5, 6},
                                 {300, 200, 0, 0, 0, 0, 0, 0},
                                 {4294967295u, 4294967295u, 4294967295u, 4294967295u,
                                  4294967295u, 4294967295u, 4294967295u, 4294967295u}}),
                          {"in.dat"});
  EXPECT_EQ(outcome.dataLines,
            ",1,2,3,4,5,6\r\n"
            "-50.0,0,0,0,0,0,0\r\n"
            "0.0,4294967295,4294967295,4294967295,4294967295,4294967295,4294967295\r\n");
  EXPECT_EQ(outcome.result.status, 0);
}

TEST(Srvtally, EndsOnAHeaderShorterThanEightBytes) {
  ScratchDir dir;
  // An empty file, one whole time without the second, and a header one byte short.
  for (std::size_t length : {0u, 4u, 7u}) {
    SCOPED_TRACE(length);
    Outcome outcome = RunOn(dir, Bytes({}).substr(0, length), {"in.dat", "out"});
    EXPECT_EQ(outcome.result.err,
              StartOfRun("in.dat") +
                  "SRVTALLY: unable to read start/end times from input file\n");
    EXPECT_EQ(outcome.result.out, "");
    EXPECT_EQ(outcome.result.status, 1);
    // The header has to be read before any output file is created, so a bad input leaves no empty
    // series behind.
    EXPECT_FALSE(FileExists(dir.Path("out.TY0")));
  }
}

TEST(Srvtally, DropsTrailingBytesAfterTheLastWholeRecord) {
  ScratchDir dir;
  // The second record is full of the bytes for CR, LF and Ctrl-Z, which a text-mode read could
  // change or stop at: 0x0d0a must come out as 3338 and 0x1a1a as 6682. Its figure is 67.0, from
  // (100 * 1 + 3 / 2) / 3 = 33. The 20 bytes added after it are too few for another record.
  std::string bytes = Bytes({kExample, {1, 3, 13, 10, 26, 0x0d0a, 0x1a1a, 10}});
  Outcome outcome = RunOn(dir, bytes + std::string(20, '\x0a'), {"in.dat"});
  EXPECT_EQ(outcome.dataLines, "75.0,640,512,0,96,7,12\r\n67.0,13,10,26,3338,6682,10\r\n")
      << HexDump(bytes);
  EXPECT_EQ(outcome.result.err,
            StartOfRun("in.dat") +
                "SRVTALLY: input file ends in a partial record of 20 bytes; ignored\n" +
                kCompleted);
  // A partial record is reported but does not fail the run.
  EXPECT_EQ(outcome.result.status, 0);
}

// A TZ that neither this program nor the C library can read is said once,
// just before the summary, and its times are then UTC; every TZ that is
// read is used without a word.
TEST(Srvtally, SaysWhenTZIsNotUnderstoodAndThenUsesUtc) {
  // Every case shows the same instant, 19:05:09 UTC. POSIX offsets count westward, so <+0330>-3:30
  // lies 3 h 30 min east and gives 22:35:09. EST5EDT gives 14:05:09, five hours behind, because
  // daylight time had not begun on 11 March.
  const struct {
    const char* setting;  // for ProgramRun::env; "TZ" alone unsets it
    const char* line;
    const char* start;    // the summary's start time, "" for the system's zone
  } kCases[] = {
      {"TZ=Nowhere/Land", "SRVTALLY: TZ=Nowhere/Land not understood; local times use UTC\n",
       "Wed Mar 11 19:05:09 1992"},
      {"TZ=garbage!!", "SRVTALLY: TZ=garbage!! not understood; local times use UTC\n",
       "Wed Mar 11 19:05:09 1992"},
      // The C library would take JST-9 of it.
      {"TZ=JST-9!", "SRVTALLY: TZ=JST-9! not understood; local times use UTC\n",
       "Wed Mar 11 19:05:09 1992"},
      {"TZ=UTC", "", "Wed Mar 11 19:05:09 1992"},
      {"TZ=Europe/Berlin", "", "Wed Mar 11 20:05:09 1992"},
      {"TZ=:Asia/Tokyo", "", "Thu Mar 12 04:05:09 1992"},
      {"TZ=/usr/share/zoneinfo/Asia/Kolkata", "", "Thu Mar 12 00:35:09 1992"},
      {"TZ=<+0330>-3:30", "", "Wed Mar 11 22:35:09 1992"},
      {"TZ=EST5EDT", "", "Wed Mar 11 14:05:09 1992"},
      {"TZ=UTC0", "", "Wed Mar 11 19:05:09 1992"},
      {"TZ=", "", "Wed Mar 11 19:05:09 1992"},
      {"TZ", "", ""},
  };
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), Bytes({kExample}));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.setting);
    ProgramRun run;
    run.dir = dir.path;
    run.env = {c.setting};
    run.args = {"in.dat"};
    ProgramResult toStdout = RunSrvtally(run);
    EXPECT_EQ(toStdout.err, StartOfRun("in.dat") + c.line + kCompleted);
    EXPECT_EQ(toStdout.status, 0);
    // The line breaks on both sides of the searched text make the whole Start Time line match. The
    // zone of the machine running the test is unknown, so that case checks the messages only.
    if (*c.start != '\0') {
      EXPECT_NE(toStdout.out.find(std::string("\r\nStart Time:,") + c.start + "\r\n"),
                std::string::npos)
          << toStdout.out;
    }
    run.args = {"in.dat", "RUN"};
    // Removes the series of the case before, so that each run starts with the same folder. In the
    // first case there is nothing to remove and the failed unlink does not matter.
    unlink(dir.Path("RUN.TY0").c_str());
    unlink(dir.Path("RUN.SUM").c_str());
    ProgramResult toSeries = RunSrvtally(run);
    // Comparing from the opening of RUN.SUM to the end pins the order: the notice comes after that
    // file is opened and before the completion message, and appears only once from there on.
    EXPECT_EQ(toSeries.err.substr(toSeries.err.find(Opening("RUN.SUM"))),
              Opening("RUN.SUM") + c.line + kCompleted);
  }
}

TEST(Srvtally, CompletesAnInputWithoutRecords) {
  ScratchDir dir;
  // A header with no records after it is a valid input, so the summary is still written and the
  // run succeeds.
  Outcome outcome = RunOn(dir, Bytes({}), {"in.dat"});
  EXPECT_EQ(outcome.dataLines, "");
  EXPECT_TRUE(outcome.hasSummary);
  EXPECT_EQ(outcome.result.err, StartOfRun("in.dat") + kCompleted);
  EXPECT_EQ(outcome.result.status, 0);
}

TEST(Srvtally, ReportsAnInputThatCannotBeOpenedOrRead) {
  ScratchDir dir;
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"missing.dat"};
  ProgramResult missing = RunSrvtally(run);
  EXPECT_EQ(missing.err, std::string(kBanner) +
                             "SRVTALLY: unable to open input file\n"
                             "SRVTALLY: missing.dat: No such file or directory\n");
  EXPECT_EQ(missing.status, 1);

  // Linux lets a folder be opened for reading and fails only the first read, so this error appears
  // at the header step, with the system's reason on a second line. The missing file above already
  // fails at the open.
  mkdir(dir.Path("folder").c_str(), 0755);
  run.args = {"folder"};
  ProgramResult folder = RunSrvtally(run);
  EXPECT_EQ(folder.err, StartOfRun("folder") +
                            "SRVTALLY: unable to read start/end times from input file\n"
                            "SRVTALLY: folder: Is a directory\n");
  EXPECT_EQ(folder.out, "");
  EXPECT_EQ(folder.status, 1);
}

TEST(Srvtally, UsesALongInputPathWhole) {
  ScratchDir dir;
  std::string folder = dir.path;
  // mkdir makes one level at a time, so the path grows name by name. Six names of 40 characters
  // with five slashes make 245, and /in.dat brings the relative path to 252, well over the 127
  // asserted below.
  for (int i = 0; i < 6; ++i) {
    folder += "/" + std::string(40, static_cast<char>('a' + i));
    mkdir(folder.c_str(), 0755);
  }
  std::string relative = folder.substr(dir.path.size() + 1) + "/in.dat";
  ASSERT_GT(relative.size(), 127u);
  WriteFileBytes(folder + "/in.dat", Bytes({kExample}));
  ProgramRun run;
  run.dir = dir.path;
  run.args = {relative};
  ProgramResult result = RunSrvtally(run);
  EXPECT_EQ(result.err, StartOfRun(relative) + kCompleted);
  // The first 24 bytes are exactly the one data line with its CR LF; the summary follows it.
  EXPECT_EQ(result.out.substr(0, 24), "75.0,640,512,0,96,7,12\r\n");
  EXPECT_EQ(result.status, 0);
}

// Absolute paths are paths, not switches, and "--" lets a path begin with
// '-': here the input "-in.dat" and the output series beside it, run from
// another folder.
TEST(Srvtally, TakesAbsolutePathsAndPathsAfterDashDash) {
  ScratchDir dir;
  ScratchDir elsewhere;
  mkdir(dir.Path("out").c_str(), 0755);
  WriteFileBytes(dir.Path("-in.dat"), Bytes({kExample}));
  const std::string input = dir.Path("-in.dat");
  const std::string series = dir.Path("out/run");
  ProgramRun run;
  // Running from another folder means that a path wrongly taken as relative, or cut down to its
  // last name, would not find the input or would put the series in the wrong place.
  run.dir = elsewhere.path;
  // The switch /X and both absolute paths begin with a slash, so one command line checks that they
  // are told apart.
  run.args = {"/X", input, series};
  ProgramResult absolute = RunSrvtally(run);
  EXPECT_EQ(absolute.err, StartOfRun(input) + "SRVTALLY: Opening output file " + series +
                              ".TY0.\n" + "SRVTALLY: Opening output file " + series +
                              ".SUM.\n" + kCompleted);
  EXPECT_EQ(absolute.out, "");
  EXPECT_EQ(absolute.status, 0);
  EXPECT_EQ(ReadFileBytes(series + ".TY0"), "75.0\t640\t512\t0\t96\t7\t12\r\n");
  EXPECT_EQ(ReadFileBytes(series + ".SUM").substr(0, 34), kSummaryHeading);

  // The run moves to the input's own folder so that the bare name -in.dat can be given; it begins
  // with a dash, which only the -- before it allows.
  run.dir = dir.path;
  run.args = {"-X", "--", "-in.dat"};
  ProgramResult dashed = RunSrvtally(run);
  EXPECT_EQ(dashed.err, StartOfRun("-in.dat") + kCompleted);
  EXPECT_EQ(dashed.out.substr(0, 24), "75.0\t640\t512\t0\t96\t7\t12\r\n");
  EXPECT_EQ(dashed.status, 0);
}

// --help and --version answer on standard output in LF lines and succeed;
// the banner still comes first, on standard error. Nothing else is read:
// not even the input file named before them.
TEST(Srvtally, AnswersHelpAndVersionOnStandardOutput) {
  const struct {
    std::vector<std::string> args;
    const char* out;
  } kCases[] = {
      {{"--help"}, kUsage},
      {{"missing.dat", "-X", "--help", "-Z"}, kUsage},
      {{"--version"}, "srvtally 1.4.0\n"},
      {{"missing.dat", "--version", "a", "b"}, "srvtally 1.4.0\n"},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    std::string words;
    for (const auto& word : c.args) words += "[" + word + "]";
    SCOPED_TRACE(words);
    ProgramRun run;
    run.dir = dir.path;
    run.args = c.args;
    ProgramResult result = RunSrvtally(run);
    // This compares addresses, not text: it holds for the rows that were given kUsage itself.
    if (c.out == kUsage) {
      // The usage screen, then a line for each long option.
      EXPECT_EQ(result.out.substr(0, sizeof kUsage - 1), kUsage);
      // Each option is sought only after the usage screen, and the line break, tab and trailing
      // space around it keep a longer option or a mention within a sentence from matching.
      for (const char* option : {"\n\t--  ", "\n\t-  ", "\n\t--format=FORMAT ",
                                 "\n\t--interval=SECONDS ", "\n\t--summary-json=FILE ",
                                 "\n\t--force ", "\n\t--quiet, -q ", "\n\t--help ",
                                 "\n\t--version "}) {
        EXPECT_NE(result.out.find(option, sizeof kUsage - 1), std::string::npos) << option;
      }
    } else {
      EXPECT_EQ(result.out, c.out);
    }
    EXPECT_EQ(result.err, "");  // no banner: nothing else is said
    EXPECT_EQ(result.status, 0);

    // A standard output that cannot take the text fails the run, silently:
    // there is nowhere left to say so that the reader asked for.
    run.stdoutPath = "/dev/full";
    // On Linux every write to /dev/full fails for lack of space. With buffered output that error
    // may surface only at the flush, so the exit status has to take the flush into account.
    ProgramResult full = RunSrvtally(run);
    EXPECT_EQ(full.err, "");
    EXPECT_EQ(full.status, 1);

    // The path is cleared so that this run has standard output closed instead of sent to
    // /dev/full.
    run.stdoutPath.clear();
    run.closeStdout = true;
    EXPECT_EQ(RunSrvtally(run).status, 1);
  }
}

// The vector paths give the same bytes, so the run says which it took
// when SRVTALLY_SIMD_REPORT asks, in a first line of its own: the scalar
// ones for SRVTALLY_SIMD=scalar, else AVX2 where the processor has it.
TEST(Srvtally, TakesTheScalarPathsWhenSrvtallySimdSaysScalar) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), Bytes({kExample, kExample}));
  const std::string kMachine = ProcessorHasAvx2() ? "avx2" : "scalar";
  // The value is matched exactly: SCALAR in capitals counts as no choice. Asking for avx2 cannot
  // force it either, since a processor without AVX2 still reports scalar.
  const struct {
    const char* simd;  // SRVTALLY_SIMD, or null for none
    std::string paths;
  } kCases[] = {
      {"scalar", "scalar"}, {nullptr, kMachine}, {"", kMachine}, {"avx2", kMachine},
      {"SCALAR", kMachine},
  };
  // Plain lines, csv and medians are each run, so that the choice of paths is compared for three
  // kinds of output.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"in.dat"}, {"in.dat", "--format=csv"}, {"in.dat", "-M2"}}) {
    ProgramRun run;
    run.dir = dir.path;
    run.args = args;
    // The run without the report is the yardstick: asking for the report may add one line in front
    // of its standard error and change nothing else.
    const ProgramResult unasked = RunSrvtally(run);
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.simd ? c.simd : "(unset)") + " " + args.back());
      run.env = {"SRVTALLY_SIMD_REPORT=1",
                 c.simd ? std::string("SRVTALLY_SIMD=") + c.simd : "SRVTALLY_SIMD"};
      const ProgramResult told = RunSrvtally(run);
      EXPECT_EQ(told.err, "SRVTALLY: vector paths: " + c.paths + "\n" + unasked.err);
      // Where the processor has AVX2, the scalar case compares the two implementations byte for
      // byte; elsewhere both runs take the scalar paths.
      EXPECT_EQ(told.out, unasked.out);
      EXPECT_EQ(told.status, 0);
    }
  }
}

}  // namespace
