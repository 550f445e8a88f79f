// The README's example blocks are the program's real output. Every fenced
// block under a line "<!-- example: srvtally ARGS [| CUT] -->" is run again
// and compared; with SRVTALLY_UPDATE_README=1 in the environment the blocks
// are rewritten instead (tools/update_readme_examples does that). Its
// recipes for other tools are run as written, and the build type it names
// is the one a build folder gets.
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/run_program.h"

namespace {

const char kCommentStart[] = "<!-- example: ";
const char kCommentEnd[] = " -->";
const char kFenceOpen[] = "```text";
const char kFenceClose[] = "```";
const char kSummaryHeading[] = "--------- Test Summary ---------";
// Stands in the block where data lines were left out.
const char kOmitted[] = "...";

// What an example comment asks for.
struct ExampleCommand {
  std::vector<std::string> args;  // after the program name
  int firstLines = -1;            // data lines to show; -1: all of them
  bool dataLines = true;          // false: the summary alone
  bool summary = true;            // the summary after the data lines
};

// One example block of the README, by line index.
struct Example {
  std::string command;     // the text between "example: " and " -->"
  std::size_t firstLine;   // the block's first line, after the opening fence
  std::size_t closeLine;   // the closing fence
};

// Returns text split at "\n"; a last line without "\n" counts too.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

// Returns the words of text, split at blanks.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

// Reads "srvtally ARGS", optionally followed by " | first N lines",
// " | first N lines + summary" or " | summary". Returns 0, or -1 when text
// is not of that form.
int ParseExampleCommand(const std::string& text, ExampleCommand* command) {
  std::string run = text;
  std::string cut;
  std::size_t bar = text.find(" | ");
  if (bar != std::string::npos) {
    run = text.substr(0, bar);
    cut = text.substr(bar + 3);
  }
  std::vector<std::string> words = SplitWords(run);
  if (words.empty() || words[0] != "srvtally") return -1;
  command->args.assign(words.begin() + 1, words.end());
  command->firstLines = -1;
  command->dataLines = true;
  command->summary = true;
  if (bar == std::string::npos) return 0;

  std::vector<std::string> cutWords = SplitWords(cut);
  if (cutWords.size() == 1 && cutWords[0] == "summary") {
    command->dataLines = false;
    return 0;
  }
  const bool withSummary = cutWords.size() == 5 && cutWords[3] == "+" &&
                           cutWords[4] == "summary";
  if (!(cutWords.size() == 3 || withSummary) || cutWords[0] != "first" ||
      cutWords[2] != "lines") {
    return -1;
  }
  const std::string& count = cutWords[1];
  if (count.empty() || count.size() > 6 ||
      count.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  command->firstLines = std::atoi(count.c_str());
  command->summary = withSummary;
  return 0;
}

// Returns the part of output (LF line ends) that command shows, each line
// ended by "\n", with kOmitted where lines were left out.
std::string ShowOutput(const std::string& output, const ExampleCommand& command) {
  std::vector<std::string> lines = SplitLines(output);
  std::size_t summaryStart = 0;
  while (summaryStart < lines.size() && lines[summaryStart] != kSummaryHeading) {
    ++summaryStart;
  }
  std::vector<std::string> shown;
  if (command.dataLines) {
    std::size_t count = summaryStart;
    if (command.firstLines >= 0 && static_cast<std::size_t>(command.firstLines) < count) {
      count = static_cast<std::size_t>(command.firstLines);
    }
    shown.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
    const bool restLeftOut = !command.summary && summaryStart < lines.size();
    if (count < summaryStart || restLeftOut) shown.push_back(kOmitted);
  }
  if (command.summary) {
    shown.insert(shown.end(), lines.begin() + static_cast<std::ptrdiff_t>(summaryStart),
                 lines.end());
  }
  std::string text;
  for (const std::string& line : shown) text += line + "\n";
  return text;
}

// Finds every example comment and the block that must follow it. Returns
// 0, or -1 with problem set when a comment has no well-formed block.
int FindExamples(const std::vector<std::string>& lines, std::vector<Example>* examples,
                 std::string* problem) {
  const std::string start = kCommentStart;
  const std::string end = kCommentEnd;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind(start, 0) != 0) continue;
    if (line.size() < start.size() + end.size() ||
        line.compare(line.size() - end.size(), end.size(), end) != 0) {
      *problem = "line " + std::to_string(i + 1) + ": the comment does not end in \"-->\"";
      return -1;
    }
    Example example;
    example.command = line.substr(start.size(), line.size() - start.size() - end.size());
    if (i + 1 >= lines.size() || lines[i + 1] != kFenceOpen) {
      *problem = "line " + std::to_string(i + 2) + ": expected " + kFenceOpen +
                 " after the example comment";
      return -1;
    }
    std::size_t close = i + 2;
    while (close < lines.size() && lines[close] != kFenceClose) ++close;
    if (close == lines.size()) {
      *problem = "line " + std::to_string(i + 2) + ": the block is never closed";
      return -1;
    }
    example.firstLine = i + 2;
    example.closeLine = close;
    examples->push_back(example);
    i = close;
  }
  return 0;
}

