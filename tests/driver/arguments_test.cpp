// The argument scan: switches in either case and with either prefix,
// numbers in the atol manner, paths in order, the long options and their
// ranges, and the reason line before the usage screen.
#include "driver/arguments.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

// Keeps what one scan left behind: the returned code, the options and the reason text. The options
// matter after a refusal too, since several tests check which values were recorded before the scan
// stopped.
struct Scan {
  int result;
  // Where no argument sets a value, the tests expect its default here: 7200 items per file, a
  // median group of 60, an interval of 0 and -1 threads.
  RunOptions options;
  std::string reason;
};

// Puts the program name in front as argv[0], so an empty list of words becomes an argc of 1, as
// when the program is started without arguments.
Scan ScanLine(std::vector<std::string> words) {
  std::vector<const char*> argv{"srvtally"};
  // The pointers refer to the text inside words, a parameter that lives until the return, so they
  // hold for the whole scan. Unlike the argv of main, the array has no null after the last word;
  // the scan has to stop by the count.
  for (const std::string& word : words) argv.push_back(word.c_str());
  Scan scan;
  scan.result =
      ScanArguments(static_cast<int>(argv.size()), argv.data(), &scan.options, &scan.reason);
  return scan;
}

// Names a case in a failure message. The brackets keep empty words and blanks visible: {"", "-S"}
// becomes "[][-S]".
std::string Words(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += "[" + word + "]";
  return text;
}

// The usage screen as Usage writes it to standard error.
std::string UsageScreen() {
  // open_memstream allocates the buffer and stores its address and length through these two
  // pointers, which must therefore stay in scope until the stream is closed.
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  // With false the text lacks the options that --help adds; the Usage test below relies on that
  // difference.
  Usage(stream, false);
  // Closing flushes the stream and settles text and size. Reading them before this could give an
  // old address or a short length.
  std::fclose(stream);
  // Copied by length, since the buffer is released next and the string must outlive it.
  std::string screen(text, size);
  // The buffer belongs to the caller once the stream is closed, and fclose does not release it.
  std::free(text);
  return screen;
}

// Checks just the code and the start of the reason for each line; the exact wording is left to
// SaysWhyBeforeTheUsageScreen, which runs the program itself.
TEST(ScanArguments, ShowsUsageForCommandLinesThatCannotRun) {
  // Each line has one thing that stops it. -N4294967296 is 2^32, whose low 32 bits are 0, so it
  // falls under the same rule as -N0; the next number up, 4294967297, is accepted as 1 in
  // AppliesSwitchesInOrder. The line {"", "-S"} fails because an empty argument does not count as
  // the input path.
  const std::vector<std::string> kLines[] = {
      {},
      {"-X"},
      {"in.dat", "/"},
      {"in.dat", "-Z"},
      {"in.dat", "-1"},
      {"in.dat", "out", "-"},  // a lone "-" after both paths
      {"in.dat", "-N"},
      {"in.dat", "/n"},
      {"in.dat", "-N0"},
      {"in.dat", "-Nabc"},
      {"in.dat", "-N4294967296"},
      {"in.dat", "-N-5"},  // a limit below 1 would drop every median line
      {"in.dat", "out", "third"},
      {"in.dat", "/TMP"},  // no other '/': the switch letter T
      {"in.dat", "--bogus"},
      {"in.dat", "---"},
      {"", "-S"},
      {"in.dat", "--format=csV"},
      {"in.dat", "--format="},
      {"in.dat", "--format"},
      {"in.dat", "--interval=0"},
      {"in.dat", "--interval=-5"},
      {"in.dat", "--interval=1.5"},
      {"in.dat", "--interval= 5"},
      {"in.dat", "--interval="},
      {"in.dat", "--summary-json="},
      {"in.dat", "--summary-json=-"},  // standard output carries the data lines
      {"in.dat", "--force=yes"},
      {"in.dat", "--Quiet"},
  };
  for (const auto& line : kLines) {
    SCOPED_TRACE(Words(line));
    Scan scan = ScanLine(line);
    EXPECT_EQ(scan.result, SHOW_USAGE);
    // A search by rfind from position 0 can match at the very start and nowhere else, so a result
    // of 0 means the reason begins with the prefix.
    EXPECT_EQ(scan.reason.rfind("SRVTALLY: ", 0), 0u) << scan.reason;
  }
}

