// Tests of the JSON summary: the whole document of the example run byte
// for byte, the nulls of runs without figures, times far apart, the input
// name's repair and escaping, exact means, the local texts of a run beside
// its text summary's, and the document read back by python3 and jq.
#include "report/json_summary.h"

#include "aggregate/ranges.h"
#include "aggregate/run_statistics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/run_program.h"
#include "support/scoped_tz.h"

namespace {

// The example run: 14:05:09 EST on 3 March 1992, 1 h 30 min 15 s long.
constexpr TestTimes kExampleTimes{699649509, 699649509 + 5415};
// 49 of 200 polling loops is 24.5 percent, which rounds half up to 25, so this record's
// utilization is 75.0.
constexpr StatRecord kExampleRecord{49, 200, 640, 512, 0, 96, 7, 12};
// The absolute path picks the interpreter without a search through PATH.
constexpr char kDebianPython[] = "/usr/bin/python3";

// A run over records, as the driver would hand it over, in the zone of TZ.
struct SummaryRun {
  // The zone is read here through GetTimeZone, so a test must create its ScopedTz before its
  // SummaryRun. The summary ends up holding a pointer to this object's own figures, so a copied or
  // moved SummaryRun would still point into the one it came from.
  explicit SummaryRun(const std::vector<StatRecord>& records) : statistics(new RunStatistics) {
    StatRanges ranges;
    InitRanges(&ranges);
    InitRunStatistics(statistics.get());
    for (const StatRecord& record : records) {
      // Ranges and statistics are separate accumulators: the first gives the lower and upper
      // values, the second feeds the means and percentiles. Both have to see each record, or the
      // document would mix figures of different runs.
      UpdateRanges(&ranges, record, DecideVectorPaths());
      UpdateRunStatistics(statistics.get(), record);
    }
    // The figures are a snapshot of the statistics, so they are taken once, after the last record.
    SummarizeRunStatistics(*statistics, &figures);
    summary.lowest = ranges.lowest;
    summary.highest = ranges.highest;
    summary.version = "1.3.0";
    summary.input = "run.dat";
    summary.times = kExampleTimes;
    summary.recordsRead = static_cast<std::int64_t>(records.size());
    summary.recordsWritten = summary.recordsRead;
    summary.partialRecordBytes = 0;
    summary.medianMode = false;
    // With medianMode false this value stays out of the document: the example run shows
    // "median_group": null in spite of the 60 here.
    summary.medianGroup = 60;
    // A null list is valid input and shows as an empty array, "output_files": [].
    summary.outputFiles = nullptr;
    summary.figures = &figures;
    summary.zone = GetTimeZone();
  }
  JsonSummary summary{};
  std::unique_ptr<RunStatistics> statistics;
  RunFigures figures;
};

// Writes the summary into a file of scratch, name, and returns its bytes.
std::string WriteDocument(const JsonSummary& summary, const ScratchDir& scratch,
                          const std::string& name = "run.json") {
  const std::string path = scratch.Path(name);
  // O_TRUNC lets a test write several documents under one name in the same scratch directory. The
  // earlier text is not lost to the test, since it was returned as a string.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The checks here are EXPECT and not ASSERT because a fatal gtest assertion returns without a
  // value, which does not compile in a function that returns a string.
  EXPECT_LE(0, fd);
  auto stream = std::make_unique<OutputStream>();
  AttachOutputStream(stream.get(), fd);
  EXPECT_EQ(0, WriteJsonSummary(summary, stream.get()));
  // The stream buffers what it is given, so it has to be closed before the file is read back, or
  // the end of the document could be missing.
  EXPECT_EQ(0, CloseOutputStream(stream.get()));
  return ReadFileBytes(path);
}

// Runs python3 (Debian's, with its json module) on the document at path:
// script gets the parsed document as d and prints one line per check.
std::string AskPython(const std::string& path, const std::string& script,
                      const ScratchDir& scratch) {
  // The path travels as an argument and is not pasted into the script, so it needs no quoting. A
  // document that does not parse ends python with a nonzero status, and the check below then shows
  // its error output.
  const CommandResult result = RunCommand(
      {kDebianPython, "-c", "import json,sys\nd=json.load(open(sys.argv[1],'rb'))\n" + script,
       path},
      "", {}, scratch);
  EXPECT_EQ(0, result.status) << result.err;
  return result.out;
}

// The raw string opens right at the brace and ends with a newline after the last one, both part of
// the comparison. Means carry three decimals, utilization figures one. The end time is 699649509 +
// 5415 = 699654924, and the local texts lie five hours behind UTC. With a single record every
// lower, upper and percentile equals that record's own value.
constexpr char kExampleDocument[] = R"({
  "format_version": 1,
  "program": "srvtally",
  "version": "1.3.0",
  "input": "run.dat",
  "start": {
    "epoch": 699649509,
    "utc": "1992-03-03T19:05:09Z",
    "local": "Tue Mar 03 14:05:09 1992"
  },
  "end": {
    "epoch": 699654924,
    "utc": "1992-03-03T20:35:24Z",
    "local": "Tue Mar 03 15:35:24 1992"
  },
  "elapsed_s": 5415,
  "records_read": 1,
  "records_written": 1,
  "partial_record_bytes": 0,
  "median_group": null,
  "output_files": [],
  "counters": {
    "min_polling_loops": {
      "lower": 49,
      "upper": 49,
      "mean": 49.000
    },
    "max_polling_loops": {
      "lower": 200,
      "upper": 200,
      "mean": 200.000
    },
    "bytes_received": {
      "lower": 640,
      "upper": 640,
      "mean": 640.000
    },
    "bytes_transmitted": {
      "lower": 512,
      "upper": 512,
      "mean": 512.000
    },
    "disk_bytes_read": {
      "lower": 0,
      "upper": 0,
      "mean": 0.000
    },
    "disk_bytes_written": {
      "lower": 96,
      "upper": 96,
      "mean": 96.000
    },
    "packets_routed": {
      "lower": 7,
      "upper": 7,
      "mean": 7.000
    },
    "stations_in_use": {
      "lower": 12,
      "upper": 12,
      "mean": 12.000
    }
  },
  "utilization": {
    "count": 1,
    "lowest": 75.0,
    "highest": 75.0,
    "mean": 75.000,
    "p50": 75.0,
    "p90": 75.0,
    "p95": 75.0,
    "p99": 75.0
  }
}
)";

