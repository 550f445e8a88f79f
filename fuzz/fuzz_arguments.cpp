// Fuzz target: the argument scan over arbitrary argument vectors (the input
// split at its NUL bytes), against a model of the command line rules written
// apart from the scan itself, reason lines included; and, whatever the
// model says, every taken value within its range and every reason naming
// one of the arguments.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/arguments.h"

namespace {

// Pieces past the 256th are dropped, not joined to the last one, so a long input full of NULs
// still gives a bounded vector.
constexpr std::size_t kMostArguments = 256;

// The position of a name is the number ModelStats stores, and the harness compares it with the
// GroupStatistic the scan stored, so the order here must follow that enum. Median has to stay at
// 0, the index ModelStats tests for.
const char* const kStatNames[] = {"median", "min", "max", "mean", "p90", "p95", "p99", "last"};

// The texts after "ARG: " in a reason line, as the rules word them.
const char kUnknownSwitch[] = "unknown switch";
const char kUnknownOption[] = "unknown option";
const char kNoLetter[] = "no switch letter";
const char kNoItems[] = "no number of data items";
const char kFewItems[] = "the number of data items must be 1 or more";
const char kThirdPath[] = "a third path";
const char kBadFormat[] =
    "unknown format; give lotus, excel, screen, csv, influx or openmetrics";
const char kBadInterval[] = "not a whole number of seconds from 1 to 2147483647";
const char kNoJsonName[] = "no file name";
const char kJsonOnLines[] = "standard output carries the lines; give an output path";
const char kBadThreads[] = "not a number of threads from 0 to 64";
const char kBadStat[] =
    "unknown statistic; give median, min, max, mean, p90, p95, p99 or last";
const char kStatTwice[] = "a statistic named twice";
const char kStatsAlone[] = "needs -M and --format=csv";
const char kNotPair[] = "not KEY=VALUE";
const char kBadKey[] = "the key must match [a-zA-Z_][a-zA-Z0-9_]*";
const char kEmptyValue[] = "the value is empty";
const char kLineEnd[] = "the value holds a line end";
const char kKeyTwice[] = "the key is given twice";
const char kNoPair[] = "no KEY=VALUE after it";
const char kLabelFormat[] = "needs --format=csv, influx or openmetrics";
const char kInfluxBackslash[] = "an influx tag value cannot end in a backslash";
// NamesAnArgument accepts a reason only if it ends in one of these texts, so a text added above
// must be listed here too. "no input file" is left out because it follows no argument and is
// matched whole.
const char* const kReasonTexts[] = {
    kUnknownSwitch, kUnknownOption, kNoLetter,   kNoItems,  kFewItems,  kThirdPath,
    kBadFormat,     kBadInterval,   kNoJsonName, kJsonOnLines, kBadThreads, kBadStat,
    kStatTwice,     kStatsAlone,    kNotPair,    kBadKey,   kEmptyValue, kLineEnd,
    kKeyTwice,      kNoPair,        kLabelFormat, kInfluxBackslash};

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
  // These are the six characters isspace knows in the C locale, which atol skips. Empty or blank
  // text counts as 0.
  std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return 0;
  bool negative = false;
  // The increment sits inside the assignment, so one sign is consumed whichever it is. A second
  // sign is not a digit and ends the number: "+-5" gives 0.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  const std::uint64_t modulus = std::uint64_t{1} << 32;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Reducing at each digit keeps value below 2^32, so the product stays far inside 64 bits
    // however many digits follow.
    value = (value * 10 + static_cast<std::uint64_t>(text[i] - '0')) % modulus;
  }
  // The outer modulo is for zero: "-0" would otherwise become 2^32 rather than 0.
  if (negative) value = (modulus - value) % modulus;
  // The upper half of the range stands for negative numbers: "4294967295" gives -1 and
  // "2147483648" gives -2147483648.
  return value >= modulus / 2 ? static_cast<std::int64_t>(value) - static_cast<std::int64_t>(modulus)
                              : static_cast<std::int64_t>(value);
}

