// The argument scan: switches in either case and with either prefix,
// numbers in the atol manner, paths in order, and what shows the usage
// screen.
#include "driver/arguments.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Scan {
  int result;
  RunOptions options;
};

Scan ScanLine(std::vector<std::string> words) {
  std::vector<const char*> argv{"srvtally"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  Scan scan;
  MedianBuffers medians;
  scan.result = ScanArguments(static_cast<int>(argv.size()), argv.data(), &scan.options,
                              &medians);
  return scan;
}

std::string Words(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += "[" + word + "]";
  return text;
}

TEST(ScanArguments, ShowsUsageForCommandLinesThatCannotRun) {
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
    EXPECT_EQ(ScanLine(line).result, SHOW_USAGE);
  }
}

TEST(ScanArguments, AppliesSwitchesInOrder) {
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
    ASSERT_EQ(scan.result, RESULT_OK);
    EXPECT_EQ(scan.options.format, c.format);
    EXPECT_EQ(scan.options.itemsPerFile, c.itemsPerFile);
    EXPECT_FALSE(scan.options.medianMode);
  }
}

TEST(ScanArguments, TakesPathsInOrderAroundSwitches) {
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
  std::string longPath(5000, 'p');
  Scan scan = ScanLine({longPath});
  EXPECT_EQ(scan.options.inputPath, longPath);
  EXPECT_TRUE(scan.options.outputPath.empty());
}

// Which arguments are switches and which are paths: a '/' after the first
// character makes a path, and "--" makes every later argument a path.
TEST(ScanArguments, TellsAbsolutePathsAndArgumentsAfterDashDashFromSwitches) {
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
    EXPECT_EQ(scan.options.inputPath, c.inputPath);
    EXPECT_EQ(scan.options.outputPath, c.outputPath);
    EXPECT_EQ(scan.options.format, c.format);
  }
}

// --help and --version act where the scan reaches them: a command line
// that fails before them shows the usage screen, and one that would fail
// after them is never looked at.
TEST(ScanArguments, AnswersHelpAndVersionWhereTheScanReachesThem) {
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
      {{"-M-5", "--help"}, OUT_OF_MEMORY},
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

TEST(ScanArguments, TakesTheMedianGroupFromTheLowSixteenBits) {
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
      {{"in.dat", "-M-5"}, OUT_OF_MEMORY, -5},
      {{"in.dat", "-M32768"}, OUT_OF_MEMORY, -32768},
      // The scan stops at the -M that fails: the bad switch after it is not seen.
      {{"-M-5", "-Z"}, OUT_OF_MEMORY, -5},
      {{"-Z", "-M-5"}, SHOW_USAGE, 60},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Words(c.line));
    Scan scan = ScanLine(c.line);
    EXPECT_EQ(scan.result, c.result);
    EXPECT_EQ(scan.options.medianGroup, c.group);
    if (c.result == RESULT_OK) {
      EXPECT_TRUE(scan.options.medianMode);
    }
  }
}

// The long options, the Q switch and a lone "-" for standard input.
TEST(ScanArguments, TakesTheLongOptionsAndTheQuietSwitch) {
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

// Every name of standard output as the output path means no output path,
// so that a JSON summary cannot share standard output through one of them.
TEST(ScanArguments, TakesTheNamesOfStandardOutputAsNoOutputPath) {
  for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    for (const char* input : {"in.dat", "-"}) {
      Scan scan = ScanLine({input, name});
      ASSERT_EQ(scan.result, RESULT_OK);
      EXPECT_EQ(scan.options.inputPath, input);
      EXPECT_EQ(scan.options.outputPath, "");
    }
    EXPECT_EQ(ScanLine({"in.dat", name, "--summary-json=-"}).result, SHOW_USAGE);
  }
  EXPECT_EQ(ScanLine({"in.dat", "/dev/stdout.d"}).options.outputPath, "/dev/stdout.d");
  EXPECT_EQ(ScanLine({"in.dat", "./-"}).options.outputPath, "./-");
}

// The input path is found before the banner as the scan will take it, also
// behind a switch that ends the scan, so that standard error can be told
// from the input before anything is written.
TEST(ScanBeforeBanner, FindsTheInputPathAsTheScanTakesIt) {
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
    EarlyArguments early;
    ScanBeforeBanner(static_cast<int>(argv.size()), argv.data(), &early);
    EXPECT_EQ(early.inputPath, c.inputPath);
  }
}

// Quiet acts before the banner, so it is found before the scan: anywhere
// before "--", also behind a switch that ends the scan.
TEST(IsQuietRun, FindsTheQuietSwitchBeforeDashDash) {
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
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Words(c.line));
    std::vector<const char*> argv{"srvtally"};
    for (const std::string& word : c.line) argv.push_back(word.c_str());
    EXPECT_EQ(IsQuietRun(static_cast<int>(argv.size()), argv.data()), c.quiet);
  }
}

}  // namespace