// A later switch overrides an earlier one of the same kind, and a letter works in either case.
// Text after the letter of -X is ignored: -Xanything is the same as -X.
TEST(ScanArguments, AppliesSwitchesInOrder) {
  // The number after N is read as atol reads it: leading blanks and a plus sign are accepted and
  // reading stops at the first other character, so "-N12abc" gives 12 and "/n 30" gives 30. The
  // result is cut to 32 bits: 4294967297 is 2^32 + 1 and leaves 1, while 2147483647 is the largest
  // value that fits.
  const struct {
    std::vector<std::string> line;
    OutputFormat format;
    std::int32_t itemsPerFile;
  } kCases[] = {
      {{"in.dat"}, FORMAT_LOTUS, 7200},
      {{"in.dat", "-x"}, FORMAT_EXCEL, 7200},
      {{"in.dat", "/S"}, FORMAT_SCREEN, 7200},
      {{"in.dat", "-Xanything"}, FORMAT_EXCEL, 7200},
      {{"in.dat", "-S", "-X"}, FORMAT_EXCEL, 7200},
      {{"in.dat", "-X", "-S"}, FORMAT_SCREEN, 7200},
      {{"in.dat", "-X", "-L"}, FORMAT_LOTUS, 7200},
      {{"in.dat", "-l"}, FORMAT_LOTUS, 7200},
      {{"in.dat", "-N12abc"}, FORMAT_LOTUS, 12},
      {{"in.dat", "/n 30"}, FORMAT_LOTUS, 30},
      {{"in.dat", "-N+9"}, FORMAT_LOTUS, 9},
      {{"in.dat", "-N5", "-N7"}, FORMAT_LOTUS, 7},
      {{"in.dat", "-N4294967297"}, FORMAT_LOTUS, 1},
      {{"in.dat", "-N2147483647"}, FORMAT_LOTUS, 2147483647},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Words(c.line));
    Scan scan = ScanLine(c.line);
    // ASSERT ends the whole test at the first line refused, because the options of a refused line
    // would only add misleading failures below.
    ASSERT_EQ(scan.result, RESULT_OK);
    EXPECT_EQ(scan.options.format, c.format);
    EXPECT_EQ(scan.options.itemsPerFile, c.itemsPerFile);
    // None of these lines has -M, so median mode must stay off whatever the format or the item
    // limit.
    EXPECT_FALSE(scan.options.medianMode);
  }
}

TEST(ScanArguments, TakesPathsInOrderAroundSwitches) {
  // The same two paths and one switch in different places must give the same options; the order of
  // the paths among themselves decides which is input and which is output.
  const std::vector<std::string> kLines[] = {
      {"in.dat", "-X", "out"},
      {"-X", "in.dat", "out"},
      {"in.dat", "out", "-X"},
      {"", "in.dat", "", "out", "-X"},  // empty arguments fill nothing
  };
  for (const auto& line : kLines) {
    SCOPED_TRACE(Words(line));
    Scan scan = ScanLine(line);
    ASSERT_EQ(scan.result, RESULT_OK);
    EXPECT_EQ(scan.options.inputPath, "in.dat");
    EXPECT_EQ(scan.options.outputPath, "out");
    EXPECT_EQ(scan.options.format, FORMAT_EXCEL);
  }
  // At 5000 characters this is longer than the 4096 of PATH_MAX on Linux, so a fixed path buffer
  // of that size would cut it. The scan has to keep the text whole and leave any complaint to the
  // opening of the file.
  std::string longPath(5000, 'p');
  Scan scan = ScanLine({longPath});
  EXPECT_EQ(scan.options.inputPath, longPath);
  // One path fills the input alone; the output path stays empty, which the scan also uses for
  // standard output.
  EXPECT_TRUE(scan.options.outputPath.empty());
}

// Which arguments are switches and which are paths: a '/' after the first
// character makes a path, and "--" makes every later argument a path.
TEST(ScanArguments, TellsAbsolutePathsAndArgumentsAfterDashDashFromSwitches) {
  // The first "--" ends the switches and is dropped, but a second one is an ordinary name: {"--",
  // "--", "--help"} gives the input "--" and the output "--help". In {"/x/", "-X"} the second
  // slash makes a path of what would otherwise be the switch x.
  const struct {
    std::vector<std::string> line;
    int result;
    const char* inputPath;
    const char* outputPath;
    OutputFormat format;
  } kCases[] = {
      {{"in.dat", "/X"}, RESULT_OK, "in.dat", "", FORMAT_EXCEL},
      {{"in.dat", "/N100"}, RESULT_OK, "in.dat", "", FORMAT_LOTUS},
      {{"/x/", "-X"}, RESULT_OK, "/x/", "", FORMAT_EXCEL},
      {{"/tmp/a.dat"}, RESULT_OK, "/tmp/a.dat", "", FORMAT_LOTUS},
      {{"/tmp/a.dat", "/tmp/out", "/S"}, RESULT_OK, "/tmp/a.dat", "/tmp/out", FORMAT_SCREEN},
      {{"//host/a"}, RESULT_OK, "//host/a", "", FORMAT_LOTUS},
      {{"in.dat", "/TMP/OUT"}, RESULT_OK, "in.dat", "/TMP/OUT", FORMAT_LOTUS},
      {{"--"}, SHOW_USAGE, "", "", FORMAT_LOTUS},  // "--" is no path
      {{"in.dat", "--"}, RESULT_OK, "in.dat", "", FORMAT_LOTUS},
      {{"--", "-L"}, RESULT_OK, "-L", "", FORMAT_LOTUS},
      {{"-X", "--", "-odd.dat", "/data.dat"}, RESULT_OK, "-odd.dat", "/data.dat", FORMAT_EXCEL},
      {{"--", "--", "--help"}, RESULT_OK, "--", "--help", FORMAT_LOTUS},
      {{"--", "", "in.dat"}, RESULT_OK, "in.dat", "", FORMAT_LOTUS},
      {{"--", "a", "b", "c"}, SHOW_USAGE, "a", "b", FORMAT_LOTUS},
      {{"a", "--", "b", "c"}, SHOW_USAGE, "a", "b", FORMAT_LOTUS},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Words(c.line));
    Scan scan = ScanLine(c.line);
    EXPECT_EQ(scan.result, c.result);
    // Checked for refused lines as well: with {"--", "a", "b", "c"} the scan stops at c, but a and
    // b have already been stored.
    EXPECT_EQ(scan.options.inputPath, c.inputPath);
    EXPECT_EQ(scan.options.outputPath, c.outputPath);
    EXPECT_EQ(scan.options.format, c.format);
  }
}

