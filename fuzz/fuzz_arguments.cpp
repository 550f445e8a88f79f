// Fuzz target: the argument scan over arbitrary argument vectors (the input
// split at its NUL bytes), against a model of the command line rules written
// apart from the scan itself: switches, absolute paths, "--", "-" for
// standard input, --help, --version and the long options.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/arguments.h"

namespace {

constexpr std::size_t kMostArguments = 256;

// Returns when holds; else reports what broke and aborts, which libFuzzer
// takes as a finding.
void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_arguments: %s\n", what);
    std::abort();
  }
}

// Returns text read as atol reads it, modulo 2^32 into the signed range.
std::int64_t ModelNumber(const std::string& text) {
  std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  const std::uint64_t modulus = std::uint64_t{1} << 32;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = (value * 10 + static_cast<std::uint64_t>(text[i] - '0')) % modulus;
  }
  if (negative) value = (modulus - value) % modulus;
  return value >= modulus / 2 ? static_cast<std::int64_t>(value) - static_cast<std::int64_t>(modulus)
                              : static_cast<std::int64_t>(value);
}

struct Model {
  int result = RESULT_OK;
  std::string inputPath;
  std::string outputPath;
  int format = 0;
  std::int64_t itemsPerFile = 7200;
  bool medianMode = false;
  std::int64_t medianGroup = 60;
  bool quiet = false;
  bool force = false;
  std::int64_t interval = 0;
  std::string json;
};

// Applies a long option --name[=value] to model. Returns false for one the
// rules do not know, or with a value they do not take.
bool ModelLongOption(const std::string& argument, Model* model) {
  if (argument == "--force" || argument == "--quiet") {
    (argument == "--force" ? model->force : model->quiet) = true;
    return true;
  }
  const std::string formats[] = {"lotus", "excel", "screen", "csv"};
  for (int i = 0; i < 4; ++i) {
    if (argument == "--format=" + formats[i]) {
      model->format = i;
      return true;
    }
  }
  if (argument.rfind("--interval=", 0) == 0) {
    const std::string value = argument.substr(11);
    if (value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string::npos || std::stoll(value) < 1) {
      return false;
    }
    model->interval = std::stoll(value);
    return true;
  }
  if (argument.rfind("--summary-json=", 0) == 0 && argument.size() > 15) {
    model->json = argument.substr(15);
    return true;
  }
  return false;
}

// Returns model with the scan ended at result.
Model Stopped(Model model, int result) {
  model.result = result;
  return model;
}

// Returns the result and options the rules give for the arguments.
Model ScanModel(const std::vector<std::string>& arguments) {
  Model model;
  bool pathsOnly = false;
  for (const std::string& argument : arguments) {
    // A '/' switch never holds a second '/': such an argument is a path.
    bool slashSwitch = !argument.empty() && argument[0] == '/' &&
                       argument.substr(1).find('/') == std::string::npos;
    bool dashSwitch = !argument.empty() && argument[0] == '-' &&
                      !(argument == "-" && model.inputPath.empty());
    if (!pathsOnly && argument == "--") {
      pathsOnly = true;
    } else if (!pathsOnly && argument == "--help") {
      return Stopped(model, SHOW_HELP);
    } else if (!pathsOnly && argument == "--version") {
      return Stopped(model, SHOW_VERSION);
    } else if (!pathsOnly && argument.size() > 2 && argument.rfind("--", 0) == 0) {
      if (!ModelLongOption(argument, &model)) return Stopped(model, SHOW_USAGE);
    } else if (!pathsOnly && (dashSwitch || slashSwitch)) {
      if (argument.size() == 1) return Stopped(model, SHOW_USAGE);
      char letter = argument[1];
      if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
      if (letter == 'L') {
        model.format = 0;
      } else if (letter == 'X') {
        model.format = 1;
      } else if (letter == 'S') {
        model.format = 2;
      } else if (letter == 'Q') {
        model.quiet = true;
      } else if (letter == 'N') {
        if (argument.size() < 3) return Stopped(model, SHOW_USAGE);
        model.itemsPerFile = ModelNumber(argument.substr(2));
        if (model.itemsPerFile < 1) return Stopped(model, SHOW_USAGE);
      } else if (letter == 'M') {
        model.medianMode = true;
        std::int64_t low = ((ModelNumber(argument.substr(2)) % 65536) + 65536) % 65536;
        if (low >= 32768) low -= 65536;
        model.medianGroup = low == 0 ? 60 : low;
        if (model.medianGroup < 0) return Stopped(model, OUT_OF_MEMORY);
      } else {
        return Stopped(model, SHOW_USAGE);
      }
    } else if (model.inputPath.empty()) {
      model.inputPath = argument;
    } else if (model.outputPath.empty()) {
      model.outputPath = argument;
    } else {
      return Stopped(model, SHOW_USAGE);
    }
  }
  if (model.inputPath.empty() || (model.json == "-" && model.outputPath.empty())) {
    model.result = SHOW_USAGE;
  }
  return model;
}

}  // namespace

// Scans the input's NUL-separated pieces as arguments and compares the
// outcome with the model. Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size() && arguments.size() < kMostArguments) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv{"srvtally"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  RunOptions options;
  MedianBuffers medians;
  const int result =
      ScanArguments(static_cast<int>(argv.size() - 1), argv.data(), &options, &medians);
  const Model model = ScanModel(arguments);
  Check(result == model.result, "result differs from the model");
  if (result == OUT_OF_MEMORY) {
    Check(medians.size == 0 && !medians.values[0], "buffers kept after a failure");
  }
  if (result != RESULT_OK) return 0;

  Check(!options.inputPath.empty(), "no input path");
  Check(options.itemsPerFile >= 1, "itemsPerFile below 1");
  Check(options.format >= FORMAT_LOTUS && options.format <= FORMAT_CSV, "bad format");
  // Without "--", a path never begins with '-', and one that begins with
  // '/' holds another '/'.
  bool dashDash = false;
  for (const std::string& argument : arguments) dashDash = dashDash || argument == "--";
  for (const std::string* path : {&options.inputPath, &options.outputPath}) {
    if (dashDash || path->empty()) continue;
    Check((*path)[0] != '-' || (path == &options.inputPath && *path == "-"),
          "a switch taken as a path");
    Check((*path)[0] != '/' || path->find('/', 1) != std::string::npos,
          "a switch taken as a path");
  }
  Check(options.inputPath == model.inputPath && options.outputPath == model.outputPath,
        "paths differ from the model");
  Check(options.format == model.format, "format differs from the model");
  Check(options.quiet == model.quiet && options.force == model.force, "flags differ");
  Check(options.interval == model.interval, "interval differs from the model");
  Check(options.summaryJsonPath == model.json, "JSON path differs from the model");
  Check(options.itemsPerFile == model.itemsPerFile, "itemsPerFile differs from the model");
  Check(options.medianMode == model.medianMode, "medianMode differs from the model");
  if (options.medianMode) {
    Check(options.medianGroup >= 1, "medianGroup below 1");
    Check(options.medianGroup == model.medianGroup, "medianGroup differs from the model");
    Check(medians.size == options.medianGroup, "buffers not of the group's size");
    for (const auto& array : medians.values) Check(array != nullptr, "a buffer is missing");
  } else {
    Check(medians.size == 0, "buffers without -M");
  }
  return 0;
}