TEST(WriteJsonSummary, WritesTheExampleRunByteForByte) {
  // The zone is set first because the SummaryRun constructor reads it; the expected local texts
  // hold for this zone only.
  ScopedTz tz("EST5EDT");
  ScratchDir scratch;
  SummaryRun run({kExampleRecord});
  EXPECT_EQ(kExampleDocument, WriteDocument(run.summary, scratch));
}

// The utilization member and the counters' first member of a document.
std::string Member(const std::string& document, const std::string& key) {
  // The two leading spaces and the closing "\n  }" are the indentation of a member at the top
  // level. Braces nested deeper have more spaces before them and do not end the search.
  const std::size_t start = document.find("  \"" + key + "\": {");
  // The returned text can't equal an expected member, so a lost key fails the comparison with its
  // name in the message.
  if (start == std::string::npos) return "missing " + key;
  // The 4 is the length of "\n  }", so the closing brace is part of the result.
  return document.substr(start, document.find("\n  }", start) + 4 - start);
}

TEST(WriteJsonSummary, WritesNullsWhereARunHasNoValues) {
  ScopedTz tz("EST5EDT");
  ScratchDir scratch;
  SummaryRun empty({});
  const std::string document = WriteDocument(empty.summary, scratch);
  // The newline and two spaces tie the match to a line of its own at the top level.
  EXPECT_NE(std::string::npos, document.find("\n  \"records_read\": 0,\n"));
  const std::string nullCounter =
      "{\n      \"lower\": null,\n      \"upper\": null,\n      \"mean\": null\n    }";
  for (const char* name : {"min_polling_loops", "max_polling_loops", "stations_in_use"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::string::npos, document.find(std::string("\"") + name + "\": " + nullCounter));
  }
  // The count stays a number, 0, while the values drawn from the figures turn to null. The same
  // text is expected for a run without records and for one whose records have no figure.
  const std::string noFigures =
      "  \"utilization\": {\n"
      "    \"count\": 0,\n"
      "    \"lowest\": null,\n"
      "    \"highest\": null,\n"
      "    \"mean\": null,\n"
      "    \"p50\": null,\n"
      "    \"p90\": null,\n"
      "    \"p95\": null,\n"
      "    \"p99\": null\n"
      "  }";
  EXPECT_EQ(noFigures, Member(document, "utilization"));

  // Records whose maximum is 0 have counters but no utilization figure.
  SummaryRun idle({{0, 0, 1, 2, 3, 4, 5, 6}, {9, 0, 1, 2, 3, 4, 5, 7}});
  const std::string idleDocument = WriteDocument(idle.summary, scratch);
  EXPECT_EQ(noFigures, Member(idleDocument, "utilization"));
  // The counters are still averaged over both records: (0 + 9) / 2 = 4.5 here and (6 + 7) / 2 =
  // 6.5 below.
  EXPECT_NE(std::string::npos,
            idleDocument.find("\"min_polling_loops\": {\n      \"lower\": 0,\n"
                              "      \"upper\": 9,\n      \"mean\": 4.500\n"));
  EXPECT_NE(std::string::npos,
            idleDocument.find("\"stations_in_use\": {\n      \"lower\": 6,\n"
                              "      \"upper\": 7,\n      \"mean\": 6.500\n"));
}

