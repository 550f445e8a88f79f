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
// The line for the single record used in NamesTheFilesAfterTheOutputPath: 75.0 comes from its
// first two counters, 49 and 200, and the other six follow unchanged.
const char kLotusLine[] = "75.0,640,512,0,96,7,12\r\n";

// A scratch directory with the result of the latest run in it. Calling RunSeries again on the same
// object replaces the result but keeps the files of the earlier run, which is how a test sets up
// names that already exist.
struct SeriesRun {
  ScratchDir dir;
  ProgramResult result;
  std::string File(const std::string& name) const { return ReadFileBytes(dir.Path(name)); }
  bool Has(const std::string& name) const { return FileExists(dir.Path(name)); }
};

// Writes the bytes to in.dat, then runs the program in the same directory. The arguments must name
// in.dat themselves. Without an input argument, a question meets the end of standard input at
// once, so a test that expects one has to pass its answers.
void RunSeries(SeriesRun* run, const std::string& bytes, std::vector<std::string> args,
         const std::string& input = "") {
  WriteFileBytes(run->dir.Path("in.dat"), bytes);
  ProgramRun program;
  program.dir = run->dir.path;
  program.args = std::move(args);
  program.input = input;
  run->result = RunSrvtally(program);
}

// Only a dot in the last part of the path starts an extension: RUN.TXT becomes RUN.TY0 with a
// warning, while out.d/run keeps its dot and gets none. A lone dot at the end, as in RUN., counts
// as an extension too.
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
      {"VERYLONGNAME.dat", "", "VERYLONGNAME.TY0", "VERYLONGNAME.SUM", true},
      {"server01-day1", "", "server01-day1.TY0", "server01-day1.SUM", false},
      // A folder takes the input's name.
      {"out/", "out", "out/in.TY0", "out/in.SUM", false},
      {"out", "out", "out/in.TY0", "out/in.SUM", false},
      {"out/.", "out", "out/./in.TY0", "out/./in.SUM", false},
      {".", "", "./in.TY0", "./in.SUM", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.outputPath);
    SeriesRun run;
    // The folder has to exist before the run: that is what makes a plain "out" mean out/in.TY0,
    // where a name such as RUN with no folder behind it becomes RUN.TY0.
    if (!c.folder.empty()) mkdir(run.dir.Path(c.folder).c_str(), 0755);
    RunSeries(&run, MakeServerData({0, 0}, {{49, 200, 640, 512, 0, 96, 7, 12}}),
        {"in.dat", c.outputPath});
    std::string warning =
        c.warning ? "SRVTALLY: extension specified in output file path--ignoring\n" : "";
    // The whole of standard error is compared, so the order counts as well: the warning comes
    // before any file is opened, and the summary is opened after the data file.
    EXPECT_EQ(run.result.err, StartOfRun("in.dat") + warning + Opening(c.firstName) +
                                  Opening(c.summaryName) + kCompleted);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.File(c.firstName), kLotusLine);
    // A search from the back limited to position 0 can match only at the start, so this checks
    // that the summary begins with its heading.
    EXPECT_EQ(run.File(c.summaryName).rfind("--------- Test Summary ---------\r\n", 0), 0u);
  }
}

// Without -N the limit is 7200 lines, which the last two cases meet exactly and pass by one.
TEST(SrvtallySeries, FillsEachFileUpToTheLimit) {
  const struct {
    int records;
    std::vector<std::string> options;
    std::vector<int> linesPerFile;
  } kCases[] = {
      {5, {"-N2"}, {2, 2, 1}},
      {4, {"-N2"}, {2, 2}},  // the input ends as a file fills: no empty next file
      {0, {}, {0}},          // the first file is opened all the same
      {7201, {}, {7200, 1}},
      {7200, {}, {7200}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.records) + " records");
    SeriesRun run;
    std::vector<std::string> args{"in.dat", "RUN"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunSeries(&run, NumberedData(c.records), args);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    std::string expectedErr = StartOfRun("in.dat");
    // The first line number expected in the next file. For {2, 2, 1} the ranges are 1 to 2, 3 to 4
    // and 5 to 5; for the empty input the range is 1 to 0, a file without lines.
    int from = 1;
    for (std::size_t i = 0; i < c.linesPerFile.size(); ++i) {
      std::string name = "RUN.TY" + std::to_string(i);
      expectedErr += Opening(name);
      int to = from + c.linesPerFile[i] - 1;
      EXPECT_EQ(run.File(name), NumberedLines(from, to)) << name;
      from = to + 1;
    }
    // The name after the last expected file must be unused. A decimal suffix is enough here
    // because no case gets past RUN.TY3; from the eleventh file on the suffix is a letter.
    EXPECT_FALSE(run.Has("RUN.TY" + std::to_string(c.linesPerFile.size())));
    EXPECT_EQ(run.result.err, expectedErr + Opening("RUN.SUM") + kCompleted);
    std::string summary = run.File("RUN.SUM");
    std::string count = std::to_string(c.records);
    EXPECT_NE(summary.find("Records Read:," + count + "\r\nRecords Written:," + count + "\r\n"),
              std::string::npos);
  }
}

