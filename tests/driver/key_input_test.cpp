// Tests for the key input of the overwrite question: on a real
// pseudo-terminal (key mode, echo, restored settings, type-ahead, ending and
// stopping signals) and on standard input that is not a terminal (end of
// input, read errors).
#include "driver/key_input.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/terminal.h"

namespace {

// What the child does around its ReadYesNo call.
enum ChildPlan {
  PLAN_ANSWER,             // exits with the answer
  PLAN_KEEP_HANDLERS,      // checks that its own dispositions come back
  PLAN_IGNORE_SIGINT,      // starts with SIGINT ignored
  PLAN_IGNORE_SIGHUP,      // starts with SIGHUP ignored
  PLAN_CATCH_SIGUSR1,      // a handler without SA_RESTART interrupts read
};

// Exit status of a child whose dispositions were not put back.
constexpr int kHandlersLost = 3;

void CountSignal(int) {}

// Sets handler for signalNumber, without SA_RESTART.
void SetHandler(int signalNumber, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

// Returns true if signalNumber's disposition is handler.
bool HasHandler(int signalNumber, void (*handler)(int)) {
  struct sigaction action = {};
  sigaction(signalNumber, nullptr, &action);
  return action.sa_handler == handler;
}

// Runs in the child: the plan around one ReadYesNo. Never returns.
[[noreturn]] void RunChildPlan(ChildPlan plan) {
  // A SIGQUIT must not leave a core file behind.
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  switch (plan) {
    case PLAN_KEEP_HANDLERS: {
      SetHandler(SIGINT, CountSignal);
      SetHandler(SIGTERM, SIG_IGN);
      SetHandler(SIGHUP, CountSignal);
      SetHandler(SIGQUIT, SIG_DFL);
      char answer = ReadYesNo(STDIN_FILENO);
      bool kept = HasHandler(SIGINT, CountSignal) &&
                  HasHandler(SIGTERM, SIG_IGN) &&
                  HasHandler(SIGHUP, CountSignal) &&
                  HasHandler(SIGQUIT, SIG_DFL);
      _exit(kept ? answer : kHandlersLost);
    }
    case PLAN_IGNORE_SIGINT:
      SetHandler(SIGINT, SIG_IGN);
      break;
    case PLAN_IGNORE_SIGHUP:
      SetHandler(SIGHUP, SIG_IGN);
      break;
    case PLAN_CATCH_SIGUSR1:
      SetHandler(SIGUSR1, CountSignal);
      break;
    case PLAN_ANSWER:
      break;
  }
  _exit(ReadYesNo(STDIN_FILENO));
}

struct TerminalCase {
  const char* keys;  // typed without Enter
  char answer;
  const char* echo;  // Enter (CR) reaches the program as a line end
};

const TerminalCase kTerminalCases[] = {
    {"y", 'Y', "y"},
    {"Y", 'Y', "Y"},
    {"n", 'N', "n"},
    {"N", 'N', "N"},
    {"x q\r1y", 'Y', "x q\n1y"},
    {"\x04" "abn", 'N', "\x04" "abn"},  // Ctrl-D is a key, not an end
    {"yn", 'Y', "y"},
};

TEST(ReadYesNo, TakesSingleKeysFromATerminalAndRestoresIt) {
  for (const TerminalCase& c : kTerminalCases) {
    SCOPED_TRACE(std::string("keys \"") + c.keys + "\"");
    TerminalChild child;
    ASSERT_TRUE(StartOnTerminal(&child, [] { RunChildPlan(PLAN_ANSWER); }));
    ASSERT_TRUE(WaitForKeyMode(child)) << "the question did not begin";
    termios keyMode;
    ASSERT_EQ(tcgetattr(child.slave, &keyMode), 0);
    EXPECT_FALSE(keyMode.c_lflag & ECHO);
    EXPECT_EQ(keyMode.c_cc[VMIN], 1);
    EXPECT_EQ(keyMode.c_cc[VTIME], 0);
    ASSERT_TRUE(TypeKeys(child, c.keys));
    int status = 0;
    ASSERT_TRUE(WaitForChild(child.pid, &status)) << "no answer";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.answer);
    termios after;
    ASSERT_EQ(tcgetattr(child.slave, &after), 0);
    EXPECT_TRUE(SameSettings(after, child.before));
    EXPECT_EQ(ReadAvailable(child.err), c.echo);
    EXPECT_EQ(ReadAvailable(child.master), "") << "the terminal echoed";
    CloseTerminalChild(&child);
  }
}

TEST(ReadYesNo, RestoresTheTerminalWhenASignalEndsTheProgram) {
  const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int signalNumber : kSignals) {
    SCOPED_TRACE(std::string("signal ") + strsignal(signalNumber));
    TerminalChild child;
    ASSERT_TRUE(StartOnTerminal(&child, [] { RunChildPlan(PLAN_ANSWER); }));
    ASSERT_TRUE(WaitForKeyMode(child)) << "the question did not begin";
    ASSERT_EQ(kill(child.pid, signalNumber), 0);
    int status = 0;
    ASSERT_TRUE(WaitForChild(child.pid, &status)) << "the signal was lost";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    termios after;
    ASSERT_EQ(tcgetattr(child.slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_TRUE(SameSettings(after, child.before));
    CloseTerminalChild(&child);
  }
}

TEST(ReadYesNo, PutsBackTheProgramsOwnSignalDispositions) {
  TerminalChild child;
  ASSERT_TRUE(StartOnTerminal(&child, [] { RunChildPlan(PLAN_KEEP_HANDLERS); }));
  ASSERT_TRUE(WaitForKeyMode(child)) << "the question did not begin";
  ASSERT_TRUE(TypeKeys(child, "n"));
  int status = 0;
  ASSERT_TRUE(WaitForChild(child.pid, &status)) << "no answer";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 'N') << "dispositions were not put back";
  CloseTerminalChild(&child);
}

TEST(ReadYesNo, KeepsAnIgnoredSigintIgnored) {
  TerminalChild child;
  ASSERT_TRUE(StartOnTerminal(&child, [] { RunChildPlan(PLAN_IGNORE_SIGINT); }));
  ASSERT_TRUE(WaitForKeyMode(child)) << "the question did not begin";
  ASSERT_EQ(kill(child.pid, SIGINT), 0);
  ASSERT_TRUE(TypeKeys(child, "y"));
  int status = 0;
  ASSERT_TRUE(WaitForChild(child.pid, &status)) << "no answer";
  ASSERT_TRUE(WIFEXITED(status)) << "died of the ignored signal";
  EXPECT_EQ(WEXITSTATUS(status), 'Y');
  CloseTerminalChild(&child);
}

TEST(ReadYesNo, GoesOnReadingAfterAnInterruptedRead) {
  TerminalChild child;
  ASSERT_TRUE(StartOnTerminal(&child, [] { RunChildPlan(PLAN_CATCH_SIGUSR1); }));
  ASSERT_TRUE(WaitForKeyMode(child)) << "the question did not begin";
  ASSERT_TRUE(WaitForProcessState(child.pid, 'S')) << "the child did not block";
  ASSERT_EQ(kill(child.pid, SIGUSR1), 0);
  ASSERT_TRUE(WaitForProcessState(child.pid, 'S')) << "the child did not block again";
  ASSERT_TRUE(TypeKeys(child, "y"));
  int status = 0;
  ASSERT_TRUE(WaitForChild(child.pid, &status)) << "no answer";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 'Y');
  CloseTerminalChild(&child);
}