// Standard output named as the output path is standard output, as no
// output path is; it still takes the second path's place.
TEST(ScanArguments, ReadsStandardOutputByNameAsNoOutputPath) {
  // The names are compared as whole text, so "/dev/stdout/" with its final slash and "/dev/fd/2"
  // remain ordinary output paths. In {"in.dat", "-", "out"} the output path is still empty when
  // "out" arrives, yet "out" is a third path; an empty output path therefore cannot serve as the
  // sign that the second place is free.
  const struct {
    std::vector<std::string> line;
    int result;
    const char* inputPath;
    const char* outputPath;
  } kCases[] = {
      {{"in.dat", "-"}, RESULT_OK, "in.dat", ""},
      {{"in.dat", "/dev/stdout"}, RESULT_OK, "in.dat", ""},
      {{"in.dat", "/dev/fd/1"}, RESULT_OK, "in.dat", ""},
      {{"in.dat", "/proc/self/fd/1"}, RESULT_OK, "in.dat", ""},
      {{"-", "-", "-X"}, RESULT_OK, "-", ""},
      {{"--", "in.dat", "-"}, RESULT_OK, "in.dat", ""},
      {{"in.dat", "", "-"}, RESULT_OK, "in.dat", ""},
      {{"in.dat", "/dev/fd/2"}, RESULT_OK, "in.dat", "/dev/fd/2"},
      {{"in.dat", "/dev/stdout/"}, RESULT_OK, "in.dat", "/dev/stdout/"},
      {{"in.dat", "-", "out"}, SHOW_USAGE, "in.dat", ""},
      {{"in.dat", "/dev/stdout", "-"}, SHOW_USAGE, "in.dat", ""},
      {{"in.dat", "out", "-"}, SHOW_USAGE, "in.dat", "out"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Words(c.line));
    Scan scan = ScanLine(c.line);
    EXPECT_EQ(scan.result, c.result);
    EXPECT_EQ(scan.options.inputPath, c.inputPath);
    EXPECT_EQ(scan.options.outputPath, c.outputPath);
  }
}

// --help and --version act where the scan reaches them: a command line
// that fails before them shows the usage screen, and one that would fail
// after them is never looked at.
TEST(ScanArguments, AnswersHelpAndVersionWhereTheScanReachesThem) {
  // The pairs show that order decides. {"--help", "a", "b", "c"} answers at the first word,
  // whereas {"a", "b", "c", "--help"} has already failed at c. Between --help and --version, the
  // one that comes first wins. The long names are matched exactly, so --HELP and --help=x are
  // refused.
  const struct {
    std::vector<std::string> line;
    int result;
  } kCases[] = {
      {{"--help"}, SHOW_HELP},
      {{"--version"}, SHOW_VERSION},
      {{"in.dat", "out", "--help"}, SHOW_HELP},
      {{"--help", "-Z"}, SHOW_HELP},
      {{"--help", "a", "b", "c"}, SHOW_HELP},
      {{"-Z", "--help"}, SHOW_USAGE},
      {{"a", "b", "c", "--help"}, SHOW_USAGE},
      {{"-M-5", "--help"}, SHOW_HELP},  // the run, not the scan, refuses the group
      {{"--stats=max", "--help"}, SHOW_HELP},  // checks of the whole line come last
      {{"--label", "--help"}, SHOW_USAGE},     // the label's KEY=VALUE
      {{"--version", "--help"}, SHOW_VERSION},
      {{"--help", "--version"}, SHOW_HELP},
      {{"/--help"}, SHOW_USAGE},  // the switch letter '-'
      {{"--HELP"}, SHOW_USAGE},
      {{"--help=x"}, SHOW_USAGE},
      {{"--bogus"}, SHOW_USAGE},
      {{"--", "--help"}, RESULT_OK},  // a file named --help
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Words(c.line));
    EXPECT_EQ(ScanLine(c.line).result, c.result);
  }
}