// Returns the value of text, digits only, or -1 when it is anything else
// or above limit.
std::int64_t ModelDigits(const std::string& text, std::int64_t limit) {
  // Signs and blanks are refused here, unlike in ModelNumber. Accepted text is thus never
  // negative, which leaves -1 free to mean refusal.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  const std::size_t first = text.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  // Any 19 digits fit an unsigned long long, so stoull below cannot throw. With 20 or more after
  // the leading zeros the number exceeds every int64 limit anyway.
  if (text.size() - first > 19) return -1;
  const unsigned long long value = std::stoull(text.substr(first));
  // The comparison is unsigned because 19 digits can exceed INT64_MAX; limit must therefore not be
  // negative.
  return value > static_cast<unsigned long long>(limit) ? -1 : static_cast<std::int64_t>(value);
}

// Returns the online CPUs the way the rules bound them: 1 to 64.
int OnlineCpus() {
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 when it cannot tell, and that counts as one CPU.
  return cpus < 1 ? 1 : cpus > 64 ? 64 : static_cast<int>(cpus);
}

// What the rules expect of one scan. The initial values are the expected options when no argument
// sets them. After a stop the fields keep what was taken so far, but the harness then compares
// only result and, for SHOW_USAGE, reason.
struct Model {
  int result = RESULT_OK;
  std::string reason;
  std::string inputPath;
  std::string outputPath;
  // Kept apart from outputPath because a name of standard output fills the output's place while
  // leaving the path empty; a further path is then still the third.
  bool outputGiven = false;
  // An index into the list of names in ModelValueOption: 0 lotus, 1 excel, 2 screen, 3 csv, 4
  // influx, 5 openmetrics. ScanModel relies on the formats that take labels being 3 and above.
  int format = 0;
  std::int64_t itemsPerFile = 7200;
  bool medianMode = false;
  std::int64_t medianGroup = 60;
  bool quiet = false;
  bool force = false;
  // 0 means no --interval, as the option itself refuses 0.
  std::int64_t interval = 0;
  std::string json;
  // -1 means no --threads. 0 is never stored, since --threads=0 is turned into a CPU count.
  int threads = -1;
  std::vector<int> stats;
  // Holds the whole argument, for the reason line. The stats vector could not show that the option
  // was given, because --stats=median leaves it empty.
  std::string lastStats;  // empty: no --stats
  std::vector<std::string> keys;
  std::vector<std::string> values;
  std::string firstLabel;
  std::string backslashLabel;  // the first whose value ends in '\\'
};

// Returns model ended at result; a reason names argument, unless it is null.
Model Stopped(Model model, int result, const std::string* argument, const char* text) {
  // model came in by value, so the caller's copy stays as it was. A usage stop reads like
  // "SRVTALLY: /Z: unknown switch", or "SRVTALLY: no input file" with a null argument; help and
  // version leave the reason empty.
  model.result = result;
  if (result == SHOW_USAGE) {
    model.reason = "SRVTALLY: " + (argument != nullptr ? *argument + ": " : "") + text;
  }
  return model;
}

// Returns nullptr when pair is a label the rules take (and takes it), else
// the reason's text.
const char* ModelLabel(const std::string& pair, const std::string& named, Model* model) {
  // Only the first '=' separates, so "a=b=c" is key "a" with value "b=c".
  const std::size_t equals = pair.find('=');
  if (equals == std::string::npos) return kNotPair;
  const std::string key = pair.substr(0, equals);
  const std::string value = pair.substr(equals + 1);
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  if (key.empty() || letters.find(key[0]) == std::string::npos ||
      key.find_first_not_of(letters + "0123456789") != std::string::npos) {
    return kBadKey;
  }
  // The order of these tests is part of the rules, as reasons are compared word for word: "1a="
  // has two faults and must be reported for its key, not its empty value.
  if (value.empty()) return kEmptyValue;
  if (value.find('\n') != std::string::npos || value.find('\r') != std::string::npos) {
    return kLineEnd;
  }
  for (const std::string& earlier : model->keys) {
    if (earlier == key) return kKeyTwice;
  }
  // This must run before the key is pushed, since an empty list is what marks the first label.
  // named is the text the user typed, which the later format checks quote.
  if (model->keys.empty()) model->firstLabel = named;
  if (value.back() == '\\' && model->backslashLabel.empty()) model->backslashLabel = named;
  model->keys.push_back(key);
  model->values.push_back(value);
  return nullptr;
}

