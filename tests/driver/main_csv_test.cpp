// End to end on the built binary: the csv format, with its header row in
// every file, its time axis from the file's size or from --interval, and
// standard output that stays one clean table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

const char kHeader[] =
    "record,time,elapsed,utilization,min_polling_loops,max_polling_loops,bytes_received,"
    "bytes_transmitted,disk_bytes_read,disk_bytes_written,packets_routed,stations_in_use\n";
const char kCompleted[] = "SRVTALLY: conversion completed successfully\n";

// 1992-03-04T19:05:09Z, and one hour later.
const TestTimes kHour{699735909, 699739509};
const StatRecord kExample{49, 200, 640, 512, 0, 96, 7, 12};

ProgramResult RunCsv(const ScratchDir& dir, const std::string& bytes,
                     std::vector<std::string> args, bool throughPipe = false) {
  ProgramRun run;
  run.dir = dir.path;
  if (throughPipe) {
    run.input = bytes;
  } else {
    WriteFileBytes(dir.Path("in.dat"), bytes);
  }
  run.args = std::move(args);
  return RunSrvtally(run);
}

TEST(SrvtallyCsv, PlacesEveryRecordOnTheTimeAxis) {
  ScratchDir dir;
  const std::string bytes = MakeServerData(kHour, {kExample, kExample, kExample, kExample});
  const std::string tail = ",75.0,49,200,640,512,0,96,7,12\n";
  ProgramResult fromFile = RunCsv(dir, bytes, {"in.dat", "--format=csv"});
  EXPECT_EQ(fromFile.out, std::string(kHeader) + "1,1992-03-04T19:05:09Z,0" + tail +
                              "2,1992-03-04T19:20:09Z,900" + tail +
                              "3,1992-03-04T19:35:09Z,1800" + tail +
                              "4,1992-03-04T19:50:09Z,2700" + tail);
  EXPECT_EQ(fromFile.err, StartOfRun("in.dat") + kCompleted);  // no text summary
  EXPECT_EQ(fromFile.status, 0);

  // A pipe has no size: no time without --interval.
  ProgramResult piped = RunCsv(dir, bytes, {"-", "--format=csv"}, true);
  EXPECT_EQ(piped.out, std::string(kHeader) + "1,," + tail + "2,," + tail + "3,," + tail +
                           "4,," + tail);
  ProgramResult timed = RunCsv(dir, bytes, {"--interval=60", "--format=csv", "-"}, true);
  const std::string firstTwo =
      "1,1992-03-04T19:05:09Z,0" + tail + "2,1992-03-04T19:06:09Z,60" + tail;
  EXPECT_EQ(timed.out.substr(sizeof kHeader - 1, firstTwo.size()), firstTwo);

  // An end before the start gives no time either, unless an interval does.
  const std::string backwards = MakeServerData({kHour.endTime, kHour.startTime}, {kExample});
  EXPECT_EQ(RunCsv(dir, backwards, {"in.dat", "--format=csv"}).out,
            std::string(kHeader) + "1,," + tail);
}

// Standard input handed over part read counts its records from where it
// stands: the time axis and the note on the series' length follow them.
TEST(SrvtallyCsv, CountsTheRecordsOfAnInputFromWhereItStands) {
  ScratchDir dir;
  const std::string skipped(640, 'j');  // twenty records' worth, read by someone else
  const std::string tail = ",75.0,49,200,640,512,0,96,7,12\n";
  WriteFileBytes(dir.Path("in.dat"),
                 skipped + MakeServerData(kHour, {kExample, kExample, kExample, kExample}));
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"-", "--format=csv"};
  run.stdinPath = dir.Path("in.dat");
  run.stdinOffset = static_cast<long>(skipped.size());
  const ProgramResult csv = RunSrvtally(run);
  EXPECT_EQ(csv.out, std::string(kHeader) + "1,1992-03-04T19:05:09Z,0" + tail +
                         "2,1992-03-04T19:20:09Z,900" + tail +
                         "3,1992-03-04T19:35:09Z,1800" + tail +
                         "4,1992-03-04T19:50:09Z,2700" + tail);
  EXPECT_EQ(csv.err, StartOfRun("-") + kCompleted);

  run.args = {"-", "RUN", "-N1"};  // 4 lines fit: no note of a wrap
  const ProgramResult series = RunSrvtally(run);
  EXPECT_EQ(series.err, StartOfRun("-") + Opening("RUN.TY0") + Opening("RUN.TY1") +
                            Opening("RUN.TY2") + Opening("RUN.TY3") + Opening("RUN.SUM") +
                            kCompleted);
}