// The scan records the group; a group below 1 is refused by the run when it
// creates the buffers, so the scan goes on past it.
TEST(ScanArguments, TakesTheMedianGroupFromTheLowSixteenBits) {
  // The number is cut to a signed 16-bit value, and a result of 0 means the default of 60. So
  // 65536 leaves 0 and gives 60, 65537 leaves 1, 65566 leaves 30, and 32768 turns into -32768.
  // Text without digits, as in -mxyz, also reads as 0 and gives 60.
  const struct {
    std::vector<std::string> line;
    int result;
    std::int16_t group;
  } kCases[] = {
      {{"in.dat", "-M"}, RESULT_OK, 60},
      {{"in.dat", "-M0"}, RESULT_OK, 60},
      {{"in.dat", "-mxyz"}, RESULT_OK, 60},
      {{"in.dat", "-M30"}, RESULT_OK, 30},
      {{"in.dat", "/M12abc"}, RESULT_OK, 12},
      {{"in.dat", "-M1"}, RESULT_OK, 1},
      {{"in.dat", "-M65536"}, RESULT_OK, 60},
      {{"in.dat", "-M65537"}, RESULT_OK, 1},
      {{"in.dat", "-M65566"}, RESULT_OK, 30},
      {{"in.dat", "-M32767"}, RESULT_OK, 32767},
      {{"in.dat", "-M5", "-M7"}, RESULT_OK, 7},
      {{"in.dat", "-M-5"}, RESULT_OK, -5},
      {{"in.dat", "-M32768"}, RESULT_OK, -32768},
      {{"in.dat", "-M-5", "-M10"}, RESULT_OK, 10},
      {{"-M-5", "-Z"}, SHOW_USAGE, -5},
      {{"-Z", "-M-5"}, SHOW_USAGE, 60},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Words(c.line));
    Scan scan = ScanLine(c.line);
    EXPECT_EQ(scan.result, c.result);
    // Holds for the refused lines too: {"-M-5", "-Z"} has stored -5 before it stops, while {"-Z",
    // "-M-5"} stops first and keeps the default of 60.
    EXPECT_EQ(scan.options.medianGroup, c.group);
    // Median mode is checked on accepted lines alone, because {"-Z", "-M-5"} ends before the scan
    // gets to its -M.
    if (c.result == RESULT_OK) {
      EXPECT_TRUE(scan.options.medianMode);
    }
  }
}

// The long options, the Q switch and a lone "-" for standard input.
TEST(ScanArguments, TakesTheLongOptionsAndTheQuietSwitch) {
  // --format and the format switches set the same option, so the later one wins in either
  // direction: --format=csv followed by -X gives Excel. The switch Q looks at its letter alone,
  // hence /Quietly is accepted. --summary-json=- is allowed here because "out" takes the data
  // lines and leaves standard output free.
  const struct {
    std::vector<std::string> line;
    OutputFormat format;
    std::int64_t interval;
    const char* json;
    bool force;
    bool quiet;
    const char* inputPath;
  } kCases[] = {
      {{"in.dat", "--format=csv"}, FORMAT_CSV, 0, "", false, false, "in.dat"},
      {{"in.dat", "--format=excel"}, FORMAT_EXCEL, 0, "", false, false, "in.dat"},
      {{"in.dat", "--format=screen"}, FORMAT_SCREEN, 0, "", false, false, "in.dat"},
      {{"in.dat", "--format=influx"}, FORMAT_INFLUX, 0, "", false, false, "in.dat"},
      {{"in.dat", "--format=openmetrics"}, FORMAT_OPENMETRICS, 0, "", false, false, "in.dat"},
      {{"in.dat", "--format=csv", "-X"}, FORMAT_EXCEL, 0, "", false, false, "in.dat"},
      {{"in.dat", "-S", "--format=lotus"}, FORMAT_LOTUS, 0, "", false, false, "in.dat"},
      {{"in.dat", "--interval=15"}, FORMAT_LOTUS, 15, "", false, false, "in.dat"},
      {{"in.dat", "--summary-json=r.json"}, FORMAT_LOTUS, 0, "r.json", false, false, "in.dat"},
      {{"in.dat", "out", "--summary-json=-"}, FORMAT_LOTUS, 0, "-", false, false, "in.dat"},
      {{"--force", "in.dat"}, FORMAT_LOTUS, 0, "", true, false, "in.dat"},
      {{"in.dat", "--quiet"}, FORMAT_LOTUS, 0, "", false, true, "in.dat"},
      {{"in.dat", "-q"}, FORMAT_LOTUS, 0, "", false, true, "in.dat"},
      {{"in.dat", "/Quietly"}, FORMAT_LOTUS, 0, "", false, true, "in.dat"},
      {{"-", "out"}, FORMAT_LOTUS, 0, "", false, false, "-"},
      {{"-X", "-"}, FORMAT_EXCEL, 0, "", false, false, "-"},
      {{"--", "-q"}, FORMAT_LOTUS, 0, "", false, false, "-q"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Words(c.line));
    Scan scan = ScanLine(c.line);
    ASSERT_EQ(scan.result, RESULT_OK);
    EXPECT_EQ(scan.options.format, c.format);
    EXPECT_EQ(scan.options.interval, c.interval);
    EXPECT_EQ(scan.options.summaryJsonPath, c.json);
    EXPECT_EQ(scan.options.force, c.force);
    EXPECT_EQ(scan.options.quiet, c.quiet);
    EXPECT_EQ(scan.options.inputPath, c.inputPath);
  }
}