// Returns nullptr when list is a --stats list the rules take (and takes
// it), else the reason's text.
const char* ModelStats(const std::string& list, Model* model) {
  std::vector<int> stats;
  std::string item;
  // The loop runs one step past the end so that the last item is closed like the others. An empty
  // list, or a comma at the end as in "min,", therefore yields an empty item and kBadStat.
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] != ',') {
      item += list[i];
      continue;
    }
    int found = -1;
    for (int s = 0; s < 8; ++s) {
      if (item == kStatNames[s]) found = s;
    }
    if (found < 0) return kBadStat;
    // Duplicates are looked for as each item closes, so the leftmost fault wins: "min,min,foo" is
    // a statistic named twice, not an unknown one.
    for (int earlier : stats) {
      if (earlier == found) return kStatTwice;
    }
    stats.push_back(found);
    item.clear();
  }
  // Median alone is the same as no list and is stored as an empty one; "median,min" stays {0, 1}.
  if (stats == std::vector<int>{0}) stats.clear();
  // The list is stored only once all of it is accepted, and it replaces that of an earlier
  // --stats.
  model->stats = stats;
  return nullptr;
}

// Applies a long option --name=value to model. Returns nullptr, or the
// reason's text for one the rules do not take.
const char* ModelValueOption(const std::string& argument, Model* model) {
  const std::size_t equals = argument.find('=');
  // A known name without '=' ends here too: "--format" alone is an unknown option, not a bad
  // format.
  if (equals == std::string::npos) return kUnknownOption;
  const std::string name = argument.substr(0, equals);
  const std::string value = argument.substr(equals + 1);
  if (name == "--format") {
    const std::string formats[] = {"lotus", "excel", "screen", "csv", "influx", "openmetrics"};
    for (int i = 0; i < 6; ++i) {
      if (value == formats[i]) {
        model->format = i;
        return nullptr;
      }
    }
    return kBadFormat;
  }
  if (name == "--interval") {
    const std::int64_t seconds = ModelDigits(value, 2147483647);
    // One test refuses both the -1 of ModelDigits and a plain 0.
    if (seconds < 1) return kBadInterval;
    model->interval = seconds;
    return nullptr;
  }
  if (name == "--summary-json") {
    if (value.empty()) return kNoJsonName;
    model->json = value;
    return nullptr;
  }
  if (name == "--threads") {
    const std::int64_t threads = ModelDigits(value, 64);
    if (threads < 0) return kBadThreads;
    // The count is worked out here, so the comparison needs the scan to see the same number of
    // online CPUs during this run.
    model->threads = threads == 0 ? OnlineCpus() : static_cast<int>(threads);
    return nullptr;
  }
  if (name == "--stats") {
    const char* wrong = ModelStats(value, model);
    if (wrong == nullptr) model->lastStats = argument;
    return wrong;
  }
  if (name == "--label") return ModelLabel(value, argument, model);
  return kUnknownOption;
}

