// The argument scan, which finds the first wrong argument and the cause
// that a reason line names, and the usage screen.
#include "driver/arguments.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/number_text.h"
#include "driver/messages.h"
#include "driver/usage_reasons.h"

namespace {

// The --format names, in OutputFormat order.
constexpr std::string_view kFormatNames[] = {"lotus", "excel",  "screen",
                                             "csv",   "influx", "openmetrics"};

// The --stats names, in GroupStatistic order.
constexpr std::string_view kStatisticNames[] = {"median", "min", "max", "mean",
                                                "p90",    "p95", "p99", "last"};

constexpr int kMostThreads = 64;

// What the scan has seen beyond the options themselves.
struct Scan {
  RunOptions* options = nullptr;
  std::string* usageReason = nullptr;
  bool outputGiven = false;     // the second path, also one for standard output
  bool statsGiven = false;
  std::string statsArgument;    // the last --stats, as typed
  std::string firstLabel;       // the first --label, as typed
  std::string backslashLabel;   // the first --label whose value ends in '\', as typed
};

}  // namespace

// Sets the scan's reason line for cause and argument. Returns SHOW_USAGE.
static int Refuse(Scan* scan, UsageCause cause, std::string_view argument) {
  *scan->usageReason = FormatUsageReason(cause, argument);
  return SHOW_USAGE;
}

// Returns true if argument is a switch: it begins with '-', or with '/' and
// holds no other '/' (no switch value holds one, so "/tmp/a.dat" is a path).
// A lone "-" is a path.
static bool IsSwitch(const std::string& argument) {
  if (argument.empty() || argument == "-") return false;
  if (argument[0] == '-') return true;
  return argument[0] == '/' && argument.find('/', 1) == std::string::npos;
}

// Returns true when argument is "--quiet", or a switch of the letter Q.
static bool IsQuietSwitch(const std::string& argument) {
  return argument == "--quiet" || (argument.size() >= 2 && ToUpperAscii(argument[1]) == 'Q');
}

// Returns true when path, as an output path, names standard output.
static bool IsStandardOutputName(const std::string& path) {
  return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" ||
         path == "/proc/self/fd/1";
}

// Reads text as a whole number of decimal digits only. Returns true with
// value set when it lies from lowest to highest, else false.
static bool ReadWholeNumber(std::string_view text, std::int64_t lowest, std::int64_t highest,
                            std::int64_t* value) {
  if (text.empty()) return false;
  std::int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
    if (number > highest) return false;  // also keeps the product in range
  }
  if (number < lowest) return false;
  *value = number;
  return true;
}

// Returns the online CPUs, 1 to kMostThreads.
static int CountOnlineCpus() {
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus < 1) return 1;
  return cpus > kMostThreads ? kMostThreads : static_cast<int>(cpus);
}

// Applies --stats=list: comma-separated names, each once; the median alone
// leaves the list empty, as -M writes it. Returns RESULT_OK or SHOW_USAGE.
static int TakeStatistics(std::string_view list, const std::string& argument, Scan* scan) {
  std::vector<GroupStatistic> stats;
  bool named[std::size(kStatisticNames)] = {};
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    const std::string_view item = list.substr(start, comma - start);
    std::size_t index = 0;
    while (index < std::size(kStatisticNames) && kStatisticNames[index] != item) ++index;
    if (index == std::size(kStatisticNames)) {
      return Refuse(scan, USAGE_UNKNOWN_STATISTIC, argument);
    }
    if (named[index]) return Refuse(scan, USAGE_STATISTIC_TWICE, argument);
    named[index] = true;
    stats.push_back(static_cast<GroupStatistic>(index));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (stats.size() == 1 && stats[0] == STAT_MEDIAN) stats.clear();
  scan->options->stats = std::move(stats);
  scan->statsGiven = true;
  scan->statsArgument = argument;
  return RESULT_OK;
}