TEST(ReadYesNo, AnswersNWhenTheTerminalHangsUp) {
  TerminalChild child;
  ASSERT_TRUE(StartOnTerminal(&child, [] { RunChildPlan(PLAN_IGNORE_SIGHUP); }));
  ASSERT_TRUE(WaitForKeyMode(child)) << "the question did not begin";
  close(child.master);
  child.master = -1;
  int status = 0;
  ASSERT_TRUE(WaitForChild(child.pid, &status)) << "the question spun on";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 'N');
  CloseTerminalChild(&child);
}

// A key typed while the program was busy before the question is not its
// answer: a stray "y" must not replace a file.
TEST(ReadYesNo, DropsKeysTypedBeforeTheQuestion) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  TerminalChild child;
  ASSERT_TRUE(StartOnTerminal(&child, [&] {
    close(go[1]);
    char start;
    if (read(go[0], &start, 1) != 1) _exit(126);
    RunChildPlan(PLAN_ANSWER);
  }));
  close(go[0]);
  ASSERT_TRUE(TypeKeys(child, "yy"));
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  ASSERT_TRUE(WaitForKeyMode(child)) << "the question did not begin";
  ASSERT_TRUE(WaitForProcessState(child.pid, 'S')) << "the child did not wait";
  int status = 0;
  EXPECT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "answered by a key typed ahead";
  ASSERT_TRUE(TypeKeys(child, "n"));
  ASSERT_TRUE(WaitForChild(child.pid, &status)) << "no answer";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 'N');
  EXPECT_EQ(ReadAvailable(child.err), "n");
  CloseTerminalChild(&child);
}