// Returns the program's standard output for command, run in the source
// folder with TZ=EST5EDT, with CR LF turned into LF.
std::string RunExample(const ExampleCommand& command, int* status) {
  ProgramRun run;
  run.args = command.args;
  run.dir = SRVTALLY_SOURCE_DIR;
  run.env = {"TZ=EST5EDT"};  // the zone of the README's examples
  ProgramResult result = RunSrvtally(run);
  *status = result.status;
  std::string text;
  for (std::size_t i = 0; i < result.out.size(); ++i) {
    if (result.out[i] == '\r' && i + 1 < result.out.size() && result.out[i + 1] == '\n') {
      continue;
    }
    text += result.out[i];
  }
  return text;
}

// Returns the lines first to last - 1, each ended by "\n".
std::string JoinLines(const std::vector<std::string>& lines, std::size_t first,
                      std::size_t last) {
  std::string text;
  for (std::size_t i = first; i < last; ++i) text += lines[i] + "\n";
  return text;
}

TEST(ParseExampleCommand, ReadsTheArgumentsAndTheCut) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
    int firstLines;
    bool dataLines;
    bool summary;
  };
  const Case cases[] = {
      {"srvtally examples/sample.dat -S", {"examples/sample.dat", "-S"}, -1, true, true},
      {"srvtally a.dat | first 5 lines", {"a.dat"}, 5, true, false},
      {"srvtally a.dat -X | first 0 lines + summary", {"a.dat", "-X"}, 0, true, true},
      {"srvtally a.dat | summary", {"a.dat"}, -1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExampleCommand command;
    ASSERT_EQ(ParseExampleCommand(c.text, &command), 0);
    EXPECT_EQ(command.args, c.args);
    EXPECT_EQ(command.firstLines, c.firstLines);
    EXPECT_EQ(command.dataLines, c.dataLines);
    EXPECT_EQ(command.summary, c.summary);
  }
}

TEST(ParseExampleCommand, RefusesWhatItCannotRun) {
  const char* const cases[] = {
      "",
      "ls examples",
      "build/srvtally examples/sample.dat",
      "srvtally a.dat | head 5",
      "srvtally a.dat | first lines",
      "srvtally a.dat | first -1 lines",
      "srvtally a.dat | first 5 lines + more",
      "srvtally a.dat | first 5 lines summary",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ExampleCommand command;
    EXPECT_EQ(ParseExampleCommand(text, &command), -1);
  }
}

