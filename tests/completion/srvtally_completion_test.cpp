// The bash completions of completion/srvtally.bash and srvtally-plot.bash,
// driven in bash as readline would: COMP_WORDS and COMP_CWORD set, the
// function called, the replies and a "nospace" request read back.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/run_program.h"

namespace {

const std::string kCompletion = std::string(SRVTALLY_SOURCE_DIR) + "/completion/srvtally.bash";
const std::string kPlotCompletion =
    std::string(SRVTALLY_SOURCE_DIR) + "/completion/srvtally-plot.bash";
const std::string kLibrary = "/usr/share/bash-completion/bash_completion";

// Returns a word in single quotes for bash.
std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Completes the last of words in scratch by function of the completion
// file, with bash-completion's library loaded first when withLibrary.
// Returns the sorted replies one a line, then "nospace" when the
// completion asked for no space after the word.
CommandResult Complete(const std::vector<std::string>& words, bool withLibrary,
                       const ScratchDir& scratch, const std::string& file = kCompletion,
                       const std::string& function = "_srvtally") {
  std::string array;
  for (const std::string& word : words) array += " " + Quote(word);
  std::string script = withLibrary ? "source " + kLibrary + "\n" : "";
  script += "source " + Quote(file) +
            "\n"
            "compopt() { case \" $* \" in *' nospace '*) nospace=1;; esac; }\n"
            "COMP_WORDS=(" + array + ")\n"
            "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
            "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n"
            + function + "\n"
            "[ ${#COMPREPLY[@]} -gt 0 ] && printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n"
            "[ -n \"${nospace-}\" ] && echo nospace\n"
            "exit 0\n";
  return RunCommand({"bash", "--norc", "--noprofile", "-c", script}, scratch.Path("work"),
                    {"LC_ALL=C"}, scratch);
}

TEST(SrvtallyCompletion, IsRegisteredForSrvtally) {
  ScratchDir scratch;
  CommandResult shown = RunCommand(
      {"bash", "--norc", "--noprofile", "-c", "source " + Quote(kCompletion) + "; complete -p srvtally"},
      "", {}, scratch);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "complete -F _srvtally srvtally\n");
}

TEST(SrvtallyCompletion, OffersSwitchesAndFileNames) {
  ScratchDir scratch;
  const std::string work = scratch.Path("work");
  std::filesystem::create_directories(work + "/sub");
  for (const char* name : {"run.dat", "-odd.dat", "a b.dat", "sub/in.dat", "g[1].dat", "g1.dat"}) {
    WriteFileBytes(work + "/" + name, "");
  }
  struct Case {
    std::vector<std::string> words;  // after "srvtally"; "@" stands for work
    std::string replies;             // sorted, one a line, then "nospace"
    bool aloneOnly = false;          // bash-completion's _filedir completes no '['
  };
  const Case cases[] = {
      {{"-"},
       "--\n--force\n--format=\n--help\n--interval=\n--quiet\n--summary-json=\n--version\n-L\n-M\n-N\n"
       "-S\n-X\n-q\n"},
      {{"--"}, "--\n--force\n--format=\n--help\n--interval=\n--quiet\n--summary-json=\n--version\n"},
      {{"--fo"}, "--force\n--format=\n"},
      {{"--form"}, "--format=\nnospace\n"},
      {{"--format="}, "--format=csv\n--format=excel\n--format=lotus\n--format=screen\n"},
      {{"--format=c"}, "--format=csv\n"},
      {{"--summary-json=r"}, "--summary-json=run.dat\n"},
      {{"--v"}, "--version\n"},
      {{"--bogus"}, ""},
      {{"-x"}, "-x\n"},
      {{"-S"}, "-S\n"},
      {{"-n100"}, "-n100\nnospace\n"},
      {{"-M"}, "-M\nnospace\n"},
      {{"-q"}, "-q\n"},
      {{"-z"}, ""},
      {{"/sys/kern"}, "/sys/kernel\n"},  // a path, though /s is a switch
      {{"/M"}, "/M\nnospace\n"},
      {{"r"}, "run.dat\n"},
      {{"a"}, "a b.dat\n"},
      {{"sub/"}, "sub/in.dat\n"},
      {{"@/r"}, "@/run.dat\n"},
      {{"run.dat", "-X", "--", "-"}, "-odd.dat\n"},
      {{"--", "run.dat", "-o"}, "-odd.dat\n"},
      {{"g"}, "g1.dat\ng[1].dat\n"},
      {{"g["}, "g[1].dat\n", true},
      {{"g*"}, ""},
  };
  for (bool withLibrary : {false, true}) {
    if (withLibrary && !FileExists(kLibrary)) {
      std::cout << "bash-completion is not installed: the completion ran without it only\n";
      continue;
    }
    for (const Case& c : cases) {
      if (withLibrary && c.aloneOnly) continue;
      std::vector<std::string> words = {"srvtally"};
      std::string trace = withLibrary ? "with bash-completion:" : "alone:";
      for (std::string word : c.words) {
        if (word.rfind("@", 0) == 0) word = work + word.substr(1);
        words.push_back(word);
        trace += " " + word;
      }
      SCOPED_TRACE(trace);
      std::string expected = c.replies;
      for (std::size_t at = expected.find('@'); at != std::string::npos;
           at = expected.find('@', at)) {
        expected.replace(at, 1, work);
        at += work.size();
      }
      CommandResult completed = Complete(words, withLibrary, scratch);
      EXPECT_EQ(completed.status, 0) << completed.err;
      EXPECT_EQ(completed.out, expected) << completed.err;
    }
  }
}

