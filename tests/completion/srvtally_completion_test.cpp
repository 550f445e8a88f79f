// The bash completions of completion/srvtally.bash and srvtally-plot.bash,
// driven in bash as readline would: the line split into COMP_WORDS as bash
// splits it (at '=' and ':' too), the function called, the replies and a
// "nospace" request read back; and a real bash on a terminal, where Tab
// and M-* put the replies into the line.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/run_program.h"
#include "support/terminal.h"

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

// Returns the words of line as bash splits them for a completion: at
// blanks, and around each run of '=' and ':' (of COMP_WORDBREAKS), text in
// single quotes kept whole; an empty last word when line ends in a blank.
std::vector<std::string> SplitLikeBash(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  auto flush = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == ' ') {
      flush();
    } else if (!quoted && (c == '=' || c == ':')) {
      flush();
      while (i < line.size() && (line[i] == '=' || line[i] == ':')) word += line[i++];
      --i;
      flush();
    } else {
      word += c;
    }
  }
  flush();
  if (!line.empty() && line.back() == ' ') words.push_back("");
  return words;
}

// Completes the end of line in scratch by function of the completion
// file, with bash-completion's library loaded first when withLibrary.
// Returns the sorted replies one a line, then "nospace" when the
// completion asked for no space after the word.
CommandResult Complete(const std::string& line, bool withLibrary, const ScratchDir& scratch,
                       const std::string& file = kCompletion,
                       const std::string& function = "_srvtally") {
  std::string array;
  for (const std::string& word : SplitLikeBash(line)) array += " " + Quote(word);
  std::string script = withLibrary ? "source " + kLibrary + "\n" : "";
  script += "source " + Quote(file) +
            "\n"
            "compopt() { case \" $* \" in *' nospace '*) nospace=1;; esac; }\n"
            "COMP_WORDS=(" + array + ")\n"
            "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
            "COMP_LINE=" + Quote(line) + "; COMP_POINT=${#COMP_LINE}\n"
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

TEST(SrvtallyCompletion, OffersSwitchesOptionValuesAndFileNames) {
  ScratchDir scratch;
  const std::string work = scratch.Path("work");
  std::filesystem::create_directories(work + "/sub");
  for (const char* name : {"run.dat", "-odd.dat", "a b.dat", "sub/in.dat", "g[1].dat", "g1.dat",
                           "x:y.dat", "k=v.dat"}) {
    WriteFileBytes(work + "/" + name, "");
  }
  const std::string options =
      "--\n--force\n--format=\n--help\n--interval=\n--label=\n--quiet\n--stats=\n"
      "--summary-json=\n--threads=\n--version\n";
  struct Case {
    std::string line;     // after "srvtally "; "@" stands for work
    std::string replies;  // sorted, one a line, then "nospace"; as readline puts them in
    bool aloneOnly = false;  // bash-completion's _filedir completes no '['
  };
  const Case cases[] = {
      {"-", options + "-L\n-M\n-N\n-S\n-X\n-q\n"},
      {"--", options},
      {"--fo", "--force\n--format=\n"},
      {"--form", "--format=\nnospace\n"},
      {"--th", "--threads=\nnospace\n"},
      {"--format=", "csv\nexcel\ninflux\nlotus\nopenmetrics\nscreen\n"},
      {"--format=c", "csv\n"},
      {"--format=o", "openmetrics\n"},
      {"--format=x", ""},
      {"--threads=6", "6\n60\n61\n62\n63\n64\n"},
      {"--threads=0", "0\n"},
      {"--threads=65", ""},
      {"--stats=", "last\nmax\nmean\nmedian\nmin\np90\np95\np99\nnospace\n"},
      {"--stats=m", "max\nmean\nmedian\nmin\nnospace\n"},
      {"--stats=min,m", "min,max\nmin,mean\nmin,median\nnospace\n"},
      {"--stats=min,max,p9", "min,max,p90\nmin,max,p95\nmin,max,p99\nnospace\n"},
      {"--stats=p90,p9", "p90,p95\np90,p99\nnospace\n"},
      {"--label=", ""},
      {"--label=k", ""},
      {"--label ", ""},
      {"--label k=", ""},
      {"--label=k=v", ""},
      {"--interval=", ""},
      {"--summary-json=r", "run.dat\n"},
      {"--summary-json=x:", "y.dat\n"},
      {"--summary-json=k=", "v.dat\n"},
      {"x:", "y.dat\n"},
      {"k=", "v.dat\n"},
      {"--v", "--version\n"},
      {"--bogus", ""},
      {"-x", "-x\n"},
      {"-S", "-S\n"},
      {"-n100", "-n100\nnospace\n"},
      {"-M", "-M\nnospace\n"},
      {"-q", "-q\n"},
      {"-z", ""},
      {"/sys/kern", "/sys/kernel\n"},  // a path, though /s is a switch
      {"/M", "/M\nnospace\n"},
      {"r", "run.dat\n"},
      {"a", "a b.dat\n"},
      {"sub/", "sub/in.dat\n"},
      {"@/r", "@/run.dat\n"},
      {"run.dat -X -- -", "-odd.dat\n"},
      {"-- run.dat -o", "-odd.dat\n"},
      {"g", "g1.dat\ng[1].dat\n"},
      {"g[", "g[1].dat\n", true},
      {"g*", ""},
  };
  for (bool withLibrary : {false, true}) {
    if (withLibrary && !FileExists(kLibrary)) {
      std::cout << "bash-completion is not installed: the completion ran without it only\n";
      continue;
    }
    for (const Case& c : cases) {
      if (withLibrary && c.aloneOnly) continue;
      std::string line = "srvtally " + c.line;
      std::string expected = c.replies;
      for (std::string* text : {&line, &expected}) {
        for (std::size_t at = text->find('@'); at != std::string::npos; at = text->find('@', at)) {
          text->replace(at, 1, work);
          at += work.size();
        }
      }
      SCOPED_TRACE((withLibrary ? "with bash-completion: " : "alone: ") + line);
      CommandResult completed = Complete(line, withLibrary, scratch);
      EXPECT_EQ(completed.status, 0) << completed.err;
      EXPECT_EQ(completed.out, expected) << completed.err;
    }
  }
}

// Returns what the terminal wrote until text appeared and a line end after
// it, for at most ten seconds.
std::string ReadTerminalUntil(const TerminalChild& child, const std::string& text) {
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::size_t at = seen.find(text);
    if (at != std::string::npos && seen.find('\n', at) != std::string::npos) break;
    pollfd ready = {child.master, POLLIN, 0};
    if (poll(&ready, 1, 100) == 1) seen += ReadAvailable(child.master);
  }
  return seen;
}