TEST(ShowOutput, ShowsWhatTheCutAsksForAndMarksWhatIsLeftOut) {
  const std::string output = std::string("a\nb\nc\n") + kSummaryHeading + "\ns1\ns2\n";
  const std::string summary = std::string(kSummaryHeading) + "\ns1\ns2\n";
  struct Case {
    const char* cut;
    std::string shown;
  };
  const Case cases[] = {
      {"", "a\nb\nc\n" + summary},
      {" | first 2 lines + summary", "a\nb\n...\n" + summary},
      {" | first 3 lines + summary", "a\nb\nc\n" + summary},
      {" | first 9 lines + summary", "a\nb\nc\n" + summary},
      {" | first 0 lines + summary", "...\n" + summary},
      {" | first 2 lines", "a\nb\n...\n"},
      {" | first 3 lines", "a\nb\nc\n...\n"},
      {" | summary", summary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    ExampleCommand command;
    ASSERT_EQ(ParseExampleCommand(std::string("srvtally x") + c.cut, &command), 0);
    EXPECT_EQ(ShowOutput(output, command), c.shown);
  }
}

TEST(ShowOutput, ShowsEveryLineOfAnOutputWithoutSummary) {
  ExampleCommand command;
  ASSERT_EQ(ParseExampleCommand("srvtally x", &command), 0);
  EXPECT_EQ(ShowOutput("Out of memory\n", command), "Out of memory\n");
  ASSERT_EQ(ParseExampleCommand("srvtally x | first 1 lines", &command), 0);
  EXPECT_EQ(ShowOutput("a\nb\n", command), "a\n...\n");
}

TEST(ReadmeExamples, AreTheProgramsRealOutput) {
  const std::string readmePath = std::string(SRVTALLY_SOURCE_DIR) + "/README.md";
  std::vector<std::string> lines = SplitLines(ReadFileBytes(readmePath));
  ASSERT_FALSE(lines.empty()) << "cannot read " << readmePath;
  std::vector<Example> examples;
  std::string problem;
  ASSERT_EQ(FindExamples(lines, &examples, &problem), 0) << "README.md, " << problem;
  ASSERT_FALSE(examples.empty()) << "README.md holds no example comment";

  const char* updateSetting = std::getenv("SRVTALLY_UPDATE_README");
  const bool update = updateSetting != nullptr && std::string(updateSetting) == "1";
  bool changed = false;
  // From the last block to the first, so that a rewritten block does not
  // move the ones still to come.
  for (auto example = examples.rbegin(); example != examples.rend(); ++example) {
    SCOPED_TRACE(example->command);
    ExampleCommand command;
    ASSERT_EQ(ParseExampleCommand(example->command, &command), 0)
        << "README.md: cannot run the example \"" << example->command
        << "\"; write srvtally ARGS, optionally followed by \" | first N lines\", "
           "\" | first N lines + summary\" or \" | summary\"";
    int status = -1;
    const std::string shown = ShowOutput(RunExample(command, &status), command);
    const std::string current = JoinLines(lines, example->firstLine, example->closeLine);
    if (current == shown) continue;
    if (update) {
      std::vector<std::string> fresh = SplitLines(shown);
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(example->firstLine),
                  lines.begin() + static_cast<std::ptrdiff_t>(example->closeLine));
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(example->firstLine),
                   fresh.begin(), fresh.end());
      changed = true;
      std::cout << "README.md: rewrote the example \"" << example->command << "\"\n";
      continue;
    }
    ADD_FAILURE() << "README.md's example \"" << example->command
                  << "\" is not what the program writes now (exit status " << status
                  << "). Run tools/update_readme_examples to refresh it.\n"
                  << "README.md shows:\n" << current << "The program writes:\n" << shown;
  }
  if (changed) {
    std::ofstream file(readmePath, std::ios::binary | std::ios::trunc);
    file << JoinLines(lines, 0, lines.size());
    ASSERT_TRUE(file.good()) << "cannot write " << readmePath;
  }
}

// Returns the README's text.
std::string ReadReadme() { return ReadFileBytes(std::string(SRVTALLY_SOURCE_DIR) + "/README.md"); }

// Returns the lines of the README's indented code block from the line that
// begins with start to the block's end, without their indent; "" when no
// code line begins so.
std::string ReadmeRecipe(const std::string& start) {
  const std::vector<std::string> lines = SplitLines(ReadReadme());
  std::string recipe;
  bool inside = false;
  for (const std::string& line : lines) {
    if (!inside && line.rfind("    " + start, 0) == 0) inside = true;
    if (!inside) continue;
    if (line.rfind("    ", 0) != 0) break;
    recipe += line.substr(4) + "\n";
  }
  return recipe;
}

// Records whose utilization is percent (max 1000 polling loops), with bytes
// received.
StatRecord Sample(int percent, std::uint32_t received) {
  return {static_cast<std::uint32_t>(10 * (100 - percent)), 1000, received, 0, 0, 0, 0, 1};
}