// Sixteen full files, then the series meets its own first file again.
TEST(SrvtallySeries, AsksBeforeTheSeriesWrapsOntoItsFirstFile) {
  // The suffix is one upper-case hexadecimal digit, which limits a series to sixteen names.
  const char kNames[] = "0123456789ABCDEF";
  std::string opened;
  for (int i = 0; i < 16; ++i) opened += Opening(std::string("RUN.TY") + kNames[i]);

  SeriesRun yes;
  RunSeries(&yes, NumberedData(33), {"in.dat", "RUN", "-N2"}, "y");
  const std::string wrapped =
      "SRVTALLY: the output series has wrapped: RUN.TY0 holds earlier lines of this run\n";
  // Said before the first file, when the input's size tells.
  opened = "SRVTALLY: 33 data lines need more than 16 files of 2 lines; the series will wrap "
           "(-N3 keeps them all)\n" + opened;
  EXPECT_EQ(yes.result.err, StartOfRun("in.dat") + opened + wrapped + Question("RUN.TY0") +
                                "y\n" + Opening("RUN.TY0") + Opening("RUN.SUM") + kCompleted);
  EXPECT_EQ(yes.result.status, 0);
  EXPECT_EQ(yes.File("RUN.TY0"), NumberedLines(33, 33));
  EXPECT_EQ(yes.File("RUN.TYF"), NumberedLines(31, 32));

  SeriesRun no;
  RunSeries(&no, NumberedData(33), {"in.dat", "RUN", "-N2"}, "N");
  // A refusal ends the run on the spot: neither closing message appears, the earlier lines stay in
  // RUN.TY0 and no summary is started.
  EXPECT_EQ(no.result.err, StartOfRun("in.dat") + opened + wrapped + Question("RUN.TY0") + "N\n");
  EXPECT_EQ(no.result.status, 1);
  EXPECT_EQ(no.File("RUN.TY0"), NumberedLines(1, 2));
  EXPECT_FALSE(no.Has("RUN.SUM"));
}

// The note comes when the data lines (median lines with -M) of a regular
// input are more than sixteen full files hold, and only then.
TEST(SrvtallySeries, SaysASeriesTooShortOnlyWhenItIs) {
  const struct {
    int records;
    std::vector<std::string> options;
    // Only complete groups count: with -M2, 33 records make 16 lines, which sixteen files of one
    // line hold, and 34 make 17, which they do not.
    int lines;  // in the note; 0: no note
  } kCases[] = {
      {16, {"-N1"}, 0},
      {17, {"-N1"}, 17},
      {32, {"-N1", "-M2"}, 0},
      {33, {"-N1", "-M2"}, 0},  // the last record makes no line
      {34, {"-N1", "-M2"}, 17},
      {96, {"-N2", "-M3"}, 0},
      {99, {"-N2", "-M3"}, 33},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + c.options.back());
    SeriesRun run;
    std::vector<std::string> args{"in.dat", "RUN"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The runs that get the note go on to wrap and ask about RUN.TY0; the "n" ends them there, so
    // their status is not checked. The others are never asked and must complete.
    RunSeries(&run, NumberedData(c.records), args, "n");
    const std::size_t note = run.result.err.find("data lines need more than 16 files");
    if (c.lines == 0) {
      EXPECT_EQ(note, std::string::npos) << run.result.err;
      EXPECT_EQ(run.result.status, 0);
      continue;
    }
    // Relies on -N being the first option of each case; dropping its two leading characters leaves
    // the limit.
    const std::string perFile = c.options[0].substr(2);
    // Everything up to the end of the note's line, which proves that it directly follows the start
    // of the run. If the note is absent, the search yields npos, adding 1 wraps to 0 and the
    // comparison fails on an empty text. The suggested limit is the line count divided by 16,
    // rounded up: 17 lines give (17 + 15) / 16 = 2, and 33 give 3.
    EXPECT_EQ(run.result.err.substr(0, run.result.err.find('\n', note) + 1),
              StartOfRun("in.dat") + "SRVTALLY: " + std::to_string(c.lines) +
                  " data lines need more than 16 files of " + perFile +
                  " lines; the series will wrap (-N" + std::to_string((c.lines + 15) / 16) +
                  " keeps them all)\n");
  }
}