// The edges of --interval and --threads: digits only, and the value within
// its range; 0 threads are the online CPUs, up to 64.
TEST(ScanArguments, TakesIntervalsAndThreadsOnlyWithinTheirRanges) {
  // The count comes from the machine that runs the test, so the expected number of threads for
  // --threads=0 cannot be a constant.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, which becomes 1 here; a machine with 128 CPUs online gives 64.
  const int cpus = online < 1 ? 1 : online > 64 ? 64 : static_cast<int>(online);
  // Leading zeros do not count against a number: the long row of zeros before 60 still gives 60.
  // The value 18446744073709551620 is 2^64 + 4 and would pass as 4 if the sum wrapped in 64 bits,
  // so its refusal shows that overflow is caught. A sign or a blank is refused here, although -N
  // accepts both.
  const struct {
    const char* argument;
    bool taken;
    std::int64_t interval;
    int threads;
  } kCases[] = {
      {"--interval=1", true, 1, -1},
      {"--interval=2147483647", true, 2147483647, -1},
      {"--interval=000000000000000000000060", true, 60, -1},
      {"--interval=2147483648", false, 0, -1},
      {"--interval=99999999999999999999999", false, 0, -1},
      {"--interval=0", false, 0, -1},
      {"--interval=+5", false, 0, -1},
      {"--threads=1", true, 0, 1},
      {"--threads=64", true, 0, 64},
      {"--threads=08", true, 0, 8},
      {"--threads=0", true, 0, cpus},
      {"--threads=00", true, 0, cpus},
      {"--threads=65", false, 0, -1},
      {"--threads=-1", false, 0, -1},
      {"--threads=+4", false, 0, -1},
      {"--threads=4x", false, 0, -1},
      {"--threads=", false, 0, -1},
      {"--threads= 4", false, 0, -1},
      {"--threads=18446744073709551620", false, 0, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.argument);
    Scan scan = ScanLine({"in.dat", c.argument});
    EXPECT_EQ(scan.result, c.taken ? RESULT_OK : SHOW_USAGE);
    // A refused value must leave no trace: the interval stays 0 and the threads stay -1.
    EXPECT_EQ(scan.options.interval, c.interval);
    EXPECT_EQ(scan.options.threads, c.threads);
  }
  // A repeated option is no error; the later value replaces the earlier one.
  EXPECT_EQ(ScanLine({"in.dat", "--threads=2", "--threads=3"}).options.threads, 3);
}

// The list keeps the order of the command line, not a fixed order of the statistics. A lone median
// is stored as an empty list, the same as without --stats, but in a longer list it is an entry
// like the others.
TEST(ScanArguments, TakesTheGroupStatisticsInTheirOrder) {
  // --stats is refused without both -M and --format=csv, so every case starts from this line.
  const std::vector<std::string> kMedianCsv = {"in.dat", "-M", "--format=csv"};
  const struct {
    // A second --stats replaces the whole list and adds nothing to it: min followed by mean leaves
    // mean alone, and min followed by median leaves the list empty.
    std::vector<std::string> stats;
    std::vector<GroupStatistic> taken;
  } kCases[] = {
      {{"--stats=median"}, {}},  // as -M alone writes it
      {{"--stats=min,max"}, {STAT_MIN, STAT_MAX}},
      {{"--stats=max,median"}, {STAT_MAX, STAT_MEDIAN}},
      {{"--stats=median,min,max,mean,p90,p95,p99,last"},
       {STAT_MEDIAN, STAT_MIN, STAT_MAX, STAT_MEAN, STAT_P90, STAT_P95, STAT_P99, STAT_LAST}},
      {{"--stats=last,p99,p95,p90"}, {STAT_LAST, STAT_P99, STAT_P95, STAT_P90}},
      {{"--stats=min", "--stats=mean"}, {STAT_MEAN}},  // the last decides
      {{"--stats=min", "--stats=median"}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Words(c.stats));
    std::vector<std::string> line = kMedianCsv;
    line.insert(line.end(), c.stats.begin(), c.stats.end());
    Scan scan = ScanLine(line);
    ASSERT_EQ(scan.result, RESULT_OK) << scan.reason;
    EXPECT_EQ(scan.options.stats, c.taken);
  }
  // Without --stats the list is empty too, so the list alone does not tell whether --stats=median
  // was given. The scan still has to know, as it refuses --stats=median without --format=csv.
  EXPECT_TRUE(ScanLine(kMedianCsv).options.stats.empty());
}

