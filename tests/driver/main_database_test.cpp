// End to end on the built binary: the influx and openmetrics formats on
// standard output and in a series, with -M, their refusals, a document's
// records read again, and the labels in the csv columns.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

const char kCompleted[] = "SRVTALLY: conversion completed successfully\n";
// Ends standard error when a run fails after it has begun to convert. A refusal made before any
// file is opened ends without this line, so the expected text tells the two kinds of failure
// apart.
const char kUnsuccessful[] = "SRVTALLY: conversion unsuccessful\n";

// Two samples half a second apart; the second has no utilization figure.
const TestTimes kSecond{699649200, 699649201};
// The fields stand in the order of the csv columns from min_polling_loops to stations_in_use.
// Utilization is worked out as 100 - round(100 * min / max): 49 of 200 is 24.5, which rounds up to
// 25 and gives 75.0.
const StatRecord kExample{49, 200, 640, 512, 0, 96, 7, 12};
// A maximum of 0 polling loops leaves nothing to divide by, so there is no utilization figure. The
// last counter is the largest 32-bit value and must come out unsigned.
const StatRecord kIdle{5, 0, 1, 2, 3, 4, 5, 4294967295u};

// Nine records 100 s apart, record i holding i, 10, 100 * i and 30.
std::string NineRecords() {
  // With a maximum of 10 loops, record i has a utilization of 100 - 10 * i, so records 1 to 9 run
  // from 90.0 down to 10.0.
  std::vector<StatRecord> records;
  for (std::uint32_t i = 1; i <= 9; ++i) records.push_back({i, 10, 100 * i, 0, 0, 0, 0, 30});
  // The step is the run's length over its record count: 900 s / 9 = 100 s, which puts record i at
  // (i - 1) * 100 seconds after the epoch.
  return MakeServerData({0, 900}, records);
}

// Checks nothing itself, so that the refusal and failure tests can use it too; each caller looks
// at the status. The caller writes in.dat first, or passes "-" in args and the bytes in piped.
ProgramResult Convert(const ScratchDir& dir, std::vector<std::string> args,
                      const std::string& piped = "") {
  ProgramRun run;
  run.dir = dir.path;
  run.args = std::move(args);
  run.input = piped;
  return RunSrvtally(run);
}

// The influx line of a record of NineRecords' kind: min, 10, received, 30.
std::string NineLine(std::uint32_t min, std::uint32_t received, const char* utilization,
                     const std::string& nanos) {
  // Utilization comes in as text and is not worked out from min, so the expected figure stays
  // independent of the arithmetic under test.
  return std::string("srvtally utilization=") + utilization +
         ",min_polling_loops=" + std::to_string(min) +
         "i,max_polling_loops=10i,bytes_received=" + std::to_string(received) +
         "i,bytes_transmitted=0i,disk_bytes_read=0i,disk_bytes_written=0i,packets_routed=0i,"
         "stations_in_use=30i " + nanos + "\n";
}

TEST(SrvtallyInflux, WritesOneLinePerRecordAtItsExactTime) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), MakeServerData(kSecond, {kExample, kIdle}));
  // Gives --label in both its spellings, as an argument of its own and after "=". The tags must
  // follow in command-line order.
  ProgramResult result =
      Convert(dir, {"in.dat", "--format=influx", "--label", "host=web 1", "--label=dc=eu,1"});
  // Line protocol ends the tags at a bare space and separates them at a bare comma, so both are
  // escaped with a backslash inside a value.
  const std::string tags = "srvtally,host=web\\ 1,dc=eu\\,1 ";
  // Counters carry the "i" that marks an integer in line protocol, while utilization is a float
  // without it. The idle record leaves the utilization field out altogether, since the protocol
  // has no empty value. Its time is 1 s / 2 records = 500000000 ns after the start.
  EXPECT_EQ(result.out,
            tags + "utilization=75.0,min_polling_loops=49i,max_polling_loops=200i,"
                   "bytes_received=640i,bytes_transmitted=512i,disk_bytes_read=0i,"
                   "disk_bytes_written=96i,packets_routed=7i,stations_in_use=12i "
                   "699649200000000000\n" +
                tags + "min_polling_loops=5i,max_polling_loops=0i,bytes_received=1i,"
                       "bytes_transmitted=2i,disk_bytes_read=3i,disk_bytes_written=4i,"
                       "packets_routed=5i,stations_in_use=4294967295i 699649200500000000\n");
  EXPECT_EQ(result.err, StartOfRun("in.dat") + kCompleted);  // no text summary
  EXPECT_EQ(result.status, 0);

  // A pipe has its times from --interval.
  ProgramResult piped = Convert(dir, {"-", "--format=influx", "--interval=2"},
                            MakeServerData(kSecond, {kExample, kExample}));
  // The last 20 characters are a space, 18 digits and the newline. The second record is at the
  // start plus 2 s, so --interval sets the step, not the half second that the header's times would
  // give.
  EXPECT_EQ(piped.out.substr(piped.out.size() - 20), " 699649202000000000\n");
  EXPECT_EQ(piped.status, 0);
}