TEST(SrvtallyCompletion, CompletesOptionValuesInARealBashOnATerminal) {
  ScratchDir scratch;
  const std::string work = scratch.Path("work");
  std::filesystem::create_directories(work);
  WriteFileBytes(work + "/run.dat", "");
  // Each line typed, and the arguments that srvtally (a function here that
  // shows them) gets: Tab completes, M-* puts in every completion.
  struct Case {
    const char* keys;
    const char* arguments;
  };
  const Case cases[] = {
      {"srvtally --format=c\t\n", "<--format=csv>"},
      {"srvtally --format=\x1b*\n", "<--format=csv><excel><influx><lotus><openmetrics><screen>"},
      {"srvtally --stats=min,ma\t\n", "<--stats=min,max>"},
      {"srvtally --threads=6\x1b*\n", "<--threads=6><60><61><62><63><64>"},
      {"srvtally --summary-json=ru\t\n", "<--summary-json=run.dat>"},
      {"srvtally --label \t\n", "<--label>"},
      {"srvtally --form\tc\t\n", "<--format=csv>"},
  };
  for (bool withLibrary : {false, true}) {
    if (withLibrary && !FileExists(kLibrary)) continue;
    SCOPED_TRACE(withLibrary ? "with bash-completion" : "alone");
    TerminalChild child;
    ASSERT_TRUE(StartOnTerminal(&child, [&] {
      if (chdir(work.c_str()) != 0) _exit(126);
      setenv("HOME", scratch.path.c_str(), 1);
      setenv("INPUTRC", "/dev/null", 1);
      setenv("TERM", "dumb", 1);
      setenv("LC_ALL", "C", 1);
      execlp("bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
    }));
    std::string setup = "PS1='$ '; bind 'set bell-style none'\n";
    if (withLibrary) setup += "source " + kLibrary + "\n";
    setup += "source " + Quote(kCompletion) + "\n"
             // The markers are not in the echo of what is typed.
             "srvtally() { printf 'AR''GS:'; printf '<%s>' \"$@\"; echo; }\n"
             "echo RE''ADY\n";
    ASSERT_TRUE(TypeKeys(child, setup));
    ReadTerminalUntil(child, "READY\r\n");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.keys);
      ASSERT_TRUE(TypeKeys(child, c.keys));
      const std::string seen = ReadTerminalUntil(child, "ARGS:");
      const std::size_t at = seen.find("ARGS:");
      ASSERT_NE(at, std::string::npos) << seen;
      const std::size_t end = seen.find_first_of("\r\n", at);
      EXPECT_EQ(seen.substr(at + 5, end - at - 5), c.arguments) << seen;
    }
    TypeKeys(child, "exit\n");
    CloseTerminalChild(&child);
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
      {{"-"}, "--\n--help\n--version\n"},
      {{"--h"}, "--help\n"},
      {{"--v"}, "--version\n"},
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
      std::string line = "srvtally-plot";
      for (const std::string& word : c.words) line += " " + word;
      SCOPED_TRACE((withLibrary ? "with bash-completion: " : "alone: ") + line);
      CommandResult completed =
          Complete(line, withLibrary, scratch, kPlotCompletion, "_srvtally_plot");
      EXPECT_EQ(completed.status, 0) << completed.err;
      EXPECT_EQ(completed.out, c.replies) << completed.err;
    }
  }
}

}  // namespace