TEST(WriteJsonSummary, GivesTheSummaryRangesTheMeansAndTheMedianRun) {
  ScopedTz tz("EST5EDT");
  ScratchDir scratch;
  // The sums of this test pass 32 bits: bytesReceived adds up to 12884901885, so a 32-bit sum
  // would give a wrong mean.
  constexpr std::uint32_t kAllSet = 4294967295u;
  // maxPollingLoops' upper value is the last record's; values from 2^31 up
  // show unsigned, as the text summary shows them.
  SummaryRun run({{10, 300, kAllSet, 2147483648u, 0, 0, 0, 1},
           {20, 900, kAllSet, 2147483647u, 0, 0, 0, 1},
           {30, 100, kAllSet - 1, 0, 0, 0, 0, 2},
           {350, 100, 1, 0, 0, 0, 0, 2}});
  // Utilization figures 97.0, 98.0, 70.0 and -250.0: p50 is rank 2 of 4.
  run.summary.recordsWritten = 1;
  run.summary.partialRecordBytes = 31;
  // Only the summary's fields are set; no grouping takes place in this test. The ranges and means
  // still come from all four records, although one is given as written.
  run.summary.medianMode = true;
  run.summary.medianGroup = 3;
  const std::vector<std::string> files = {"out/RUN.TY0", "out/RUN.TY1"};
  // The summary keeps a pointer to the vector, which therefore has to live until the document is
  // written.
  run.summary.outputFiles = &files;
  const std::string path = scratch.Path("median.json");
  WriteDocument(run.summary, scratch, "median.json");
  // The means are 410 / 4 = 102.5, 1400 / 4 = 350 and 12884901885 / 4 = 3221225471.25. The
  // utilization mean is (97 + 98 + 70 - 250) / 4 = 3.75. In ascending order the figures are -250,
  // 70, 97 and 98, so rank 2 gives a p50 of 70.0, and p90, p95 and p99 all fall on rank 4, 98.0.
  EXPECT_EQ(
      "3 1 31 ['out/RUN.TY0', 'out/RUN.TY1']\n"
      "min_polling_loops 10 350 102.5\n"
      "max_polling_loops 100 100 350.0\n"
      "bytes_received 1 4294967295 3221225471.25\n"
      "bytes_transmitted 0 2147483648 1073741823.75\n"
      "stations_in_use 1 2 1.5\n"
      "4 -250.0 98.0 3.75 [70.0, 98.0, 98.0, 98.0]\n",
      AskPython(path,
                "print(d['median_group'], d['records_written'], d['partial_record_bytes'],"
                " d['output_files'])\n"
                "for k in ['min_polling_loops', 'max_polling_loops', 'bytes_received',"
                " 'bytes_transmitted', 'stations_in_use']:\n"
                "  c = d['counters'][k]; print(k, c['lower'], c['upper'], c['mean'])\n"
                "u = d['utilization']\n"
                "print(u['count'], u['lowest'], u['highest'], u['mean'],"
                " [u[p] for p in ['p50', 'p90', 'p95', 'p99']])\n",
                scratch));
}