TEST(SrvtallySeries, AnswersTheQuestionFromStandardInput) {
  const struct {
    const char* input;
    // Every key read is echoed, line breaks included, up to the one that decides.
    const char* echoed;
    bool overwritten;
    bool answered;  // else the input ended first
  } kCases[] = {
      {"y", "y", true, true},
      {"Y", "Y", true, true},
      {"n", "n", false, true},
      {"ab\nx y", "ab\nx y", true, true},  // other keys are echoed and ignored
      {"q!N", "q!N", false, true},
      {"ab", "ab", false, false},  // taken as N, and said
      {"", "", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    SeriesRun run;
    // Longer than what replaces it: none of it may be left behind.
    const std::string old(5000, 'o');
    WriteFileBytes(run.dir.Path("RUN.TY0"), old);
    RunSeries(&run, NumberedData(1), {"in.dat", "RUN"}, c.input);
    // The line break after the echo comes whether a key decided or the input ran out; only in the
    // second case does a further message follow.
    std::string asked = StartOfRun("in.dat") + Question("RUN.TY0") + c.echoed + "\n";
    if (c.overwritten) {
      EXPECT_EQ(run.result.err, asked + Opening("RUN.TY0") + Opening("RUN.SUM") + kCompleted);
      EXPECT_EQ(run.File("RUN.TY0"), NumberedLines(1, 1));
      EXPECT_EQ(run.result.status, 0);
    } else {
      EXPECT_EQ(run.result.err, asked + (c.answered ? "" : NoAnswer("RUN.TY0")));
      // The old content must survive a refusal whole, so the file may not be truncated before the
      // answer is known.
      EXPECT_EQ(run.File("RUN.TY0"), old);
      EXPECT_EQ(run.result.status, 1);
    }
  }
}

TEST(SrvtallySeries, AsksBeforeReplacingTheSummaryFile) {
  SeriesRun yes;
  WriteFileBytes(yes.dir.Path("RUN.SUM"), std::string(5000, '#'));
  RunSeries(&yes, NumberedData(2), {"in.dat", "RUN"}, "y");
  EXPECT_EQ(yes.result.status, 0);
  std::string summary = yes.File("RUN.SUM");
  EXPECT_EQ(summary.find('#'), std::string::npos);
  // The expected last line is 22 characters long with its line break. Finding it at the very end
  // shows that the old, longer file left no tail behind.
  EXPECT_EQ(summary.substr(summary.size() - 22), "Stations In Use:,0,0\r\n");

  SeriesRun no;
  WriteFileBytes(no.dir.Path("RUN.SUM"), "kept");
  // The question about the summary comes after the data lines are written, so a refusal fails the
  // run but leaves RUN.TY0 complete.
  RunSeries(&no, NumberedData(2), {"in.dat", "RUN"}, "n");
  EXPECT_EQ(no.result.err, StartOfRun("in.dat") + Opening("RUN.TY0") + Question("RUN.SUM") +
                               "n\n");
  EXPECT_EQ(no.result.status, 1);
  EXPECT_EQ(no.File("RUN.TY0"), NumberedLines(1, 2));
  EXPECT_EQ(no.File("RUN.SUM"), "kept");

  // A summary name that cannot be written: a folder.
  SeriesRun folder;
  // A folder counts as an existing name, so the question is asked first and the opening fails only
  // after the "y".
  mkdir(folder.dir.Path("RUN.SUM").c_str(), 0755);
  RunSeries(&folder, NumberedData(2), {"in.dat", "RUN"}, "y");
  EXPECT_EQ(folder.result.err, StartOfRun("in.dat") + Opening("RUN.TY0") +
                                   Question("RUN.SUM") + "y\n" + Opening("RUN.SUM") +
                                   "SRVTALLY: unable to open summary file\n"
                                   "SRVTALLY: RUN.SUM: Is a directory\n");
  EXPECT_EQ(folder.result.status, 1);
}

TEST(SrvtallySeries, EndsWhenAnOutputFileCannotBeOpened) {
  SeriesRun run;
  RunSeries(&run, NumberedData(2), {"in.dat", "missing/RUN"});
  // A missing folder is not created. The failure takes two lines, first what could not be done,
  // then the path with the system's reason.
  EXPECT_EQ(run.result.err, StartOfRun("in.dat") + Opening("missing/RUN.TY0") +
                                "SRVTALLY: unable to open output file\n"
                                "SRVTALLY: missing/RUN.TY0: No such file or directory\n");
  EXPECT_EQ(run.result.status, 1);
}

// The lines of a data file are written out when it is closed; a file that
// cannot take them fails the run and no summary is written.
TEST(SrvtallySeries, FailsWhenADataFileCannotBeWrittenOut) {
  SeriesRun run;
  // /dev/full opens normally but refuses each write for lack of space. The link makes the name
  // exist, so the question has to be answered before the failure can be reached.
  ASSERT_EQ(symlink("/dev/full", run.dir.Path("RUN.TY0").c_str()), 0);
  RunSeries(&run, NumberedData(3), {"in.dat", "RUN"}, "y");
  EXPECT_EQ(run.result.err, StartOfRun("in.dat") + Question("RUN.TY0") + "y\n" +
                                Opening("RUN.TY0") + "SRVTALLY: error writing output file\n" +
                                "SRVTALLY: RUN.TY0: No space left on device\n" + kUnsuccessful);
  EXPECT_EQ(run.result.status, 1);
  EXPECT_FALSE(run.Has("RUN.SUM"));
}

TEST(SrvtallySeries, FailsWhenTheSummaryCannotBeWrittenOut) {
  SeriesRun run;
  ASSERT_EQ(symlink("/dev/full", run.dir.Path("RUN.SUM").c_str()), 0);
  RunSeries(&run, NumberedData(3), {"in.dat", "RUN"}, "y");
  // Here the data file was already closed with its lines, and it stays. Unlike a failed data file,
  // a failed summary does not end with the "conversion unsuccessful" line.
  EXPECT_EQ(run.result.err, StartOfRun("in.dat") + Opening("RUN.TY0") +
                                Question("RUN.SUM") + "y\n" + Opening("RUN.SUM") +
                                "SRVTALLY Unable to write to output file\n"
                                "SRVTALLY: RUN.SUM: No space left on device\n");
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.File("RUN.TY0"), NumberedLines(1, 3));
}