// ISO 8601 has four digits for the year: a time after 9999-12-31T23:59:59Z,
// which only a long interval reaches, shows as unknown, and its elapsed
// seconds stay.
TEST(SrvtallyCsv, LeavesTheTimeEmptyAfterTheYear9999) {
  ScratchDir dir;
  const std::vector<StatRecord> records(120, kExample);
  ProgramResult result = RunCsv(dir, MakeServerData({0, 0}, records),
                                {"in.dat", "--format=csv", "--interval=2147483647"});
  const std::string tail = ",75.0,49,200,640,512,0,96,7,12\n";
  const std::string last = "118,9931-12-22T18:31:39Z,251255586699" + tail +
                           "119,,253403070346" + tail + "120,,255550553993" + tail;
  ASSERT_GE(result.out.size(), last.size());
  EXPECT_EQ(result.out.substr(result.out.size() - last.size()), last);
  EXPECT_EQ(result.status, 0);
}

TEST(SrvtallyCsv, WritesMediansAtTheirGroupsFirstRecord) {
  ScratchDir dir;
  std::vector<StatRecord> records;
  for (std::uint32_t i = 1; i <= 7; ++i) records.push_back({0, 0, i, 0, 0, 0, 0, 0});
  ProgramResult result = RunCsv(dir, MakeServerData({0, 700}, records), {"in.dat", "-M3", "--format=csv"});
  EXPECT_EQ(result.out, std::string(kHeader) + "1,1970-01-01T00:00:00Z,0,,0,0,2,0,0,0,0,0\n"
                                               "4,1970-01-01T00:05:00Z,300,,0,0,5,0,0,0,0,0\n");
}

// Every file of the series begins with the header; -N counts data lines.
// The summary file keeps the Lotus layout.
TEST(SrvtallyCsv, BeginsEveryFileOfTheSeriesWithTheHeader) {
  ScratchDir dir;
  ProgramResult result = RunCsv(dir, NumberedData(5), {"in.dat", "RUN", "-N2", "--format=csv"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  const char* kFiles[] = {"RUN.TY0", "RUN.TY1", "RUN.TY2"};
  const int kLines[] = {2, 2, 1};
  for (int i = 0; i < 3; ++i) {
    const std::string text = ReadFileBytes(dir.Path(kFiles[i]));
    SCOPED_TRACE(kFiles[i]);
    EXPECT_EQ(text.substr(0, sizeof kHeader - 1), kHeader);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kLines[i] + 1);
    EXPECT_EQ(text.find('\r'), std::string::npos);
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY2")).substr(sizeof kHeader - 1, 2), "5,");
  EXPECT_NE(ReadFileBytes(dir.Path("RUN.SUM")).find("Records Read:,5\r\nRecords Written:,5\r\n"),
            std::string::npos);

  ProgramResult empty = RunCsv(dir, MakeServerData(kHour, {}), {"in.dat", "E", "--format=csv"});
  EXPECT_EQ(ReadFileBytes(dir.Path("E.TY0")), kHeader);
}

}  // namespace

namespace {

// The JSON summary is opened, asked about and replaced as the summary file
// is, and comes before the success line; "-" shares standard output only
// with a series.
TEST(SrvtallyJson, WritesTheJsonSummaryLikeTheSummaryFile) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), MakeServerData(kHour, {kExample}));
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"in.dat", "RUN", "--summary-json=-", "--format=csv"};
  ProgramResult toStdout = RunSrvtally(run);
  EXPECT_EQ(toStdout.err, StartOfRun("in.dat") + Opening("RUN.TY0") + Opening("RUN.SUM") +
                              kCompleted);
  EXPECT_EQ(toStdout.out.substr(0, 25), "{\n  \"format_version\": 1,\n");
  EXPECT_NE(toStdout.out.find("\"output_files\": [\n    \"RUN.TY0\"\n  ],"), std::string::npos);
  EXPECT_EQ(toStdout.out.back(), '\n');
  EXPECT_EQ(toStdout.status, 0);

  // A csv table on standard output, the summary in a file of its own.
  run.args = {"in.dat", "--format=csv", "--summary-json=run.json"};
  ProgramResult beside = RunSrvtally(run);
  EXPECT_EQ(beside.err, StartOfRun("in.dat") + Opening("run.json") + kCompleted);
  EXPECT_EQ(beside.out.substr(0, sizeof kHeader - 1), kHeader);
  EXPECT_NE(ReadFileBytes(dir.Path("run.json")).find("\"output_files\": [],"),
            std::string::npos);

  run.args = {"in.dat", "--summary-json=run.json"};
  run.input = "n";
  ProgramResult refused = RunSrvtally(run);
  EXPECT_EQ(refused.err, StartOfRun("in.dat") + Question("run.json") + "n\n");
  EXPECT_EQ(refused.status, 1);

  run.args = {"in.dat", "--summary-json=in.dat"};
  ProgramResult guarded = RunSrvtally(run);
  EXPECT_EQ(guarded.err, StartOfRun("in.dat") + "SRVTALLY: output file in.dat is the input file\n"
                                                "SRVTALLY: unable to open summary file\n");
  EXPECT_EQ(guarded.status, 1);

  run.args = {"in.dat", "--summary-json=missing/run.json"};
  ProgramResult missing = RunSrvtally(run);
  EXPECT_EQ(missing.err, StartOfRun("in.dat") + Opening("missing/run.json") +
                             "SRVTALLY: unable to open summary file\n"
                             "SRVTALLY: missing/run.json: No such file or directory\n");
  EXPECT_EQ(missing.status, 1);

  run.args = {"in.dat", "--summary-json=/dev/full", "--force"};
  ProgramResult full = RunSrvtally(run);
  EXPECT_EQ(full.err.substr(full.err.find("Opening output file /dev/full.")),
            "Opening output file /dev/full.\n"
            "SRVTALLY Unable to write to output file\n"
            "SRVTALLY: /dev/full: No space left on device\n");
  EXPECT_EQ(full.status, 1);

  // Standard output appended to the input takes no JSON either.
  run.args = {"in.dat", "RUN", "--summary-json=-", "--force"};
  run.stdoutPath = dir.Path("in.dat");
  run.appendStdout = true;
  const std::string input = ReadFileBytes(dir.Path("in.dat"));
  ProgramResult appended = RunSrvtally(run);
  EXPECT_EQ(appended.err, StartOfRun("in.dat") + Opening("RUN.TY0") + Opening("RUN.SUM") +
                              "SRVTALLY: standard output is the input file\n"
                              "SRVTALLY: unable to open summary file\n");
  EXPECT_EQ(appended.status, 1);
  EXPECT_EQ(ReadFileBytes(dir.Path("in.dat")), input);
}

