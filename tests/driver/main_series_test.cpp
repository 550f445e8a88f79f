// End to end on the built binary: runs that write the numbered file series
// and the summary file, with the overwrite question answered on standard
// input.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

const char kCompleted[] = "SRVTALLY: conversion completed successfully\n";
const char kUnsuccessful[] = "SRVTALLY: conversion unsuccessful\n";
const char kLotusLine[] = "75.0,640,512,0,96,7,12\r\n";

std::string Opening(const std::string& name) {
  return "SRVTALLY: Opening output file " + name + ".\n";
}

std::string Question(const std::string& name) {
  return "SRVTALLY: Output file " + name + " exists. Overwrite? ";
}

// Records whose bytesReceived count 1, 2, 3 ... so that each line tells
// which record it came from.
std::string Numbered(int count) {
  std::vector<StatRecord> records;
  for (int i = 1; i <= count; ++i) {
    records.push_back({0, 10, static_cast<std::uint32_t>(i), 0, 0, 0, 0, 0});
  }
  return MakeServerData({700340709, 700346124}, records);
}

std::string NumberedLines(int from, int to) {
  std::string lines;
  for (int i = from; i <= to; ++i) lines += "100.0," + std::to_string(i) + ",0,0,0,0,0\r\n";
  return lines;
}

struct SeriesRun {
  ScratchDir dir;
  ProgramResult result;
  std::string File(const std::string& name) const { return ReadFileBytes(dir.Path(name)); }
  bool Has(const std::string& name) const { return FileExists(dir.Path(name)); }
};

void RunSeries(SeriesRun* run, const std::string& bytes, std::vector<std::string> args,
         const std::string& input = "") {
  WriteFileBytes(run->dir.Path("in.dat"), bytes);
  ProgramRun program;
  program.dir = run->dir.path;
  program.args = std::move(args);
  program.input = input;
  run->result = RunSrvtally(program);
}

TEST(SrvtallySeries, NamesTheFilesAfterTheOutputPath) {
  const struct {
    std::string outputPath;
    std::string folder;  // made before the run
    std::string firstName;
    std::string summaryName;
    bool warning;
  } kCases[] = {
      {"RUN", "", "RUN.TY0", "RUN.SUM", false},
      {"RUN.TXT", "", "RUN.TY0", "RUN.SUM", true},
      {"RUN.", "", "RUN.TY0", "RUN.SUM", true},
      {"out/run", "out", "out/run.TY0", "out/run.SUM", false},
      {"out.d/run", "out.d", "out.d/run.TY0", "out.d/run.SUM", false},
      {"VERYLONGNAME.dat", "", "VERYLONG.TY0", "VERYLONG.SUM", true},
      {"out/.", "out", "out/..TY0", "out/..SUM", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.outputPath);
    SeriesRun run;
    if (!c.folder.empty()) mkdir(run.dir.Path(c.folder).c_str(), 0755);
    RunSeries(&run, MakeServerData({0, 0}, {{49, 200, 640, 512, 0, 96, 7, 12}}),
        {"in.dat", c.outputPath});
    std::string warning =
        c.warning ? "SRVTALLY: extension specified in output file path--ignoring\n" : "";
    EXPECT_EQ(run.result.err, StartOfRun("in.dat") + warning + Opening(c.firstName) +
                                  kCompleted + Opening(c.summaryName));
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.File(c.firstName), kLotusLine);
    EXPECT_EQ(run.File(c.summaryName).rfind("--------- Test Summary ---------\r\n", 0), 0u);
  }
}