TEST(ReadmeRecipes, SqliteComparesTheFiguresAsNumbers) {
  if (FindInPath("sqlite3").empty()) GTEST_SKIP() << "sqlite3 is not installed";
  ScratchDir scratch;
  // As text, 99.0 is above 100.0, 999998 above 1999855957, and an empty
  // field above all.
  StatRecord none = Sample(0, 5);
  none.maxPollingLoops = 0;
  WriteFileBytes(scratch.Path("run.dat"),
                 MakeServerData({0, 180}, {Sample(100, 1999855957), Sample(99, 999998), none}));
  ProgramRun convert;
  convert.args = {"run.dat", "--format=csv"};
  convert.dir = scratch.path;
  convert.stdoutPath = scratch.Path("run.csv");
  ASSERT_EQ(RunSrvtally(convert).status, 0);
  const std::string recipe = ReadmeRecipe("sqlite3 run.db <<'SQL'");
  ASSERT_FALSE(recipe.empty()) << "the README has no sqlite3 recipe";
  CommandResult answer = RunCommand({"bash", "-c", recipe}, scratch.path, {}, scratch);
  EXPECT_EQ(answer.status, 0) << answer.err;
  EXPECT_EQ(answer.out, "100.0|1999855957\n") << recipe << answer.err;
}

TEST(ReadmeRecipes, ManyFilesAtOnceReplaceTheFilesOfAnEarlierRun) {
  struct Recipe {
    const char* start;
    const char* tool;
    const char* version;  // the start of "TOOL --version"
  };
  // moreutils has a parallel of its own, of another syntax.
  const Recipe recipes[] = {{"ls day*.dat | xargs -P", "xargs", "xargs (GNU findutils)"},
                            {"parallel -j 8 srvtally", "parallel", "GNU parallel"}};
  const char* path = std::getenv("PATH");
  for (const Recipe& r : recipes) {
    SCOPED_TRACE(r.start);
    ScratchDir scratch;
    const CommandResult version =
        FindInPath(r.tool).empty()
            ? CommandResult{}
            : RunCommand({r.tool, "--version"}, "", {"HOME=" + scratch.path}, scratch);
    if (version.out.rfind(r.version, 0) != 0) {
      std::cout << r.version << " is not installed: not running " << r.start << "\n";
      continue;
    }
    const std::string line = ReadmeRecipe(r.start);
    ASSERT_FALSE(line.empty()) << "the README has no such line";
    WriteFileBytes(scratch.Path("day1.dat"), NumberedData(10));
    WriteFileBytes(scratch.Path("day2.dat"), NumberedData(20));
    std::filesystem::create_directories(scratch.Path("out"));
    // The second run finds the first one's files, and no key to answer.
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      CommandResult done = RunCommand(
          {"bash", "-c", line}, scratch.path,
          {"PATH=" SRVTALLY_BUILD_DIR ":" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
           "HOME=" + scratch.path},
          scratch);
      EXPECT_EQ(done.status, 0) << line << done.out << done.err;
      EXPECT_EQ(ReadFileBytes(scratch.Path("out/day2.TY0")), NumberedLines(1, 20));
    }
  }
}

TEST(ReadmeQuickStart, GivesABuildFolderTheBuildTypeItNames) {
  std::smatch named;
  const std::string readme = ReadReadme();
  ASSERT_TRUE(std::regex_search(readme, named, std::regex("gets the build type\\s+`([A-Za-z]+)`")))
      << "the README names no build type";
  ScratchDir scratch;
  const std::string build = scratch.Path("build");
  // As the quick start configures, with this build's generator and compiler,
  // and no build type from the environment.
  CommandResult configure = RunCommand(
      {ReadCacheEntry("CMAKE_COMMAND", "cmake"), "-S", SRVTALLY_SOURCE_DIR, "-B", build, "-G",
       ReadCacheEntry("CMAKE_GENERATOR", "Unix Makefiles"),
       "-DCMAKE_CXX_COMPILER=" + ReadCacheEntry("CMAKE_CXX_COMPILER", "c++"),
       "-DSRVTALLY_TESTS=OFF"},
      "", {"CMAKE_BUILD_TYPE"}, scratch);
  ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
  std::smatch cached;
  const std::string cache = ReadFileBytes(build + "/CMakeCache.txt");
  ASSERT_TRUE(std::regex_search(cache, cached, std::regex("\nCMAKE_BUILD_TYPE:[A-Z]+=([^\n]*)")));
  EXPECT_EQ(cached[1].str(), named[1].str());
}

}  // namespace