// Returns the result, reason and options the rules give for the arguments.
Model ScanModel(const std::vector<std::string>& arguments) {
  Model model;
  bool pathsOnly = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A '/' switch never holds a second '/': such an argument is a path.
    bool slashSwitch = !argument.empty() && argument[0] == '/' &&
                       argument.substr(1).find('/') == std::string::npos;
    // A lone "-" is no switch and goes on to the path branches, whereas a lone "/" is a switch
    // without a letter.
    bool dashSwitch = argument.size() > 1 && argument[0] == '-';
    // Only the first "--" is consumed. A second one finds pathsOnly set and is taken as a path.
    if (!pathsOnly && argument == "--") {
      pathsOnly = true;
    } else if (!pathsOnly && argument == "--help") {
      // The scan ends at once, so a fault before --help is reported and one after it is not.
      return Stopped(model, SHOW_HELP, nullptr, "");
    } else if (!pathsOnly && argument == "--version") {
      return Stopped(model, SHOW_VERSION, nullptr, "");
    } else if (!pathsOnly && (argument == "--force" || argument == "--quiet")) {
      (argument == "--force" ? model.force : model.quiet) = true;
    } else if (!pathsOnly && argument == "--label") {
      if (i + 1 == arguments.size()) return Stopped(model, SHOW_USAGE, &argument, kNoPair);
      // The next argument is taken whatever it looks like, so "--label --help" is a bad pair and
      // shows no help. argument still refers to "--label" after the increment.
      const std::string named = argument + " " + arguments[++i];
      if (const char* wrong = ModelLabel(arguments[i], named, &model)) {
        return Stopped(model, SHOW_USAGE, &named, wrong);
      }
    } else if (!pathsOnly && argument.size() > 2 && argument.rfind("--", 0) == 0) {
      if (const char* wrong = ModelValueOption(argument, &model)) {
        return Stopped(model, SHOW_USAGE, &argument, wrong);
      }
    } else if (!pathsOnly && (dashSwitch || slashSwitch)) {
      if (argument.size() == 1) return Stopped(model, SHOW_USAGE, &argument, kNoLetter);
      char letter = argument[1];
      // Only ASCII letters are folded. Text after the letter matters to N and M alone; "/Lxyz"
      // acts as "/L".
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
        if (argument.size() < 3) return Stopped(model, SHOW_USAGE, &argument, kNoItems);
        // The number wraps at 2^32: "-N4294967297" is taken as 1, while "-N2147483648" turns
        // negative and is refused, as is "-Nabc", which reads as 0.
        model.itemsPerFile = ModelNumber(argument.substr(2));
        if (model.itemsPerFile < 1) return Stopped(model, SHOW_USAGE, &argument, kFewItems);
      } else if (letter == 'M') {
        model.medianMode = true;
        // Keeps the low 16 bits as a signed number. Adding 65536 makes the remainder of a negative
        // number positive. "-M40000" becomes 40000 - 65536 = -25536, and "-M-5" goes through 65531
        // back to -5.
        std::int64_t low = ((ModelNumber(argument.substr(2)) % 65536) + 65536) % 65536;
        if (low >= 32768) low -= 65536;
        // Zero falls back to 60, whether from a bare "-M", from text without digits or from a
        // multiple of 65536 such as "-M65536".
        model.medianGroup = low == 0 ? 60 : low;
      } else {
        return Stopped(model, SHOW_USAGE, &argument, kUnknownSwitch);
      }
    } else if (model.inputPath.empty()) {
      // An empty argument leaves inputPath empty, so the next path is still taken as the input.
      model.inputPath = argument;
    } else if (!model.outputGiven) {
      // An empty argument does not use up the output's place either.
      model.outputGiven = !argument.empty();
      const bool standardOutput = argument == "-" || argument == "/dev/stdout" ||
                                  argument == "/dev/fd/1" || argument == "/proc/self/fd/1";
      if (!standardOutput) model.outputPath = argument;
    } else {
      return Stopped(model, SHOW_USAGE, &argument, kThirdPath);
    }
  }
  const std::string json = "--summary-json=-";
  // These checks wait for the end because options may come in any order. Their own order decides
  // which reason is given when several rules are broken.
  if (model.inputPath.empty()) return Stopped(model, SHOW_USAGE, nullptr, "no input file");
  // The reason can quote a fixed text, as "--summary-json=-" is the one argument that sets this
  // value.
  if (model.json == "-" && model.outputPath.empty()) {
    return Stopped(model, SHOW_USAGE, &json, kJsonOnLines);
  }
  // lastStats is tested rather than stats, so that --stats=median needs -M and csv as well.
  if (!model.lastStats.empty() && (!model.medianMode || model.format != 3)) {
    return Stopped(model, SHOW_USAGE, &model.lastStats, kStatsAlone);
  }
  if (!model.keys.empty() && model.format < 3) {
    return Stopped(model, SHOW_USAGE, &model.firstLabel, kLabelFormat);
  }
  if (model.format == 4 && !model.backslashLabel.empty()) {
    return Stopped(model, SHOW_USAGE, &model.backslashLabel, kInfluxBackslash);
  }
  return model;
}

// Returns true when reason is "SRVTALLY: no input file", or names one of
// the arguments (a --label and the argument after it joined by a space)
// before one of the texts of the rules.
bool NamesAnArgument(const std::string& reason, const std::vector<std::string>& arguments) {
  if (reason == "SRVTALLY: no input file") return true;
  std::vector<std::string> named = arguments;
  // Writing i + 1 on the left avoids the wrap that size() - 1 would have on an empty vector.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--label") named.push_back("--label " + arguments[i + 1]);
  }
  for (const std::string& argument : named) {
    for (const char* text : kReasonTexts) {
      if (reason == "SRVTALLY: " + argument + ": " + text) return true;
    }
  }
  return false;
}