TEST(SrvtallySeries, OverwritesAnyNumberOfExistingFiles) {
  SeriesRun run;
  const int kFiles = 200;  // far more than the run may hold open at once
  // One answer per data file, one for the summary and one to spare. With one line per file the 200
  // files share sixteen names, so the first run asks only from the seventeenth file on, while the
  // second asks about each of them.
  std::string answers(kFiles + 2, 'y');
  RunSeries(&run, NumberedData(kFiles), {"in.dat", "RUN", "-N1"}, answers);
  ASSERT_EQ(run.result.status, 0);
  // Second run over the same names: every file of the series exists.
  ProgramRun again;
  again.dir = run.dir.path;
  again.args = {"in.dat", "RUN", "-N1"};
  again.input = answers;
  // With so few descriptors the run can only finish if each file is closed before the next is
  // opened, including whatever was opened to check that a name exists.
  again.maxOpenFiles = 16;
  ProgramResult result = RunSrvtally(again);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find(kCompleted), std::string::npos);
}

// A run that wrote its own input would read its lines back as records.
TEST(SrvtallySeries, NeverWritesOverItsInput) {
  const std::string input = NumberedData(3);
  // The input is met at each place where a file is opened. Three records with -N1 reach RUN.TY2 as
  // the third file, and with -N2 they fill two files before the summary. Files finished before the
  // clash keep their opening messages in the expected text.
  const struct {
    const char* what;
    const char* inputName;
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {"the first data file", "RUN.TY0", {"RUN.TY0", "RUN"},
       StartOfRun("RUN.TY0") + "SRVTALLY: output file RUN.TY0 is the input file\n"
                               "SRVTALLY: unable to open output file\n"},
      {"a later data file through a link", "in.dat", {"in.dat", "RUN", "-N1"},
       StartOfRun("in.dat") + Opening("RUN.TY0") + Opening("RUN.TY1") +
           "SRVTALLY: output file RUN.TY2 is the input file\n"
           "SRVTALLY: unable to open output file\n"},
      {"the summary file", "RUN.SUM", {"RUN.SUM", "RUN", "-N2"},
       StartOfRun("RUN.SUM") + Opening("RUN.TY0") + Opening("RUN.TY1") +
           "SRVTALLY: output file RUN.SUM is the input file\n"
           "SRVTALLY: unable to open summary file\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFileBytes(dir.Path(c.inputName), input);
    if (std::string(c.inputName) == "in.dat") {
      // The link has a different name from the input, so comparing paths would miss it; the two
      // have to be recognised as the same file. Its relative target is resolved from the folder
      // the link is in.
      ASSERT_EQ(symlink("in.dat", dir.Path("RUN.TY2").c_str()), 0);
    }
    ProgramRun run;
    run.dir = dir.path;
    run.args = c.args;
    run.input = "yyyy";  // no question may be asked about the input
    ProgramResult result = RunSrvtally(run);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    // Unchanged bytes show that the output was refused before it was opened for writing, since
    // truncation alone would have emptied the input.
    EXPECT_EQ(ReadFileBytes(dir.Path(c.inputName)), input);
  }

  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), input);
  ProgramRun appended;
  appended.dir = dir.path;
  appended.args = {"in.dat"};
  appended.stdoutPath = dir.Path("in.dat");
  // Appending keeps the records in place until the program starts; a truncating open would leave
  // it an empty input.
  appended.appendStdout = true;
  ProgramResult result = RunSrvtally(appended);
  EXPECT_EQ(result.err, StartOfRun("in.dat") + "SRVTALLY: standard output is the input file\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFileBytes(dir.Path("in.dat")), input);
}