TEST(SrvtallySeries, FillsEachFileUpToTheLimit) {
  const struct {
    int records;
    std::vector<std::string> options;
    std::vector<int> linesPerFile;
  } kCases[] = {
      {5, {"-N2"}, {2, 2, 1}},
      {4, {"-N2"}, {2, 2, 0}},  // the input ends as a file fills: the next is empty
      {0, {}, {0}},
      {7201, {}, {7200, 1}},
      {7200, {}, {7200, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.records) + " records");
    SeriesRun run;
    std::vector<std::string> args{"in.dat", "RUN"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunSeries(&run, Numbered(c.records), args);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    std::string expectedErr = StartOfRun("in.dat");
    int from = 1;
    for (std::size_t i = 0; i < c.linesPerFile.size(); ++i) {
      std::string name = "RUN.TY" + std::to_string(i);
      expectedErr += Opening(name);
      int to = from + c.linesPerFile[i] - 1;
      EXPECT_EQ(run.File(name), NumberedLines(from, to)) << name;
      from = to + 1;
    }
    EXPECT_FALSE(run.Has("RUN.TY" + std::to_string(c.linesPerFile.size())));
    EXPECT_EQ(run.result.err, expectedErr + kCompleted + Opening("RUN.SUM"));
    std::string summary = run.File("RUN.SUM");
    std::string count = std::to_string(c.records);
    EXPECT_NE(summary.find("Records Read:," + count + "\r\nRecords Written:," + count + "\r\n"),
              std::string::npos);
  }
}

// Sixteen full files, then the series meets its own first file again.
TEST(SrvtallySeries, AsksBeforeTheSeriesWrapsOntoItsFirstFile) {
  const char kNames[] = "0123456789ABCDEF";
  std::string opened;
  for (int i = 0; i < 16; ++i) opened += Opening(std::string("RUN.TY") + kNames[i]);

  SeriesRun yes;
  RunSeries(&yes, Numbered(33), {"in.dat", "RUN", "-N2"}, "y");
  const std::string wrapped =
      "SRVTALLY: the output series has wrapped: RUN.TY0 holds earlier lines of this run\n";
  EXPECT_EQ(yes.result.err, StartOfRun("in.dat") + opened + wrapped + Question("RUN.TY0") +
                                "y\n" + Opening("RUN.TY0") + kCompleted + Opening("RUN.SUM"));
  EXPECT_EQ(yes.result.status, 0);
  EXPECT_EQ(yes.File("RUN.TY0"), NumberedLines(33, 33));
  EXPECT_EQ(yes.File("RUN.TYF"), NumberedLines(31, 32));

  SeriesRun no;
  RunSeries(&no, Numbered(33), {"in.dat", "RUN", "-N2"}, "N");
  EXPECT_EQ(no.result.err, StartOfRun("in.dat") + opened + wrapped + Question("RUN.TY0") + "N\n");
  EXPECT_EQ(no.result.status, 1);
  EXPECT_EQ(no.File("RUN.TY0"), NumberedLines(1, 2));
  EXPECT_FALSE(no.Has("RUN.SUM"));
}

TEST(SrvtallySeries, AnswersTheQuestionFromStandardInput) {
  const struct {
    const char* input;
    const char* echoed;
    bool overwritten;
  } kCases[] = {
      {"y", "y", true},
      {"Y", "Y", true},
      {"n", "n", false},
      {"ab\nx y", "ab\nx y", true},  // other keys are echoed and ignored
      {"q!N", "q!N", false},
      {"ab", "ab", false},  // the input ends: taken as N
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    SeriesRun run;
    // Longer than what replaces it: none of it may be left behind.
    const std::string old(5000, 'o');
    WriteFileBytes(run.dir.Path("RUN.TY0"), old);
    RunSeries(&run, Numbered(1), {"in.dat", "RUN"}, c.input);
    std::string asked = StartOfRun("in.dat") + Question("RUN.TY0") + c.echoed + "\n";
    if (c.overwritten) {
      EXPECT_EQ(run.result.err, asked + Opening("RUN.TY0") + kCompleted + Opening("RUN.SUM"));
      EXPECT_EQ(run.File("RUN.TY0"), NumberedLines(1, 1));
      EXPECT_EQ(run.result.status, 0);
    } else {
      EXPECT_EQ(run.result.err, asked);
      EXPECT_EQ(run.File("RUN.TY0"), old);
      EXPECT_EQ(run.result.status, 1);
    }
  }
}

TEST(SrvtallySeries, AsksBeforeReplacingTheSummaryFile) {
  SeriesRun yes;
  WriteFileBytes(yes.dir.Path("RUN.SUM"), std::string(5000, '#'));
  RunSeries(&yes, Numbered(2), {"in.dat", "RUN"}, "y");
  EXPECT_EQ(yes.result.status, 0);
  std::string summary = yes.File("RUN.SUM");
  EXPECT_EQ(summary.find('#'), std::string::npos);
  EXPECT_EQ(summary.substr(summary.size() - 22), "Stations In Use:,0,0\r\n");

  SeriesRun no;
  WriteFileBytes(no.dir.Path("RUN.SUM"), "kept");
  RunSeries(&no, Numbered(2), {"in.dat", "RUN"}, "n");
  EXPECT_EQ(no.result.err, StartOfRun("in.dat") + Opening("RUN.TY0") + kCompleted +
                               Question("RUN.SUM") + "n\n");
  EXPECT_EQ(no.result.status, 1);
  EXPECT_EQ(no.File("RUN.TY0"), NumberedLines(1, 2));
  EXPECT_EQ(no.File("RUN.SUM"), "kept");

  // A summary name that cannot be written: a folder.
  SeriesRun folder;
  mkdir(folder.dir.Path("RUN.SUM").c_str(), 0755);
  RunSeries(&folder, Numbered(2), {"in.dat", "RUN"}, "y");
  EXPECT_EQ(folder.result.err, StartOfRun("in.dat") + Opening("RUN.TY0") + kCompleted +
                                   Question("RUN.SUM") + "y\n" + Opening("RUN.SUM") +
                                   "SRVTALLY: unable to open summary file\n"
                                   "SRVTALLY: RUN.SUM: Is a directory\n");
  EXPECT_EQ(folder.result.status, 1);
}

TEST(SrvtallySeries, EndsWhenAnOutputFileCannotBeOpened) {
  SeriesRun run;
  RunSeries(&run, Numbered(2), {"in.dat", "missing/RUN"});
  EXPECT_EQ(run.result.err, StartOfRun("in.dat") + Opening("missing/RUN.TY0") +
                                "SRVTALLY: unable to open output file\n"
                                "SRVTALLY: missing/RUN.TY0: No such file or directory\n");
  EXPECT_EQ(run.result.status, 1);
}

// The lines of a data file are written out when it is closed; a file that
// cannot take them fails the run and no summary is written.
TEST(SrvtallySeries, FailsWhenADataFileCannotBeWrittenOut) {
  SeriesRun run;
  ASSERT_EQ(symlink("/dev/full", run.dir.Path("RUN.TY0").c_str()), 0);
  RunSeries(&run, Numbered(3), {"in.dat", "RUN"}, "y");
  EXPECT_EQ(run.result.err, StartOfRun("in.dat") + Question("RUN.TY0") + "y\n" +
                                Opening("RUN.TY0") + "SRVTALLY: error writing output file\n" +
                                "SRVTALLY: RUN.TY0: No space left on device\n" + kUnsuccessful);
  EXPECT_EQ(run.result.status, 1);
  EXPECT_FALSE(run.Has("RUN.SUM"));
}

TEST(SrvtallySeries, FailsWhenTheSummaryCannotBeWrittenOut) {
  SeriesRun run;
  ASSERT_EQ(symlink("/dev/full", run.dir.Path("RUN.SUM").c_str()), 0);
  RunSeries(&run, Numbered(3), {"in.dat", "RUN"}, "y");
  EXPECT_EQ(run.result.err, StartOfRun("in.dat") + Opening("RUN.TY0") + kCompleted +
                                Question("RUN.SUM") + "y\n" + Opening("RUN.SUM") +
                                "SRVTALLY Unable to write to output file\n"
                                "SRVTALLY: RUN.SUM: No space left on device\n");
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.File("RUN.TY0"), NumberedLines(1, 3));
}

TEST(SrvtallySeries, OverwritesAnyNumberOfExistingFiles) {
  SeriesRun run;
  const int kFiles = 200;  // far more than the run may hold open at once
  std::string answers(kFiles + 2, 'y');
  RunSeries(&run, Numbered(kFiles), {"in.dat", "RUN", "-N1"}, answers);
  ASSERT_EQ(run.result.status, 0);
  // Second run over the same names: every file of the series exists.
  ProgramRun again;
  again.dir = run.dir.path;
  again.args = {"in.dat", "RUN", "-N1"};
  again.input = answers;
  again.maxOpenFiles = 16;
  ProgramResult result = RunSrvtally(again);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find(kCompleted), std::string::npos);
}

}  // namespace