// -M: a median line at its group's first record; -N counts lines; the
// summary file has the Lotus layout.
TEST(SrvtallyInflux, WritesMediansIntoTheSeries) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NineRecords());
  // -M2 turns nine records into four medians, of records 1-2, 3-4, 5-6 and 7-8. Record 9 is left
  // without a full group and yields no line, hence 9 read and 4 written below.
  ProgramResult result = Convert(dir, {"in.dat", "RUN", "-M2", "-N2", "--format=influx"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  // The median of two values is their mean with the fraction dropped: 1 and 2 give 1, 100 and 200
  // give 150. Utilization follows from the median loops, 1 of 10 giving 90.0, and is not the
  // median of the two records' figures, which would be 85.0.
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")),
            NineLine(1, 150, "90.0", "0") + NineLine(3, 350, "70.0", "200000000000"));
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY1")),
            NineLine(5, 550, "50.0", "400000000000") + NineLine(7, 750, "30.0", "600000000000"));
  const std::string summary = ReadFileBytes(dir.Path("RUN.SUM"));
  EXPECT_NE(summary.find("Records Read:,9\r\nRecords Written:,4\r\n"), std::string::npos);
  EXPECT_NE(summary.find("Stations In Use:,30,30\r\n"), std::string::npos);
}

TEST(SrvtallyDatabaseFormats, RefuseAnInputWithoutTimesBeforeAnyFile) {
  const std::string forward = MakeServerData(kSecond, {kExample});
  const std::string backward = MakeServerData({kSecond.endTime, kSecond.startTime}, {kExample});
  const char kNoTime[] = "SRVTALLY: --format=influx: no known time; give --interval=SECONDS\n";
  const char kNotRegular[] = "SRVTALLY: --format=openmetrics: needs a regular input file\n";
  // A pipe is refused for openmetrics even with --interval, because the format reads its records a
  // second time. Without an interval the same pipe lacks times as well, and the message about the
  // regular file is the one given.
  const struct {
    std::vector<std::string> args;
    std::string bytes;
    bool piped;
    std::string line;
  } kCases[] = {
      {{"--format=influx"}, forward, true, kNoTime},
      {{"--format=influx"}, backward, false, kNoTime},
      {{"--format=openmetrics"}, forward, true, kNotRegular},
      {{"--format=openmetrics", "--interval=1"}, forward, true, kNotRegular},
      {{"--format=openmetrics"}, backward, false,
       "SRVTALLY: --format=openmetrics: no known time; give --interval=SECONDS\n"},
  };
  for (const auto& c : kCases) {
    // A new directory for each case, so that a file left by an earlier one cannot affect the check
    // for RUN.TY0.
    ScratchDir dir;
    std::vector<std::string> args = c.args;
    // The input and the series name go in front, which makes args[0] the input named in the
    // expected text and args[2] the format option shown in the trace.
    args.insert(args.begin(), {c.piped ? "-" : "in.dat", "RUN"});
    if (!c.piped) WriteFileBytes(dir.Path("in.dat"), c.bytes);
    SCOPED_TRACE(args[2] + (c.piped ? " from a pipe" : " backwards"));
    ProgramResult result = Convert(dir, args, c.piped ? c.bytes : "");
    // The whole of standard error is compared: no line about opening a file may come before the
    // refusal.
    EXPECT_EQ(result.err, StartOfRun(args[0]) + c.line);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(FileExists(dir.Path("RUN.TY0")));
  }
  // Backwards, an interval gives the times.
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), backward);
  EXPECT_EQ(Convert(dir, {"in.dat", "--format=openmetrics", "--interval=1"}).status, 0);
}