// Labels in the order given, in either form; a value is the text after the
// first '=' and may hold anything but a line end.
TEST(ScanArguments, TakesLabelsInTheOrderGiven) {
  // The word after a bare --label is its value, whatever it looks like. In --label=_site9=a=b,"c"
  // the key ends at the first '=' after the option name, which leaves a=b,"c" as the value, with
  // its quotes and comma untouched.
  Scan scan = ScanLine({"--label", "host=web 1", "in.dat", "--format=influx",
                        "--label=_site9=a=b,\"c\"", "--label", "Zone=-q", "--label=x=--"});
  ASSERT_EQ(scan.result, RESULT_OK) << scan.reason;
  const std::vector<std::pair<std::string, std::string>> kExpected = {
      {"host", "web 1"}, {"_site9", "a=b,\"c\""}, {"Zone", "-q"}, {"x", "--"}};
  // The sizes must agree before the loop indexes labels by the expected count; with fewer labels
  // it would read past the end.
  ASSERT_EQ(scan.options.labels.size(), kExpected.size());
  for (std::size_t i = 0; i < kExpected.size(); ++i) {
    EXPECT_EQ(scan.options.labels[i].key, kExpected[i].first);
    EXPECT_EQ(scan.options.labels[i].value, kExpected[i].second);
  }
  // Neither "host=web 1" nor "Zone=-q" was left over to be taken as a path.
  EXPECT_EQ(scan.options.inputPath, "in.dat");
  // The -q inside the value of Zone must not work as the quiet switch.
  EXPECT_FALSE(scan.options.quiet);
  // Labels need one of three formats. The line above covers influx, and these are the other two.
  for (const char* format : {"--format=csv", "--format=openmetrics"}) {
    EXPECT_EQ(ScanLine({"in.dat", "--label=a=b", format}).result, RESULT_OK) << format;
  }
}