// Returns true when key matches [a-zA-Z_][a-zA-Z0-9_]*.
static bool IsLabelKey(std::string_view key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (char c : key) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && c != '_' && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Applies one label, pair being KEY=VALUE and argument what names it in a
// reason. Returns RESULT_OK or SHOW_USAGE.
static int TakeLabel(std::string_view pair, std::string_view argument, Scan* scan) {
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return Refuse(scan, USAGE_NOT_KEY_VALUE, argument);
  const std::string_view key = pair.substr(0, equals);
  const std::string_view value = pair.substr(equals + 1);
  if (!IsLabelKey(key)) return Refuse(scan, USAGE_BAD_LABEL_KEY, argument);
  if (value.empty()) return Refuse(scan, USAGE_EMPTY_LABEL_VALUE, argument);
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    return Refuse(scan, USAGE_LABEL_LINE_END, argument);
  }
  std::vector<Label>& labels = scan->options->labels;
  for (const Label& label : labels) {
    if (label.key == key) return Refuse(scan, USAGE_LABEL_KEY_TWICE, argument);
  }
  if (labels.empty()) scan->firstLabel = argument;
  if (value.back() == '\\' && scan->backslashLabel.empty()) scan->backslashLabel = argument;
  labels.push_back(Label{std::string(key), std::string(value)});
  return RESULT_OK;
}

// Applies one option of the form --name=value. Returns RESULT_OK or
// SHOW_USAGE.
static int TakeValueOption(const std::string& argument, Scan* scan) {
  RunOptions* options = scan->options;
  const std::string_view word(argument);
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos) return Refuse(scan, USAGE_UNKNOWN_OPTION, argument);
  const std::string_view name = word.substr(0, equals);
  const std::string_view value = word.substr(equals + 1);
  if (name == "--format") {
    for (std::size_t i = 0; i < std::size(kFormatNames); ++i) {
      if (kFormatNames[i] == value) {
        options->format = static_cast<OutputFormat>(i);
        return RESULT_OK;
      }
    }
    return Refuse(scan, USAGE_UNKNOWN_FORMAT, argument);
  }
  if (name == "--interval") {
    if (ReadWholeNumber(value, 1, INT32_MAX, &options->interval)) return RESULT_OK;
    return Refuse(scan, USAGE_BAD_INTERVAL, argument);
  }
  if (name == "--summary-json") {
    if (value.empty()) return Refuse(scan, USAGE_NO_JSON_NAME, argument);
    options->summaryJsonPath = value;
    return RESULT_OK;
  }
  if (name == "--threads") {
    std::int64_t threads = 0;
    if (!ReadWholeNumber(value, 0, kMostThreads, &threads)) {
      return Refuse(scan, USAGE_BAD_THREADS, argument);
    }
    options->threads = threads == 0 ? CountOnlineCpus() : static_cast<int>(threads);
    return RESULT_OK;
  }
  if (name == "--stats") return TakeStatistics(value, argument, scan);
  if (name == "--label") return TakeLabel(value, argument, scan);
  return Refuse(scan, USAGE_UNKNOWN_OPTION, argument);
}

// Applies one option that begins with "--", at argv[*i]; "--label" takes
// the argument after it too, and moves *i on to it. Returns RESULT_OK,
// SHOW_HELP, SHOW_VERSION or SHOW_USAGE.
static int TakeLongOption(int argc, const char* const* argv, int* i, Scan* scan) {
  const std::string argument = argv[*i];
  if (argument == "--help") return SHOW_HELP;
  if (argument == "--version") return SHOW_VERSION;
  if (argument == "--force") {
    scan->options->force = true;
    return RESULT_OK;
  }
  if (argument == "--quiet") {
    scan->options->quiet = true;
    return RESULT_OK;
  }
  if (argument == "--label") {
    if (*i + 1 >= argc) return Refuse(scan, USAGE_NO_LABEL, argument);
    ++*i;
    const std::string pair = argv[*i];
    return TakeLabel(pair, argument + " " + pair, scan);
  }
  return TakeValueOption(argument, scan);
}

