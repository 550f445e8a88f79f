// The argument scan and the usage screen.
#include "driver/arguments.h"

#include <cstdio>
#include <string>

#include "common/number_text.h"

// Returns true if argument is a switch: it begins with '-', or with '/' and
// holds no other '/' (no switch value holds one, so "/tmp/a.dat" is a path).
static bool IsSwitch(const std::string& argument) {
  if (argument.empty()) return false;
  if (argument[0] == '-') return true;
  return argument[0] == '/' && argument.find('/', 1) == std::string::npos;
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

int ScanArguments(int argc, const char* const* argv, RunOptions* options,
                  MedianBuffers* medians) {
  bool switchesEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (!switchesEnded && IsSwitch(argument)) {
      // Any other "--word" has the letter '-' and shows the usage screen.
      if (argument == "--") {
        switchesEnded = true;
        continue;
      }
      if (argument == "--help") return SHOW_HELP;
      if (argument == "--version") return SHOW_VERSION;
      int result = TakeSwitch(argument, options, medians);
      if (result != RESULT_OK) return result;
    } else if (options->inputPath.empty()) {
      options->inputPath = argument;  // an empty argument leaves it empty
    } else if (options->outputPath.empty()) {
      options->outputPath = argument;
    } else {
      return SHOW_USAGE;  // a third path
    }
  }
  return options->inputPath.empty() ? SHOW_USAGE : RESULT_OK;
}

void Usage(std::FILE* stream) {
  std::fprintf(stream, "Usage:\n");
  std::fprintf(stream, "\t%s <inputPath> [<outputPath>] [-L|-X|-S|-Nnum|-M[num]\n",
               kProgramName);
  std::fprintf(stream, "\tdefault output is stdout\n");
  std::fprintf(stream, "\tdefault output format is -L (Lotus format)\n\n");
  std::fprintf(stream,
               "\toutput path should not include extension (ext supplied by program).\n");
  std::fprintf(stream, "\t%s creates output files <outputPath>.000,\n", kProgramName);
  std::fprintf(stream,
               "\t       <outputPath>.001 . . ., and a summary file <outputPath>%s\n\n",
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
}