// In the order of the csv columns and of StatRecord, with utilization first. Document pairs entry
// f with samples[f], so the order here is also the order expected in the output.
const char* const kFamilies[][2] = {
    {"srvtally_utilization_percent", "Utilization in percent"},
    {"srvtally_min_polling_loops", "Min polling loops"},
    {"srvtally_max_polling_loops", "Max polling loops"},
    {"srvtally_bytes_received", "Bytes received"},
    {"srvtally_bytes_transmitted", "Bytes transmitted"},
    {"srvtally_disk_bytes_read", "Disk bytes read"},
    {"srvtally_disk_bytes_written", "Disk bytes written"},
    {"srvtally_packets_routed", "Packets routed"},
    {"srvtally_stations_in_use", "Stations in use"},
};

// The document whose family f holds the samples "VALUE SECONDS" of
// samples[f], each after the family's name and labels.
std::string Document(const std::vector<std::vector<std::string>>& samples,
                     const std::string& labels = "") {
  std::string text;
  // samples must hold nine entries, one per family. An entry may be empty: the family then keeps
  // its metadata lines and has no samples.
  for (int f = 0; f < 9; ++f) {
    const std::string name = kFamilies[f][0];
    text += "# TYPE " + name + " gauge\n";
    // OpenMetrics wants a unit to be the suffix of the family's name; only the utilization family
    // is declared with one.
    if (f == 0) text += "# UNIT " + name + " percent\n";
    text += "# HELP " + name + " " + kFamilies[f][1] + "\n";
    for (const std::string& sample : samples[static_cast<std::size_t>(f)]) {
      text += name + labels + " " + sample + "\n";
    }
  }
  return text + "# EOF\n";
}

TEST(SrvtallyOpenMetrics, WritesEachFamilyTogetherAndEndsTheDocument) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), MakeServerData(kSecond, {kExample, kIdle}));
  ProgramResult result =
      Convert(dir, {"in.dat", "--format=openmetrics", "--label=host=a\"b\\", "--label=n=1"});
  // Times are in seconds with three decimals as long as the step is a whole number of
  // milliseconds, as the half second here is.
  const std::string first = " 699649200.000";
  const std::string second = " 699649200.500";
  // The idle record has no sample in the first family, just as it has no field in influx. In label
  // values both the quote and the backslash are escaped with a backslash.
  EXPECT_EQ(result.out, Document({{"75.0" + first},
                                  {"49" + first, "5" + second},
                                  {"200" + first, "0" + second},
                                  {"640" + first, "1" + second},
                                  {"512" + first, "2" + second},
                                  {"0" + first, "3" + second},
                                  {"96" + first, "4" + second},
                                  {"7" + first, "5" + second},
                                  {"12" + first, "4294967295" + second}},
                                 "{host=\"a\\\"b\\\\\",n=\"1\"}"));
  EXPECT_EQ(result.err, StartOfRun("in.dat") + kCompleted);
  EXPECT_EQ(result.status, 0);

  // Samples less than a millisecond apart keep their nanoseconds.
  WriteFileBytes(dir.Path("in.dat"),
                 MakeServerData(kSecond, std::vector<StatRecord>(2000, kExample)));
  // 2000 records in one second are 500000 ns apart, so the second one needs nine decimals. The
  // newline at the front of the text sought ties the match to the start of a line.
  ProgramResult fine = Convert(dir, {"in.dat", "--format=openmetrics"});
  EXPECT_NE(fine.out.find("\nsrvtally_min_polling_loops 49 699649200.000500000\n"),
            std::string::npos);
}