// Every reason line through the program itself: the banner, the line, then
// the usage screen as it always was, and exit status 1. The first argument
// found wrong decides; after the last one, in this order: no input, JSON on
// the lines' standard output, --stats, --label.
TEST(ScanArguments, SaysWhyBeforeTheUsageScreen) {
  // The reason quotes the argument as typed, and a label given as two words is shown with a blank
  // between them. Checks made after the last argument use the final settings: in the case that
  // ends in -X, the earlier --format=csv no longer counts, and the message names the last --stats.
  // With two good labels and no fitting format the first label is named; for the backslash rule it
  // is the first label that breaks it.
  const struct {
    std::vector<std::string> line;
    const char* reason;
  } kCases[] = {
      {{}, "no input file"},
      {{"-X", "--"}, "no input file"},
      {{"", "-S"}, "no input file"},
      {{"in.dat", "-Z"}, "-Z: unknown switch"},
      {{"in.dat", "-5"}, "-5: unknown switch"},
      {{"in.dat", "/zebra"}, "/zebra: unknown switch"},
      {{"in.dat", "--verbose"}, "--verbose: unknown option"},
      {{"in.dat", "--HELP"}, "--HELP: unknown option"},
      {{"in.dat", "--help=all"}, "--help=all: unknown option"},
      {{"in.dat", "---"}, "---: unknown option"},
      {{"in.dat", "--format"}, "--format: unknown option"},
      {{"in.dat", "--labels=a=b"}, "--labels=a=b: unknown option"},
      {{"in.dat", "--quiet=no"}, "--quiet=no: unknown option"},
      {{"in.dat", "/"}, "/: no switch letter"},
      {{"in.dat", "-N"}, "-N: no number of data items"},
      {{"in.dat", "/n"}, "/n: no number of data items"},
      {{"in.dat", "-N0"}, "-N0: the number of data items must be 1 or more"},
      {{"in.dat", "-Nabc"}, "-Nabc: the number of data items must be 1 or more"},
      {{"in.dat", "-N-5"}, "-N-5: the number of data items must be 1 or more"},
      {{"in.dat", "-N4294967296"}, "-N4294967296: the number of data items must be 1 or more"},
      {{"in.dat", "out", "extra"}, "extra: a third path"},
      {{"in.dat", "-", "extra"}, "extra: a third path"},
      {{"in.dat", "out", "-"}, "-: a third path"},
      {{"--", "a", "b", "-c"}, "-c: a third path"},
      {{"in.dat", "--format=CSV"},
       "--format=CSV: unknown format; give lotus, excel, screen, csv, influx or openmetrics"},
      {{"in.dat", "--format="},
       "--format=: unknown format; give lotus, excel, screen, csv, influx or openmetrics"},
      {{"in.dat", "--interval=0"},
       "--interval=0: not a whole number of seconds from 1 to 2147483647"},
      {{"in.dat", "--interval=2147483648"},
       "--interval=2147483648: not a whole number of seconds from 1 to 2147483647"},
      {{"in.dat", "--summary-json="}, "--summary-json=: no file name"},
      {{"in.dat", "--summary-json=-"},
       "--summary-json=-: standard output carries the lines; give an output path"},
      {{"in.dat", "/dev/stdout", "--summary-json=-"},
       "--summary-json=-: standard output carries the lines; give an output path"},
      {{"in.dat", "--threads=65"}, "--threads=65: not a number of threads from 0 to 64"},
      {{"in.dat", "--threads="}, "--threads=: not a number of threads from 0 to 64"},
      {{"in.dat", "--stats=median,avg"},
       "--stats=median,avg: unknown statistic; give median, min, max, mean, p90, p95, p99 or "
       "last"},
      {{"in.dat", "--stats=Max"},
       "--stats=Max: unknown statistic; give median, min, max, mean, p90, p95, p99 or last"},
      {{"in.dat", "--stats=min,"},
       "--stats=min,: unknown statistic; give median, min, max, mean, p90, p95, p99 or last"},
      {{"in.dat", "--stats="},
       "--stats=: unknown statistic; give median, min, max, mean, p90, p95, p99 or last"},
      {{"in.dat", "--stats=max,max"}, "--stats=max,max: a statistic named twice"},
      {{"in.dat", "--stats=max"}, "--stats=max: needs -M and --format=csv"},
      {{"in.dat", "-M", "--stats=median"}, "--stats=median: needs -M and --format=csv"},
      {{"in.dat", "--format=csv", "--stats=min"}, "--stats=min: needs -M and --format=csv"},
      {{"in.dat", "-M", "--stats=min", "--format=csv", "--stats=max", "-X"},
       "--stats=max: needs -M and --format=csv"},
      {{"in.dat", "--label=host"}, "--label=host: not KEY=VALUE"},
      {{"in.dat", "--label", "host"}, "--label host: not KEY=VALUE"},
      {{"in.dat", "--label="}, "--label=: not KEY=VALUE"},
      {{"in.dat", "--label=1host=a"},
       "--label=1host=a: the key must match [a-zA-Z_][a-zA-Z0-9_]*"},
      {{"in.dat", "--label==a"}, "--label==a: the key must match [a-zA-Z_][a-zA-Z0-9_]*"},
      {{"in.dat", "--label", "ho-st=a"},
       "--label ho-st=a: the key must match [a-zA-Z_][a-zA-Z0-9_]*"},
      {{"in.dat", "--label=host="}, "--label=host=: the value is empty"},
      {{"in.dat", "--label=host=a\nb"}, "--label=host=a\nb: the value holds a line end"},
      {{"in.dat", "--label", "host=a\r"}, "--label host=a\r: the value holds a line end"},
      {{"in.dat", "--label=host=a", "--label", "host=b"},
       "--label host=b: the key is given twice"},
      {{"in.dat", "--format=csv", "--label"}, "--label: no KEY=VALUE after it"},
      {{"in.dat", "--label=host=a", "--label=site=b"},
       "--label=host=a: needs --format=csv, influx or openmetrics"},
      {{"in.dat", "--format=csv", "--label", "host=a", "-S"},
       "--label host=a: needs --format=csv, influx or openmetrics"},
      {{"in.dat", "--format=influx", "--label=a=b", "--label", "host=web\\", "--label=c=d\\"},
       "--label host=web\\: an influx tag value cannot end in a backslash"},
      // Which reason, when there are several.
      {{"-Z", "a", "b", "c"}, "-Z: unknown switch"},
      {{"a", "b", "c", "-Z"}, "c: a third path"},
      {{"in.dat", "-M-5", "-Z"}, "-Z: unknown switch"},
      {{"--summary-json=-", "--stats=max", "--label=a=b"}, "no input file"},
      {{"in.dat", "--summary-json=-", "--stats=max", "--label=a=b"},
       "--summary-json=-: standard output carries the lines; give an output path"},
      {{"in.dat", "out", "--label=a=b", "--stats=max"}, "--stats=max: needs -M and --format=csv"},
      {{"in.dat", "out", "--label=a=b", "--threads=4"},
       "--label=a=b: needs --format=csv, influx or openmetrics"},
  };
  // Taken once from Usage in this process and compared with what the separate program writes, so
  // the two must match byte for byte.
  const std::string usage = UsageScreen();
  ScratchDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(Words(c.line));
    // A new run for each case, so that no argument of the previous one carries over.
    ProgramRun run;
    run.dir = dir.path;
    run.args = c.line;
    ProgramResult result = RunSrvtally(run);
    // The whole of standard error is compared, so an extra line, a missing banner or a second
    // reason fails the case.
    EXPECT_EQ(result.err, kBanner + std::string("SRVTALLY: ") + c.reason + "\n" + usage);
    // Nothing may reach standard output, where a caller could mistake it for data lines.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1);
  }
  // Quiet: the reason and the screen alone.
  ProgramRun run;
  // The same directory serves again. The line has -q in front and a bad thread count at the end,
  // so quiet is known well before the refusal.
  run.dir = dir.path;
  run.args = {"-q", "in.dat", "--threads=x"};
  ProgramResult quiet = RunSrvtally(run);
  EXPECT_EQ(quiet.err, "SRVTALLY: --threads=x: not a number of threads from 0 to 64\n" + usage);
  EXPECT_EQ(quiet.status, 1);
}