TEST(WriteJsonSummary, ParsesWithPythonAndJqAndPassesTheReadmeGate) {
  ScopedTz tz("EST5EDT");
  ScratchDir scratch;
  std::vector<StatRecord> records;
  // Figures 100 - round(x / 2) for x = 0 to 149 and 0 to 49: the ten
  // highest are 100.0 twice, 99.0 and 98.0 four times each, so p95 (rank
  // 190) is 97.0.
  for (std::uint32_t i = 0; i < 200; ++i) records.push_back({i % 150, 200, i, 0, 0, 0, 0, 0});
  SummaryRun run(records);
  const std::vector<std::string> files = {"RUN.TY0"};
  run.summary.outputFiles = &files;
  // The name holds a quote, a backslash and a control character, so both parsers have to undo each
  // kind of escape.
  run.summary.input = "in\"put\\\x01.dat";
  const std::string path = scratch.Path("run.json");
  WriteDocument(run.summary, scratch);

  const CommandResult tool =
      RunCommand({kDebianPython, "-m", "json.tool", path}, "", {}, scratch);
  EXPECT_EQ(0, tool.status) << tool.err;
  EXPECT_NE(std::string::npos, tool.out.find("\"format_version\": 1,"));

  // The @json filter escapes the parsed name again, so the expected text shows that jq read the
  // original bytes. The figure 97.0 is expected in jq's shorter form, 97.
  const CommandResult fields = RunCommand(
      {"jq", "-r", "[.input, .utilization.p95, .counters.bytes_received.upper] | @json", path},
      "", {}, scratch);
  EXPECT_EQ(0, fields.status) << fields.err;
  EXPECT_EQ("[\"in\\\"put\\\\\\u0001.dat\",97,199]\n", fields.out);
  // With -e, jq turns its last result into the exit status: 0 for true, 1 for false or null. The
  // p95 of 97.0 is below 98, so this gate passes.
  const CommandResult pass =
      RunCommand({"jq", "-e", ".utilization.p95 < 98", path}, "", {}, scratch);
  EXPECT_EQ(0, pass.status) << pass.out << pass.err;
  const CommandResult fail =
      RunCommand({"jq", "-e", ".utilization.p95 < 90", path}, "", {}, scratch);
  // The exact status 1 tells a false comparison, 97 < 90, from a jq error, which ends with a
  // higher status.
  EXPECT_EQ(1, fail.status) << fail.out << fail.err;
}