// Each file is a document of its own lines, written as it is closed; -M
// medians are made again from the records.
TEST(SrvtallyOpenMetrics, WritesADocumentIntoEachFileOfTheSeries) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NineRecords());
  ProgramResult result = Convert(dir, {"in.dat", "RUN", "-M2", "-N2", "--format=openmetrics"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The four counters that are 0 in all nine records share these samples. The second file holds
  // the groups that begin at records 5 and 7, at 400 s and 600 s.
  const std::vector<std::string> kZero = {"0 400.000", "0 600.000"};
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY1")),
            Document({{"50.0 400.000", "30.0 600.000"},
                      {"5 400.000", "7 600.000"},
                      {"10 400.000", "10 600.000"},
                      {"550 400.000", "750 600.000"},
                      kZero, kZero, kZero, kZero,
                      {"30 400.000", "30 600.000"}}));
  const std::string firstFile = ReadFileBytes(dir.Path("RUN.TY0"));
  // The next family's "# TYPE" right after the sample at 200 s shows that the samples of the
  // second file have not slipped into this one.
  EXPECT_NE(firstFile.find("srvtally_bytes_received 150 0.000\n"
                           "srvtally_bytes_received 350 200.000\n# TYPE"),
            std::string::npos);
  const std::string end = "srvtally_stations_in_use 30 200.000\n# EOF\n";
  EXPECT_EQ(firstFile.substr(firstFile.size() - end.size()), end);
  EXPECT_NE(ReadFileBytes(dir.Path("RUN.SUM")).find("Records Written:,4\r\n"),
            std::string::npos);

  // A run without records leaves a document without samples.
  WriteFileBytes(dir.Path("in.dat"), MakeServerData(kSecond, {}));
  // With no records there is no step to work out, yet the run is not refused for want of a known
  // time.
  ASSERT_EQ(Convert(dir, {"in.dat", "EMPTY", "--format=openmetrics"}).status, 0);
  EXPECT_EQ(ReadFileBytes(dir.Path("EMPTY.TY0")),
            Document(std::vector<std::vector<std::string>>(9)));
}

// The records read again may fail as any read does.
TEST(SrvtallyOpenMetrics, FailsTheRunWhenItsRecordsCannotBeReadAgain) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NineRecords());
  // May be null, and building a std::string from null is undefined, hence the test below. The
  // caller's own options are kept and the extra one is added after them.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ProgramRun run;
  run.dir = dir.path;
  run.preload = SRVTALLY_FAIL_READ_SHIM;
  // AddressSanitizer stops a program at startup when another library is loaded ahead of its
  // runtime, as a preloaded one is. verify_asan_link_order=0 turns that check off, so the test
  // also runs in a sanitized build.
  run.env = {"SRVTALLY_FAIL_PREAD=1",
             "ASAN_OPTIONS=" + std::string(asan != nullptr && *asan != '\0' ? asan : "") +
                 ":verify_asan_link_order=0"};
  const std::string failure =
      "SRVTALLY: error reading server data file\n"
      "SRVTALLY: in.dat: Input/output error\n";
  // Nine records at five a file need two files. The first document is written when its file is
  // closed, after record 5, so the failure comes before RUN.TY1 or the summary is opened.
  run.args = {"in.dat", "RUN", "-N5", "--format=openmetrics"};
  ProgramResult series = RunSrvtally(run);
  EXPECT_EQ(series.err, StartOfRun("in.dat") + Opening("RUN.TY0") + failure + kUnsuccessful);
  EXPECT_EQ(series.status, 1);
  EXPECT_FALSE(FileExists(dir.Path("RUN.TY1")));
  EXPECT_FALSE(FileExists(dir.Path("RUN.SUM")));

  // Standard output is not announced as an opened file, so the failure follows the start of the
  // run directly.
  run.args = {"in.dat", "--format=openmetrics"};
  ProgramResult toStdout = RunSrvtally(run);
  EXPECT_EQ(toStdout.err, StartOfRun("in.dat") + failure + kUnsuccessful);
  EXPECT_EQ(toStdout.status, 1);
}

// One column per label after all others, quoted when it must be; without
// labels the csv is as it was.
TEST(SrvtallyCsvLabels, AddsAColumnPerLabelToEveryFile) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), NineRecords());
  ProgramResult result = Convert(dir, {"in.dat", "RUN", "-N5", "--format=csv", "--label=host=web 1",
                                   "--label", "note=a,\"b\""});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string header =
      "record,time,elapsed,utilization,min_polling_loops,max_polling_loops,bytes_received,"
      "bytes_transmitted,disk_bytes_read,disk_bytes_written,packets_routed,stations_in_use,"
      "host,note\n";
  // Record numbers and times run on from the first file: record 6 is at 500 s, or 00:08:20. A
  // comma or a quote makes the value quoted, with inner quotes doubled; the space in "web 1" does
  // not.
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY1")),
            header +
                "6,1970-01-01T00:08:20Z,500,40.0,6,10,600,0,0,0,0,30,web 1,\"a,\"\"b\"\"\"\n"
                "7,1970-01-01T00:10:00Z,600,30.0,7,10,700,0,0,0,0,30,web 1,\"a,\"\"b\"\"\"\n"
                "8,1970-01-01T00:11:40Z,700,20.0,8,10,800,0,0,0,0,30,web 1,\"a,\"\"b\"\"\"\n"
                "9,1970-01-01T00:13:20Z,800,10.0,9,10,900,0,0,0,0,30,web 1,\"a,\"\"b\"\"\"\n");
  EXPECT_EQ(ReadFileBytes(dir.Path("RUN.TY0")).substr(0, header.size()), header);
}