// Applies one switch. Returns RESULT_OK or SHOW_USAGE.
static int TakeSwitch(const std::string& argument, Scan* scan) {
  RunOptions* options = scan->options;
  if (argument.size() < 2) return Refuse(scan, USAGE_NO_SWITCH_LETTER, argument);
  const char* number = argument.c_str() + 2;
  switch (ToUpperAscii(argument[1])) {
    case 'L':
      options->format = FORMAT_LOTUS;
      return RESULT_OK;
    case 'X':
      options->format = FORMAT_EXCEL;
      return RESULT_OK;
    case 'S':
      options->format = FORMAT_SCREEN;
      return RESULT_OK;
    case 'Q':
      options->quiet = true;
      return RESULT_OK;
    case 'N':
      if (argument.size() < 3) return Refuse(scan, USAGE_NO_ITEM_COUNT, argument);
      options->itemsPerFile = AsciiToLong(number);
      // A limit below 1 would end every pass after one record.
      if (options->itemsPerFile < 1) return Refuse(scan, USAGE_ITEM_COUNT_BELOW_ONE, argument);
      return RESULT_OK;
    case 'M': {
      options->medianMode = true;
      // The low 16 bits, read as a signed 16-bit number; one below 1 is
      // refused when the run asks for its buffers.
      auto group = static_cast<std::int16_t>(
          static_cast<std::uint16_t>(static_cast<std::uint32_t>(AsciiToLong(number))));
      options->medianGroup = group == 0 ? std::int16_t{60} : group;
      return RESULT_OK;
    }
    default:
      return Refuse(scan, USAGE_UNKNOWN_SWITCH, argument);
  }
}

// Says that a '/' switch also names an existing file or folder, which the
// user may have meant: "/mnt" is -M60. No result.
static void NoteSwitchThatNamesAFile(const std::string& argument) {
  struct stat status;
  if (argument.size() < 2 || argument[0] != '/' || lstat(argument.c_str(), &status) != 0) {
    return;
  }
  SayLine("%s read as the switch -%c; write -- %s for the path", argument.c_str(),
          ToUpperAscii(argument[1]), argument.c_str());
}

// Checks what no single argument shows, in this order: an input path, a
// JSON summary beside lines on standard output, --stats without -M and
// csv, labels in a format without them, a backslash that ends an influx tag.
// Returns RESULT_OK or SHOW_USAGE.
static int CheckCommandLine(Scan* scan) {
  const RunOptions& options = *scan->options;
  if (options.inputPath.empty()) return Refuse(scan, USAGE_NO_INPUT, "");
  if (options.summaryJsonPath == "-" && options.outputPath.empty()) {
    return Refuse(scan, USAGE_JSON_ON_LINES, "--summary-json=-");
  }
  if (scan->statsGiven && !(options.medianMode && options.format == FORMAT_CSV)) {
    return Refuse(scan, USAGE_STATS_ALONE, scan->statsArgument);
  }
  if (!options.labels.empty() && options.format != FORMAT_CSV &&
      options.format != FORMAT_INFLUX && options.format != FORMAT_OPENMETRICS) {
    return Refuse(scan, USAGE_LABEL_FORMAT, scan->firstLabel);
  }
  // The line protocol escapes no backslash: one at a tag's end would escape
  // the separator after it.
  if (options.format == FORMAT_INFLUX && !scan->backslashLabel.empty()) {
    return Refuse(scan, USAGE_INFLUX_BACKSLASH, scan->backslashLabel);
  }
  return RESULT_OK;
}

int ScanArguments(int argc, const char* const* argv, RunOptions* options,
                  std::string* usageReason) {
  Scan scan;
  scan.options = options;
  scan.usageReason = usageReason;
  bool switchesEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (!switchesEnded && IsSwitch(argument)) {
      if (argument == "--") {
        switchesEnded = true;
        continue;
      }
      int result;
      if (argument.size() > 2 && argument[0] == '-' && argument[1] == '-') {
        result = TakeLongOption(argc, argv, &i, &scan);
      } else {
        NoteSwitchThatNamesAFile(argument);
        result = TakeSwitch(argument, &scan);
      }
      if (result != RESULT_OK) return result;
    } else if (options->inputPath.empty()) {
      options->inputPath = argument;  // an empty argument leaves it empty
    } else if (!scan.outputGiven) {
      scan.outputGiven = !argument.empty();
      // Standard output by name is standard output, as no output path is.
      if (!IsStandardOutputName(argument)) options->outputPath = argument;
    } else {
      return Refuse(&scan, USAGE_THIRD_PATH, argument);
    }
  }
  return CheckCommandLine(&scan);
}

