// The argument scan and the usage screen.
#include "driver/arguments.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/number_text.h"
#include "driver/messages.h"

// Returns true if argument is a switch: it begins with '-', or with '/' and
// holds no other '/' (no switch value holds one, so "/tmp/a.dat" is a path).
static bool IsSwitch(const std::string& argument) {
  if (argument.empty()) return false;
  if (argument[0] == '-') return true;
  return argument[0] == '/' && argument.find('/', 1) == std::string::npos;
}

// Returns true when argument is "--quiet", or a switch of the letter Q.
static bool IsQuietSwitch(const std::string& argument) {
  return argument == "--quiet" || (argument.size() >= 2 && ToUpperAscii(argument[1]) == 'Q');
}

// Reads text as a whole number from 1 up, digits only. Returns true with
// value set, or false when text is anything else or too large.
static bool ReadCount(std::string_view text, std::int64_t* value) {
  if (text.empty() || text.size() > 18) return false;
  std::int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < 1) return false;
  *value = number;
  return true;
}

// Applies one option of the form --name or --name=value. Returns RESULT_OK,
// SHOW_HELP, SHOW_VERSION or, for any other word, SHOW_USAGE.
static int TakeLongOption(const std::string& argument, RunOptions* options) {
  if (argument == "--help") return SHOW_HELP;
  if (argument == "--version") return SHOW_VERSION;
  if (argument == "--force") {
    options->force = true;
    return RESULT_OK;
  }
  if (argument == "--quiet") {
    options->quiet = true;
    return RESULT_OK;
  }
  const std::string_view word(argument);
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos) return SHOW_USAGE;
  const std::string_view name = word.substr(0, equals);
  const std::string_view value = word.substr(equals + 1);
  if (name == "--format") {
    if (value == "lotus") {
      options->format = FORMAT_LOTUS;
    } else if (value == "excel") {
      options->format = FORMAT_EXCEL;
    } else if (value == "screen") {
      options->format = FORMAT_SCREEN;
    } else if (value == "csv") {
      options->format = FORMAT_CSV;
    } else {
      return SHOW_USAGE;
    }
    return RESULT_OK;
  }
  if (name == "--interval") {
    return ReadCount(value, &options->interval) ? RESULT_OK : SHOW_USAGE;
  }
  if (name == "--summary-json" && !value.empty()) {
    options->summaryJsonPath = value;
    return RESULT_OK;
  }
  return SHOW_USAGE;
}

// Applies one switch. Returns RESULT_OK, SHOW_USAGE or OUT_OF_MEMORY.
static int TakeSwitch(const std::string& argument, RunOptions* options,
                      MedianBuffers* medians) {
  if (argument.size() < 2) return SHOW_USAGE;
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
      if (argument.size() < 3) return SHOW_USAGE;
      options->itemsPerFile = AsciiToLong(number);
      // A limit below 1 would end every pass after one record.
      return options->itemsPerFile < 1 ? SHOW_USAGE : RESULT_OK;
    case 'M': {
      options->medianMode = true;
      // The low 16 bits, read as a signed 16-bit number.
      auto group = static_cast<std::int16_t>(
          static_cast<std::uint16_t>(static_cast<std::uint32_t>(AsciiToLong(number))));
      options->medianGroup = group == 0 ? std::int16_t{60} : group;
      if (CreateMedianBuffers(medians, options->medianGroup) != 0) {
        return OUT_OF_MEMORY;
      }
      return RESULT_OK;
    }
    default:
      return SHOW_USAGE;
  }
}

// Returns true when path is a name of standard output as an output path.
static bool NamesStandardOutput(const std::string& path) {
  return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" ||
         path == "/proc/self/fd/1";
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

int ScanArguments(int argc, const char* const* argv, RunOptions* options,
                  MedianBuffers* medians) {
  bool switchesEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    const bool standardStream = argument == "-" && options->outputPath.empty();
    if (!switchesEnded && !standardStream && IsSwitch(argument)) {
      if (argument == "--") {
        switchesEnded = true;
        continue;
      }
      int result;
      if (argument.size() > 2 && argument[0] == '-' && argument[1] == '-') {
        result = TakeLongOption(argument, options);
      } else {
        NoteSwitchThatNamesAFile(argument);
        result = TakeSwitch(argument, options, medians);
      }
      if (result != RESULT_OK) return result;
    } else if (options->inputPath.empty()) {
      options->inputPath = argument;  // an empty argument leaves it empty
    } else if (options->outputPath.empty()) {
      options->outputPath = argument;
    } else {
      return SHOW_USAGE;  // a third path
    }
  }
  if (options->inputPath.empty()) return SHOW_USAGE;
  if (NamesStandardOutput(options->outputPath)) options->outputPath.clear();
  // The JSON summary may share standard output only with no data lines.
  if (options->summaryJsonPath == "-" && options->outputPath.empty()) return SHOW_USAGE;
  return RESULT_OK;
}

void ScanBeforeBanner(int argc, const char* const* argv, EarlyArguments* early) {
  bool switchesEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool standardInput = argument == "-" && early->inputPath.empty();
    if (!switchesEnded && !standardInput && IsSwitch(argument)) {
      if (argument == "--") {
        switchesEnded = true;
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
               "\t-                    as the input path: read standard input\n"
               "\t--format=FORMAT      lotus, excel, screen or csv (a header row,\n"
               "\t                     a time axis and every counter, LF ends)\n"
               "\t--interval=SECONDS   csv: seconds from one record to the next\n"
               "\t--summary-json=FILE  after a successful run, the summary as JSON\n"
               "\t                     (- for standard output with an output path)\n"
               "\t--force              replace existing output files without asking\n"
               "\t--quiet, -q          no banner and no progress lines\n"
               "\t--help               this text on standard output\n"
               "\t--version            the version on standard output\n"
               "\tAn output path that ends in / or names a folder puts the series\n"
               "\tthere, named after the input file.\n");
}