// The usage screen stays as it always was; --help adds the new options.
TEST(Usage, NamesTheNewFormatsAndOptionsInTheHelpAlone) {
  ScratchDir dir;
  ProgramRun run;
  run.dir = dir.path;
  // Help that was asked for goes to standard output with status 0, whereas the same screen after a
  // refusal goes to standard error with status 1.
  run.args = {"--help"};
  ProgramResult help = RunSrvtally(run);
  ASSERT_EQ(help.status, 0);
  const std::string usage = UsageScreen();
  // The help must begin with the unchanged usage screen. If the output were shorter, substr would
  // return what there is and the comparison would fail without throwing. ASSERT matters because
  // the searches below start where the screen ends.
  ASSERT_EQ(help.out.substr(0, usage.size()), usage);
  // The line breaks and tabs in these texts pin the option names to the start of a help line, so a
  // mention in the middle of a sentence is not enough.
  for (const char* text : {"\n\t--threads=N ", "\n\t--stats=LIST ", "\n\t--label KEY=VALUE ",
                           " influx ", "\n\t                     openmetrics ",
                           "--label=KEY=VALUE\n"}) {
    // The search starts behind the usage screen, so a match can come only from the added part.
    EXPECT_NE(help.out.find(text, usage.size()), std::string::npos) << text;
  }
  // The counterpart: these words must be absent from the short screen.
  for (const char* text : {"influx", "threads", "stats", "label"}) {
    EXPECT_EQ(usage.find(text), std::string::npos) << text;
  }
}

// Every name of standard output as the output path means no output path,
// so that a JSON summary cannot share standard output through one of them.
TEST(ScanArguments, TakesTheNamesOfStandardOutputAsNoOutputPath) {
  for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    // With "-" as the input as well, the first word must stay the input and the name after it must
    // still count as the output.
    for (const char* input : {"in.dat", "-"}) {
      Scan scan = ScanLine({input, name});
      ASSERT_EQ(scan.result, RESULT_OK);
      EXPECT_EQ(scan.options.inputPath, input);
      EXPECT_EQ(scan.options.outputPath, "");
    }
    // Both the data lines and the JSON would go to standard output, so the line is refused under
    // each of the names, not just for "-".
    EXPECT_EQ(ScanLine({"in.dat", name, "--summary-json=-"}).result, SHOW_USAGE);
  }
  // A name that merely starts like standard output is an ordinary file.
  EXPECT_EQ(ScanLine({"in.dat", "/dev/stdout.d"}).options.outputPath, "/dev/stdout.d");
  // With "./" in front, a file that is really called "-" can still be given as the output.
  EXPECT_EQ(ScanLine({"in.dat", "./-"}).options.outputPath, "./-");
}

// The input path is found before the banner as the scan will take it, also
// behind a switch that ends the scan, so that standard error can be told
// from the input before anything is written.
TEST(ScanBeforeBanner, FindsTheInputPathAsTheScanTakesIt) {
  // In {"-Z", "in.dat"} ScanArguments would stop at -Z with no input recorded, while this earlier
  // pass goes on and finds in.dat. The rules for paths are the same in both: "-q" after "--" is a
  // path, and "/X" alone is a switch, which leaves the input empty.
  const struct {
    std::vector<std::string> line;
    const char* inputPath;
  } kCases[] = {
      {{"-q", "in.dat", "out"}, "in.dat"},
      {{"-Z", "in.dat"}, "in.dat"},
      {{"-", "out"}, "-"},
      {{"-X", "--", "-q"}, "-q"},
      {{"/tmp/in.dat", "/X"}, "/tmp/in.dat"},
      {{"/X"}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Words(c.line));
    std::vector<const char*> argv{"srvtally"};
    for (const std::string& word : c.line) argv.push_back(word.c_str());
    // Declared inside the loop, so the path found for one case cannot pass for the result of the
    // next; the last case expects an empty one.
    EarlyArguments early;
    ScanBeforeBanner(static_cast<int>(argv.size()), argv.data(), &early);
    EXPECT_EQ(early.inputPath, c.inputPath);
  }
}

// Quiet acts before the banner, so it is found before the scan: anywhere
// before "--", also behind a switch that ends the scan, but not as the
// KEY=VALUE of a --label.
TEST(IsQuietRun, FindsTheQuietSwitchBeforeDashDash) {
  // The long name has to match exactly, so --quietly does not count. After a bare --label the next
  // word is skipped: in {"in.dat", "--label", "--", "-q"} the "--" is used up as the value, the
  // switches go on and -q counts. With --label=a=b nothing is skipped, and the -q behind it counts
  // too.
  const struct {
    std::vector<std::string> line;
    bool quiet;
  } kCases[] = {
      {{"in.dat", "-q"}, true},
      {{"-Z", "--quiet"}, true},
      {{"/Q", "in.dat"}, true},
      {{"in.dat", "/q/x"}, false},  // a path
      {{"--", "-q"}, false},
      {{"in.dat"}, false},
      {{"in.dat", "--quietly"}, false},
      {{"in.dat", "--label", "-q"}, false},
      {{"in.dat", "--label", "--", "-q"}, true},  // "--" is the label's
      {{"in.dat", "--label=a=b", "-q"}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Words(c.line));
    std::vector<const char*> argv{"srvtally"};
    for (const std::string& word : c.line) argv.push_back(word.c_str());
    // Takes the arguments alone and gives no reason: a line such as {"-Z", "--quiet"}, which the
    // scan will refuse, still has to answer true here so that the refusal comes without a banner.
    EXPECT_EQ(IsQuietRun(static_cast<int>(argv.size()), argv.data()), c.quiet);
  }
}

}  // namespace