// The header's times are 32-bit, their difference is not.
TEST(WriteJsonSummary, GivesTheElapsedSecondsOfTimesMoreThan68YearsApart) {
  ScopedTz tz("UTC0");
  ScratchDir scratch;
  // The first difference, 2147483647 + 1, is the smallest that no longer fits a signed 32-bit
  // integer. The other two are the widest in each direction, and an end before the start gives a
  // negative number, not null.
  const struct {
    TestTimes times;
    const char* elapsed;
  } kCases[] = {
      {{-1, INT32_MAX}, "\n  \"elapsed_s\": 2147483648,\n"},
      {{INT32_MIN, INT32_MAX}, "\n  \"elapsed_s\": 4294967295,\n"},
      {{INT32_MAX, INT32_MIN}, "\n  \"elapsed_s\": -4294967295,\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.elapsed);
    SummaryRun run({kExampleRecord});
    run.summary.times = c.times;
    EXPECT_NE(std::string::npos, WriteDocument(run.summary, scratch).find(c.elapsed));
  }
}

// A utilization mean just below zero, -1.0 over 2001 records, shows as 0.
TEST(WriteJsonSummary, ShowsAMeanThatRoundsToZeroWithoutASign) {
  ScopedTz tz("UTC0");
  ScratchDir scratch;
  // These 2000 records have a figure of 0.0 and the one added below has -1.0. The mean, -1 / 2001,
  // is about -0.00049975, just short of the half that would round to -0.001; printf would show it
  // as -0.000.
  std::vector<StatRecord> records(2000, StatRecord{100, 100, 0, 0, 0, 0, 0, 0});
  records.push_back({101, 100, 0, 0, 0, 0, 0, 0});
  SummaryRun run(records);
  // Only the utilization member is searched, because the byte counters of this run also have a
  // mean of 0.000 and would satisfy the check on their own.
  const std::string utilization = Member(WriteDocument(run.summary, scratch), "utilization");
  EXPECT_NE(std::string::npos, utilization.find("\"lowest\": -1.0,")) << utilization;
  EXPECT_NE(std::string::npos, utilization.find("\"mean\": 0.000,")) << utilization;
}

// One run's text summary and JSON summary show one text for each time, and
// it is date's, in a TZ that the C library reads differently a second time.
TEST(WriteJsonSummary, ShowsTheLocalTextsOfTheTextSummary) {
  ScratchDir scratch;
  // Under the US rules of 1997, daylight time ended at 06:00 UTC on this day, ten seconds after
  // the start. The end of the run, an hour later, lies beyond that change.
  constexpr std::int32_t kStart = 877845590;  // 05:59:50 UTC, Sunday 26 October 1997
  WriteFileBytes(scratch.Path("in.dat"),
                 MakeServerData({kStart, kStart + 3600}, {kExampleRecord}));
  ProgramRun run;
  run.args = {"-q", "in.dat", "out", "--summary-json=run.json"};
  run.dir = scratch.path;
  run.env = {"TZ=EST5EDTX"};
  const ProgramResult result = RunSrvtally(run);
  ASSERT_EQ(0, result.status) << result.err;
  const std::string text = ReadFileBytes(scratch.Path("out.SUM"));
  const std::string json = ReadFileBytes(scratch.Path("run.json"));
  for (std::int32_t time : {kStart, kStart + 3600}) {
    // The expected text is asked of date under the same TZ and not written down here, so the test
    // does not depend on which rule the C library applies to a zone name without one.
    const CommandResult date =
        RunCommand({"date", "-d", "@" + std::to_string(time), "+%a %b %d %H:%M:%S %Y"}, "",
                   {"TZ=EST5EDTX"}, scratch);
    ASSERT_EQ(0, date.status) << date.err;
    const std::string local = date.out.substr(0, date.out.find('\n'));
    SCOPED_TRACE(local);
    // The text summary ends its lines with CR LF. In the JSON document "local" is the last member
    // of its object, so a newline and no comma follows it.
    EXPECT_NE(std::string::npos, text.find("Time:," + local + "\r\n")) << text;
    EXPECT_NE(std::string::npos, json.find("\"local\": \"" + local + "\"\n")) << json;
  }
}

TEST(WriteJsonSummary, FailsWhenTheStreamCannotBeWritten) {
  ScopedTz tz("EST5EDT");
  SummaryRun run({kExampleRecord});
  // The device /dev/full can be opened for writing, but each write to it fails with ENOSPC.
  const int fd = open("/dev/full", O_WRONLY);
  ASSERT_LE(0, fd);
  auto stream = std::make_unique<OutputStream>();
  AttachOutputStream(stream.get(), fd);
  // The failure has to show in this result, before any call of CloseOutputStream, although the
  // stream buffers its output.
  EXPECT_EQ(-1, WriteJsonSummary(run.summary, stream.get()));
  close(fd);
}

TEST(AppendJsonString, EscapesControlsAndRepairsBytesThatAreNotUtf8) {
  // The bytes EF BF BD are U+FFFD, the replacement character. A sequence that begins well and is
  // cut off becomes one of them, however many bytes it had: E2 82 gives one. Where a byte can't
  // follow its lead, each byte is replaced by itself: ED A0 80 gives three and F4 90 80 80 four.
  const struct {
    const char* name;
    // A std::string and not a char pointer, because one case holds a NUL byte and has to carry its
    // length.
    std::string text;
    const char* json;
  } kCases[] = {
      {"plain", "data/run 1.dat", R"("data/run 1.dat")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\n\t\r\b\f", R"("\n\t\r\b\f")"},
      {"other controls", std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"valid UTF-8 kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88\""},
      {"latin-1 byte", "caf\xE9.dat", "\"caf\xEF\xBF\xBD.dat\""},
      {"cut-off sequence", "a\xE2\x82", "\"a\xEF\xBF\xBD\""},
      {"cut-off then ASCII", "\xE2\x82x", "\"\xEF\xBF\xBDx\""},
      {"stray continuations", "\x80\xBF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"four-byte cut", "\xF0\x9F\x93", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string json;
    // The function appends, and adds the surrounding quotes itself, so each case starts with an
    // empty string.
    AppendJsonString(c.text, &json);
    EXPECT_EQ(c.json, json);
  }
}

TEST(AppendJsonString, RepairsInputNamesAsPythonDecodesThem) {
  ScopedTz tz("EST5EDT");
  ScratchDir scratch;
  std::mt19937 random(18);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string names[40];
  for (std::string& name : names) {
    const int length = byte(random) % 12 + 1;
    for (int i = 0; i < length; ++i) {
      // Mostly lead and continuation bytes, so that sequences form and break.
      const int value = byte(random);
      // Values below 64, a quarter of them, stay ASCII and include NUL. The others get their top
      // bit set: 65 becomes C1, 130 stays 82 in hexadecimal.
      name.push_back(static_cast<char>(value < 64 ? value : 0x80 | (value & 0x7F)));
    }
  }
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SummaryRun run({kExampleRecord});
    run.summary.input = names[i];
    const std::string name = "name" + std::to_string(i);
    WriteDocument(run.summary, scratch, name + ".json");
    // The raw name goes through a file because a command argument ends at the first NUL, which a
    // name here may contain.
    WriteFileBytes(scratch.Path(name + ".raw"), names[i]);
    // The path is kept without an ending; the script adds .json and .raw to it.
    paths.push_back(scratch.Path(name));
  }
  std::vector<std::string> argv = {
      kDebianPython, "-c",
      "import json,sys\n"
      "for p in sys.argv[1:]:\n"
      "  d = json.load(open(p + '.json', 'rb'))\n"
      "  raw = open(p + '.raw', 'rb').read()\n"
      "  print('ok' if d['input'] == raw.decode('utf-8', 'replace') else 'differs: ' + p)\n"};
  // All the documents go to one python process, which spares a start of the interpreter for each
  // name.
  argv.insert(argv.end(), paths.begin(), paths.end());
  const CommandResult result = RunCommand(argv, "", {}, scratch);
  EXPECT_EQ(0, result.status) << result.err;
  // The script prints one line for each path in order, so a name that was repaired differently
  // shows up with its path in the failure message.
  std::string allOk;
  for (std::size_t i = 0; i < paths.size(); ++i) allOk += "ok\n";
  EXPECT_EQ(allOk, result.out);
}

// value in decimal.
std::string Decimal(CounterSum value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

TEST(AppendQuotient, PrintsTheQuotientAsPrintfDoes) {
  std::mt19937_64 random(18);
  std::uniform_int_distribution<std::int64_t> numerator(-3000000, 3000000);
  std::uniform_int_distribution<std::uint64_t> denominator(1, 20000);
  for (int i = 0; i < 20000; ++i) {
    // 1/16 to 15/16 are halves in binary too; 28271/80 is a decimal half.
    std::int64_t n = i < 16 ? i : numerator(random);
    // Sixteenths are exact doubles, so some are true ties at the fourth decimal, which printf
    // rounds to the even digit: 1/16 = 0.0625 prints as 0.062 and 3/16 = 0.1875 as 0.188.
    std::uint64_t d = i < 16 ? 16 : denominator(random);
    // The quotient 353.3875 looks like a tie in decimal but has no exact double, so the nearest
    // double decides which way it rounds.
    if (i == 16) n = 28271, d = 80;
    char expected[64];
    // Operands below 2^53 are exact doubles, and the division rounds once.
    std::snprintf(expected, sizeof expected, "%.3f",
                  static_cast<double>(n) / static_cast<double>(d));
    std::string actual;
    AppendQuotient(n, d, &actual);
    ASSERT_EQ(expected, actual) << n << "/" << d;
  }
}

TEST(AppendQuotient, PrintsNoSignForANegativeQuotientThatRoundsToZero) {
  // The rounded value decides the sign, not the numerator: -4/10000 loses its sign, while -4/8000
  // rounds to -0.001 and keeps it.
  const struct {
    SignedSum numerator;
    CounterSum denominator;
    const char* text;
  } kCases[] = {
      {-1, 2001, "0.000"},   {-4, 10000, "0.000"}, {0, 7, "0.000"},
      {-4, 8000, "-0.001"},  // 0.0005 is a little more as a double
      {-1, 1000, "-0.001"},  {-5, 10, "-0.500"},   {-10, 1, "-10.000"},
  };
  for (const auto& c : kCases) {
    std::string text;
    AppendQuotient(c.numerator, c.denominator, &text);
    // The casts are for the message only, since streams can't print the wide types; the operands
    // here fit in 64 bits.
    EXPECT_EQ(c.text, text) << static_cast<long long>(c.numerator) << "/"
                            << static_cast<unsigned long long>(c.denominator);
  }
}

TEST(AppendQuotient, RoundsSumsBeyondADoubleOnceAsPythonDivides) {
  ScratchDir scratch;
  // Python divides two integers of any size with one rounding to a double.
  std::mt19937_64 random(18);
  // The first two numerators need 96 bits; the second lies one below an exact multiple, and its
  // quotient rounds back up to 4294967295. The last quotient is 2^53 + 1, halfway between two
  // doubles, where rounding the operands first as well could change the result.
  std::vector<std::pair<CounterSum, CounterSum>> cases = {
      {CounterSum{4294967295u} << 64, CounterSum{1} << 64},
      {(CounterSum{4294967295u} << 64) - 1, CounterSum{1} << 64},
      {(CounterSum{3} << 96) + 1, 3},
      {1, CounterSum{1} << 66},
      {CounterSum{9007199254740993u} * 1000, 1000},
  };
  for (int i = 0; i < 200; ++i) {
    // The shift binds before the or, so this is a number of 1 to 64 bits whose lowest bit is set.
    // It is never 0 and can serve as a denominator and as a modulus.
    const CounterSum records = random() >> (random() % 64) | 1;
    // The quotient is a 32-bit whole part plus a fraction below 1, like a mean of 32-bit counters.
    // The sum stays below 2^96, so it also fits the signed type.
    const CounterSum sum = records * (random() >> 32) + (random() % records);
    cases.emplace_back(sum, records);
  }
  // A quotient that prints as zero has no sign (1 / 2^66 above).
  std::vector<std::string> argv = {kDebianPython, "-c",
                                   "import sys\n"
                                   "def show(q):\n"
                                   "  t = '%.3f' % q\n"
                                   "  return t.lstrip('-') if float(t) == 0 else t\n"
                                   "a = sys.argv[1:]\n"
                                   "for n, d in zip(a[0::2], a[1::2]):\n"
                                   "  print(show(int(n) / int(d)))\n"
                                   "  print(show(-int(n) / int(d)))\n"};
  // All results collect in one string, in the order the script prints them: the quotient, then its
  // negative, each on its own line.
  std::string actual;
  for (const auto& [n, d] : cases) {
    argv.push_back(Decimal(n));
    argv.push_back(Decimal(d));
    AppendQuotient(static_cast<SignedSum>(n), d, &actual);
    actual.push_back('\n');
    // The cast comes before the minus, because negating the unsigned value would wrap around to a
    // huge positive one.
    AppendQuotient(-static_cast<SignedSum>(n), d, &actual);
    actual.push_back('\n');
  }
  const CommandResult result = RunCommand(argv, "", {}, scratch);
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ(result.out, actual);
}

}  // namespace