TEST(SrvtallyPlotCompletion, OffersHelpDashDashAndFileNames) {
  ScratchDir scratch;
  const std::string work = scratch.Path("work");
  std::filesystem::create_directories(work + "/pics");
  for (const char* name : {"run.dat", "-odd.dat", "a b.dat", "g[1].dat", "g1.dat"}) {
    WriteFileBytes(work + "/" + name, "");
  }
  CommandResult shown = RunCommand({"bash", "--norc", "--noprofile", "-c",
                                    "source " + Quote(kPlotCompletion) + "; complete -p srvtally-plot"},
                                   "", {}, scratch);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "complete -F _srvtally_plot srvtally-plot\n");
  struct Case {
    std::vector<std::string> words;  // after "srvtally-plot"
    std::string replies;
    bool aloneOnly = false;  // bash-completion's _filedir completes no '['
  };
  const Case cases[] = {
      {{"-"}, "--\n--help\n"},
      {{"--h"}, "--help\n"},
      {{"-x"}, ""},
      {{"r"}, "run.dat\n"},
      {{"a"}, "a b.dat\n"},
      {{"run.dat", "p"}, "pics\n"},
      {{"g"}, "g1.dat\ng[1].dat\n"},
      {{"g["}, "g[1].dat\n", true},
      {{"g*"}, ""},
      {{"--", "-"}, "-odd.dat\n"},
      {{"--", "run.dat", "-o"}, "-odd.dat\n"},
  };
  for (bool withLibrary : {false, true}) {
    if (withLibrary && !FileExists(kLibrary)) continue;
    for (const Case& c : cases) {
      if (withLibrary && c.aloneOnly) continue;
      std::vector<std::string> words = {"srvtally-plot"};
      words.insert(words.end(), c.words.begin(), c.words.end());
      std::string trace = withLibrary ? "with bash-completion:" : "alone:";
      for (const std::string& word : c.words) trace += " " + word;
      SCOPED_TRACE(trace);
      CommandResult completed =
          Complete(words, withLibrary, scratch, kPlotCompletion, "_srvtally_plot");
      EXPECT_EQ(completed.status, 0) << completed.err;
      EXPECT_EQ(completed.out, c.replies) << completed.err;
    }
  }
}

}  // namespace