// Checks that every value the scan took lies within its range.
void CheckRanges(const RunOptions& options) {
  Check(!options.inputPath.empty(), "no input path");
  Check(options.itemsPerFile >= 1, "itemsPerFile below 1");
  Check(options.format >= FORMAT_LOTUS && options.format <= FORMAT_OPENMETRICS, "bad format");
  // A zero group is a fault only with -M; without it the field is not looked at here or in the
  // comparison.
  Check(!options.medianMode || options.medianGroup != 0, "medianGroup 0");
  Check(options.interval >= 0 && options.interval <= 2147483647, "interval out of range");
  Check(options.threads == -1 || (options.threads >= 1 && options.threads <= 64),
        "threads out of range");
  Check(options.summaryJsonPath != "-" || !options.outputPath.empty(),
        "JSON on the lines' standard output");
  for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    Check(options.outputPath != name, "standard output kept as an output path");
  }
  Check(options.stats.empty() || (options.medianMode && options.format == FORMAT_CSV),
        "stats without -M and csv");
  Check(options.stats.size() != 1 || options.stats[0] != STAT_MEDIAN, "median alone kept");
  unsigned seen = 0;
  for (GroupStatistic stat : options.stats) {
    // This must come before the shift below, which needs a small non-negative count.
    Check(stat >= STAT_MEDIAN && stat <= STAT_LAST, "unknown statistic");
    Check((seen & (1u << stat)) == 0, "a statistic twice");
    seen |= 1u << stat;
  }
  Check(options.labels.empty() || options.format == FORMAT_CSV ||
            options.format == FORMAT_INFLUX || options.format == FORMAT_OPENMETRICS,
        "labels in a format without them");
  for (std::size_t i = 0; i < options.labels.size(); ++i) {
    const Label& label = options.labels[i];
    Check(!label.key.empty() && !(label.key[0] >= '0' && label.key[0] <= '9'), "bad key");
    for (char c : label.key) {
      Check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_',
            "bad key");
    }
    Check(!label.value.empty(), "empty label value");
    Check(label.value.find_first_of("\r\n") == std::string::npos, "line end in a label");
    for (std::size_t j = 0; j < i; ++j) Check(options.labels[j].key != label.key, "key twice");
  }
}

}  // namespace

// Scans the input's NUL-separated pieces as arguments and compares the
// outcome with the model. Returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  // The test is <= so that an empty last piece counts: "a" and a NUL give "a" and "", and an empty
  // input gives one empty argument.
  while (start <= text.size() && arguments.size() < kMostArguments) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv{"srvtally"};
  // The pointers lead into the strings of arguments, which must not change until the scan is done.
  // No piece holds a NUL, so each C string is the whole argument.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  // The closing null mirrors main's argv and is left out of the count passed on.
  argv.push_back(nullptr);

  RunOptions options;
  std::string reason;
  const int result =
      ScanArguments(static_cast<int>(argv.size() - 1), argv.data(), &options, &reason);
  const Model model = ScanModel(arguments);
  Check(result == model.result, "result differs from the model");
  if (result == SHOW_USAGE) {
    // Run before the comparison with the model, this judges the reason without relying on
    // ScanModel.
    Check(NamesAnArgument(reason, arguments), "the reason names no argument");
    Check(reason == model.reason, "reason differs from the model");
    return 0;
  }
  if (result != RESULT_OK) return 0;

  CheckRanges(options);
  // Without "--", a path never begins with '-' (but a lone "-"), and one
  // that begins with '/' holds another '/'.
  bool dashDash = false;
  // A "--" that was consumed as the value of --label also counts here. That only skips the two
  // checks below; the comparison with the model still covers the paths.
  for (const std::string& argument : arguments) dashDash = dashDash || argument == "--";
  for (const std::string* path : {&options.inputPath, &options.outputPath}) {
    if (dashDash || path->empty()) continue;
    Check((*path)[0] != '-' || *path == "-", "a switch taken as a path");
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
    Check(options.medianGroup == model.medianGroup, "medianGroup differs from the model");
  }
  Check(options.threads == model.threads, "threads differ from the model");
  // The sizes must agree before the loop, which indexes the model's vector by the scan's size; the
  // labels below follow the same order.
  Check(options.stats.size() == model.stats.size(), "stats differ from the model");
  for (std::size_t i = 0; i < options.stats.size(); ++i) {
    Check(options.stats[i] == model.stats[i], "stats differ from the model");
  }
  Check(options.labels.size() == model.keys.size(), "labels differ from the model");
  for (std::size_t i = 0; i < options.labels.size(); ++i) {
    Check(options.labels[i].key == model.keys[i] && options.labels[i].value == model.values[i],
          "labels differ from the model");
  }
  return 0;
}