void ScanBeforeBanner(int argc, const char* const* argv, EarlyArguments* early) {
  bool switchesEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!switchesEnded && IsSwitch(argument)) {
      if (argument == "--") {
        switchesEnded = true;
      } else if (argument == "--label") {
        ++i;  // its KEY=VALUE, whatever it looks like
      } else if (IsQuietSwitch(argument)) {
        early->quiet = true;
      }
    } else if (early->inputPath.empty()) {
      early->inputPath = argument;
    }
  }
}

bool IsQuietRun(int argc, const char* const* argv) {
  EarlyArguments early;
  ScanBeforeBanner(argc, argv, &early);
  return early.quiet;
}

void Usage(std::FILE* stream, bool withLongOptions) {
  std::fprintf(stream, "Usage:\n");
  std::fprintf(stream, "\t%s <inputPath> [<outputPath>] [-L|-X|-S|-Nnum|-M[num]]\n",
               kProgramName);
  std::fprintf(stream, "\tdefault output is stdout\n");
  std::fprintf(stream, "\tdefault output format is -L (Lotus format)\n\n");
  std::fprintf(stream,
               "\toutput path should not include extension (ext supplied by program).\n");
  std::fprintf(stream, "\t%s creates output files <outputPath>.TY0,\n", kProgramName);
  std::fprintf(stream,
               "\t       <outputPath>.TY1 . . ., and a summary file <outputPath>%s\n\n",
               ".SUM");
  std::fprintf(stream, "\tformats are:\n");
  std::fprintf(stream, "\t\t-L     Lotus format     Comma delimited\n");
  std::fprintf(stream, "\t\t-X     Excel format     Tab delimited\n");
  std::fprintf(stream, "\t\t-S     Screen format    Fields justified in columns\n");
  std::fprintf(stream, "\t\t                        (best format for screen or printer)\n\n");
  std::fprintf(stream, "\tother options:\n");
  std::fprintf(stream, "\t\t-Nnum  Number of data items per output file (default 7200)\n");
  std::fprintf(stream, "\t\t-M[num]  Output only median of every num\n");
  std::fprintf(stream, "\t\t         (default 60) records\n\n");
  std::fprintf(stream, "Exit status: 0 if successful, 1 otherwise\n");
  if (!withLongOptions) return;
  std::fprintf(stream,
               "\n"
               "Long options:\n"
               "\t--                   every later argument is a path\n"
               "\t-                    as the input path: read standard input;\n"
               "\t                     as the output path: standard output\n"
               "\t--format=FORMAT      lotus, excel, screen, csv (a header row,\n"
               "\t                     a time axis and every counter, LF ends),\n"
               "\t                     influx (InfluxDB line protocol) or\n"
               "\t                     openmetrics (OpenMetrics text, for Prometheus)\n"
               "\t--interval=SECONDS   seconds from one record to the next, 1 to\n"
               "\t                     2147483647, for the times of csv, influx\n"
               "\t                     and openmetrics\n"
               "\t--stats=LIST         with -M and csv: the statistics of each group,\n"
               "\t                     comma-separated: median (the default), min,\n"
               "\t                     max, mean, p90, p95, p99, last\n"
               "\t--label KEY=VALUE    csv, influx, openmetrics: a column, tag or\n"
               "\t                     label of every line; repeatable; also\n"
               "\t                     --label=KEY=VALUE\n"
               "\t--threads=N          formatting threads, 1 to 64, 0 for every CPU\n"
               "\t                     (default: up to 4 for a regular input over\n"
               "\t                     1 MiB, else 1)\n"
               "\t--summary-json=FILE  after a successful run, the summary as JSON\n"
               "\t                     (- for standard output with an output path;\n"
               "\t                     a device or FIFO is written as it is)\n"
               "\t--force              replace files of earlier runs without asking,\n"
               "\t                     never this run's own\n"
               "\t--quiet, -q          no banner and no progress lines\n"
               "\t--help               this text on standard output\n"
               "\t--version            the version on standard output\n"
               "\tAn output path that ends in / or names a folder puts the series\n"
               "\tthere, named after the input file; one in /dev or /proc is\n"
               "\trefused.\n");
}