// A device or a FIFO takes the JSON as a shell's ">" gives it: no question,
// nothing emptied.
TEST(SrvtallyJson, WritesOntoADeviceOrAFifoWithoutAsking) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), MakeServerData(kHour, {kExample}));
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"in.dat", "--summary-json=/dev/null"};
  run.input = "n";  // a question would be refused
  ProgramResult toNull = RunSrvtally(run);
  EXPECT_EQ(toNull.err, StartOfRun("in.dat") + Opening("/dev/null") + kCompleted);
  EXPECT_EQ(toNull.status, 0);

  ASSERT_EQ(mkfifo(dir.Path("json.fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadFileBytes(dir.Path("json.fifo")); });
  run.args = {"in.dat", "--summary-json=json.fifo"};
  ProgramResult toFifo = RunSrvtally(run);
  // A run that never opened the FIFO must not leave the reader waiting.
  const int unblock = open(dir.Path("json.fifo").c_str(), O_WRONLY | O_NONBLOCK);
  if (unblock >= 0) close(unblock);
  reader.join();
  EXPECT_EQ(toFifo.err, StartOfRun("in.dat") + Opening("json.fifo") + kCompleted);
  EXPECT_EQ(toFifo.status, 0);
  EXPECT_EQ(received.substr(0, 25), "{\n  \"format_version\": 1,\n");
}

// The JSON may not replace a file of the run's own series: the names as
// composed, or the same file under another name.
TEST(SrvtallyJson, RefusesAJsonFileThatIsAnOutputFileOfTheRun) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NumberedData(33));
  mkdir(dir.Path("out").c_str(), 0755);
  WriteFileBytes(dir.Path("RUN.TY5"), "old\r\n");
  ASSERT_EQ(symlink("RUN.TY5", dir.Path("link.json").c_str()), 0);
  const char kExtension[] = "SRVTALLY: extension specified in output file path--ignoring\n";
  const struct {
    std::vector<std::string> args;
    const char* json;
    std::string before;  // what the run says before the refusal
  } kCases[] = {
      {{"in.dat", "RUN"}, "RUN.SUM", ""},
      {{"in.dat", "RUN.txt", "-N1"}, "RUN.TYF", kExtension},  // also before the wrap note
      {{"in.dat", "out/"}, "out/in.TY3", ""},
      {{"in.dat", "RUN"}, "link.json", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    ProgramRun run;
    run.dir = dir.path;
    run.args = c.args;
    run.args.push_back(std::string("--summary-json=") + c.json);
    ProgramResult result = RunSrvtally(run);
    EXPECT_EQ(result.err, StartOfRun("in.dat") + c.before + "SRVTALLY: summary-json file " +
                              c.json + " is an output file of this run\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(FileExists(dir.Path("RUN.TY0")));
    EXPECT_FALSE(FileExists(dir.Path("out/in.TY0")));
  }
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY5")), "old\r\n");

  ProgramRun other;  // a JSON file beside the series is fine
  other.dir = dir.path;
  other.args = {"in.dat", "out/", "--summary-json=out/in.json"};
  EXPECT_EQ(RunSrvtally(other).status, 0);
}

// The TZ note comes before the first summary that shows a time: the JSON's
// when the csv table on standard output has no text summary.
TEST(SrvtallyJson, NotesAnUnreadableTzBeforeTheJsonOfACsvTable) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), MakeServerData(kHour, {kExample}));
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"in.dat", "--format=csv", "--summary-json=run.json"};
  run.env = {"TZ=garbage!!"};
  ProgramResult result = RunSrvtally(run);
  EXPECT_EQ(result.err, StartOfRun("in.dat") + Opening("run.json") +
                            "SRVTALLY: TZ=garbage!! not understood; local times use UTC\n" +
                            kCompleted);
  EXPECT_EQ(result.status, 0);
}

}  // namespace