// A shorter run over the series of a longer one names the files it left
// alone, so that nobody imports RUN.TY* as one run.
TEST(SrvtallySeries, NamesTheFilesLeftFromAnEarlierRun) {
  SeriesRun run;
  RunSeries(&run, NumberedData(5), {"in.dat", "RUN", "-N1"});
  ASSERT_EQ(run.result.status, 0);  // RUN.TY0 to RUN.TY4
  // The gap shows that the search for leftovers does not stop at the first missing name, and
  // RUN.TYF that it reaches the last of the sixteen. The added files hold no data lines, so a
  // leftover is known by its name alone.
  ASSERT_EQ(unlink(run.dir.Path("RUN.TY3").c_str()), 0);
  WriteFileBytes(run.dir.Path("RUN.TY5"), "other\r\n");
  WriteFileBytes(run.dir.Path("RUN.TYF"), "other\r\n");

  // Three records with a limit of 2 rewrite RUN.TY0 and RUN.TY1; with the summary that makes three
  // questions. The notices about the other files come after the summary is opened and do not
  // change the status.
  RunSeries(&run, NumberedData(3), {"in.dat", "RUN", "-N2"}, "yyy");
  EXPECT_EQ(run.result.err, StartOfRun("in.dat") + Question("RUN.TY0") + "y\n" +
                                Opening("RUN.TY0") + Question("RUN.TY1") + "y\n" +
                                Opening("RUN.TY1") + Question("RUN.SUM") + "y\n" +
                                Opening("RUN.SUM") +
                                "SRVTALLY: RUN.TY2 is left from an earlier run\n"
                                "SRVTALLY: RUN.TY4 is left from an earlier run\n"
                                "SRVTALLY: RUN.TY5 is left from an earlier run\n"
                                "SRVTALLY: RUN.TYF is left from an earlier run\n" +
                                kCompleted);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.File("RUN.TY1"), NumberedLines(3, 3));
  // Written by the first run, whose third file held record 3. The second run put the same record
  // in RUN.TY1, so reading all the files together would count it twice.
  EXPECT_EQ(run.File("RUN.TY2"), NumberedLines(3, 3));  // nothing is deleted
}

}  // namespace