// Ctrl-Z during the question stops the program with the terminal as it was;
// after SIGCONT key mode returns and one key answers. The question runs in
// a job of its own under a small shell in the terminal's session, as from
// an interactive shell: the kernel discards a stop of an orphaned job.
TEST(ReadYesNo, StopsWithTheTerminalRestoredAndWaitsOnWhenContinued) {
  TerminalChild shell;
  ASSERT_TRUE(StartOnTerminal(&shell, [] {
    int ready[2];
    if (pipe(ready) != 0) _exit(126);
    pid_t job = fork();
    if (job == 0) {
      close(ready[1]);
      char start;
      if (read(ready[0], &start, 1) != 1) _exit(126);
      RunChildPlan(PLAN_ANSWER);
    }
    setpgid(job, job);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, job);
    if (write(ready[1], "g", 1) != 1) _exit(126);
    int status = 0;
    waitpid(job, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
  }));
  ASSERT_TRUE(WaitForKeyMode(shell)) << "the question did not begin";
  const pid_t job = tcgetpgrp(shell.master);
  ASSERT_GT(job, 0);
  ASSERT_TRUE(TypeKeys(shell, "\x1a"));
  EXPECT_TRUE(WaitForProcessState(job, 'T')) << "Ctrl-Z did not stop the question";
  termios stopped;
  ASSERT_EQ(tcgetattr(shell.slave, &stopped), 0);
  EXPECT_TRUE(SameSettings(stopped, shell.before)) << "stopped in key mode";
  ASSERT_EQ(kill(-job, SIGCONT), 0);
  ASSERT_TRUE(WaitForKeyMode(shell)) << "key mode did not return";
  ASSERT_TRUE(WaitForProcessState(job, 'S'));
  ASSERT_TRUE(TypeKeys(shell, "y"));
  int status = 0;
  ASSERT_TRUE(WaitForChild(shell.pid, &status)) << "no answer";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 'Y');
  termios after;
  ASSERT_EQ(tcgetattr(shell.slave, &after), 0);
  EXPECT_TRUE(SameSettings(after, shell.before));
  CloseTerminalChild(&shell);
}

// Starts a child whose standard input is stdinFd and whose standard error
// goes to a pipe. Returns its pid, or -1.
pid_t StartPlainChild(int stdinFd, int* echo) {
  int errorPipe[2];
  if (pipe(errorPipe) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(errorPipe[0]);
    if (stdinFd < 0) {
      close(STDIN_FILENO);
    } else {
      dup2(stdinFd, STDIN_FILENO);
    }
    dup2(errorPipe[1], STDERR_FILENO);
    RunChildPlan(PLAN_ANSWER);
  }
  close(errorPipe[1]);
  *echo = errorPipe[0];
  return pid;
}

TEST(ReadYesNo, AnswersNOnAReadErrorWithoutSpinning) {
  struct Source {
    const char* what;
    int fd;
  };
  int directory = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  const Source kSources[] = {{"a closed standard input", -1},
                             {"a directory", directory}};
  for (const Source& source : kSources) {
    SCOPED_TRACE(source.what);
    int echo = -1;
    pid_t pid = StartPlainChild(source.fd, &echo);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitForChild(pid, &status)) << "the question spun on";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 'N');
    EXPECT_EQ(ReadAvailable(echo), "");
    close(echo);
  }
  close(directory);
}

TEST(ReadYesNo, EchoesEveryByteFromAPipeUpToTheAnswer) {
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  const std::string kTyped = "ab\n\x1b[Ay\n";
  ASSERT_EQ(write(keys[1], kTyped.data(), kTyped.size()),
            static_cast<ssize_t>(kTyped.size()));
  close(keys[1]);
  int echo = -1;
  pid_t pid = StartPlainChild(keys[0], &echo);
  ASSERT_GT(pid, 0);
  close(keys[0]);
  int status = 0;
  ASSERT_TRUE(WaitForChild(pid, &status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 'Y');
  EXPECT_EQ(ReadAvailable(echo), "ab\n\x1b[Ay");
  close(echo);
}

}  // namespace