// Labels longer than the output buffer (an argument takes up to 128 KiB):
// each line is laid out beside it and written whole.
TEST(SrvtallyDatabaseFormats, WriteLinesLongerThanTheOutputBuffer) {
  ScratchDir dir;
  WriteFileBytes(dir.Path("in.dat"), MakeServerData(kSecond, {kExample, kIdle}));
  // 120 KiB keeps each argument under the limit of 128 KiB for a single one. Five such labels
  // bring a line to over 600 KiB.
  const std::string value(120 * 1024, 'v');
  // The empty second argument holds the place of the format, which the loop fills in for each
  // case.
  std::vector<std::string> args = {"in.dat", ""};
  // The same five labels in the form each format wants: tags for influx, labels for openmetrics,
  // keys for the csv header and columns for its rows. The closing brace of labels is added where
  // the openmetrics text is built.
  std::string tags, labels, keys, columns;
  for (const std::string key : {"a", "b", "c", "d", "e"}) {
    args.push_back("--label=" + key + "=" + value);
    tags += "," + key + "=" + value;
    labels += (labels.empty() ? "{" : ",") + key + "=\"" + value + "\"";
    keys += "," + key;
    columns += "," + value;
  }
  const std::string first = " 699649200.000";
  const std::string second = " 699649200.500";
  // The csv shows times in whole seconds, so its second record, half a second in, has the same
  // time as the first and an elapsed 0. The other two formats keep the fraction.
  const struct {
    const char* format;
    std::string out;
  } kCases[] = {
      {"--format=influx",
       "srvtally" + tags + " utilization=75.0,min_polling_loops=49i,max_polling_loops=200i,"
                           "bytes_received=640i,bytes_transmitted=512i,disk_bytes_read=0i,"
                           "disk_bytes_written=96i,packets_routed=7i,stations_in_use=12i "
                           "699649200000000000\n"
       "srvtally" + tags + " min_polling_loops=5i,max_polling_loops=0i,bytes_received=1i,"
                           "bytes_transmitted=2i,disk_bytes_read=3i,disk_bytes_written=4i,"
                           "packets_routed=5i,stations_in_use=4294967295i 699649200500000000\n"},
      {"--format=openmetrics", Document({{"75.0" + first},
                                         {"49" + first, "5" + second},
                                         {"200" + first, "0" + second},
                                         {"640" + first, "1" + second},
                                         {"512" + first, "2" + second},
                                         {"0" + first, "3" + second},
                                         {"96" + first, "4" + second},
                                         {"7" + first, "5" + second},
                                         {"12" + first, "4294967295" + second}},
                                        labels + "}")},
      {"--format=csv",
       "record,time,elapsed,utilization,min_polling_loops,max_polling_loops,bytes_received,"
       "bytes_transmitted,disk_bytes_read,disk_bytes_written,packets_routed,stations_in_use" +
           keys + "\n1,1992-03-03T19:00:00Z,0,75.0,49,200,640,512,0,96,7,12" + columns +
           "\n2,1992-03-03T19:00:00Z,0,,5,0,1,2,3,4,5,4294967295" + columns + "\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    args[1] = c.format;
    ProgramResult result = Convert(dir, args);
    ASSERT_EQ(result.status, 0) << result.err;
    // Compares with == inside EXPECT_TRUE because EXPECT_EQ would print both texts on a mismatch.
    // The openmetrics one has 17 samples with all labels on each, over 10 MB; the sizes are enough
    // to tell a cut line.
    EXPECT_TRUE(result.out == c.out) << result.out.size() << " bytes, " << c.out.size()
                                     << " expected";
  }
}

}  // namespace
