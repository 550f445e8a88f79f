// Tests for the key input of the overwrite question: on a real
// pseudo-terminal (key mode, echo, restored settings, type-ahead, ending and
// stopping signals, a start in the background, a terminal that is not the
// controlling one) and on standard input that is not a terminal (end of
// input, read errors).
#include "driver/key_input.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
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
  PLAN_NONBLOCKING,        // standard input is left in O_NONBLOCK
  PLAN_ASK_REPEATEDLY,     // asks kRepeatedQuestions times, checking the terminal
};

// Exit status of a child whose dispositions were not put back.
constexpr int kHandlersLost = 3;

// PLAN_ASK_REPEATEDLY asks this many questions, writes kQuestionEnded on
// standard error after each, and exits with kLeftInKeyMode when the terminal
// is not as before after one of them.
constexpr int kRepeatedQuestions = 20;
constexpr char kQuestionEnded = '|';
constexpr int kLeftInKeyMode = 4;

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
      SetHandler(SIGPIPE, SIG_IGN);
      SetHandler(SIGUSR2, CountSignal);
      SetHandler(SIGCONT, CountSignal);
      SetHandler(SIGTSTP, SIG_DFL);
      char answer = ReadYesNo(STDIN_FILENO);
      bool kept = HasHandler(SIGINT, CountSignal) &&
                  HasHandler(SIGTERM, SIG_IGN) &&
                  HasHandler(SIGHUP, CountSignal) &&
                  HasHandler(SIGQUIT, SIG_DFL) &&
                  HasHandler(SIGPIPE, SIG_IGN) &&
                  HasHandler(SIGUSR2, CountSignal) &&
                  HasHandler(SIGCONT, CountSignal) &&
                  HasHandler(SIGTSTP, SIG_DFL) &&
                  HasHandler(SIGRTMIN, SIG_DFL);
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
    case PLAN_NONBLOCKING:
      if (fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK) != 0) {
        _exit(126);
      }
      break;
    case PLAN_ASK_REPEATEDLY: {
      termios before;
      if (tcgetattr(STDIN_FILENO, &before) != 0) _exit(126);
      for (int i = 0; i < kRepeatedQuestions; ++i) {
        ReadYesNo(STDIN_FILENO);
        termios after;
        if (tcgetattr(STDIN_FILENO, &after) != 0 || !SameSettings(after, before)) {
          _exit(kLeftInKeyMode);
        }
        if (write(STDERR_FILENO, &kQuestionEnded, 1) != 1) _exit(126);
      }
      _exit('Y');
    }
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

// Every signal whose default action ends the program, but SIGKILL; the
// faults among them as kill(2) sends them. One that a runtime catches (the
// sanitizers catch SIGSEGV, SIGBUS and SIGFPE) is the program's own, left
// as it is.
TEST(ReadYesNo, RestoresTheTerminalWhenASignalEndsTheProgram) {
  const int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT,   SIGPIPE,   SIGALRM,
                          SIGUSR1, SIGUSR2, SIGXCPU,   SIGXFSZ,   SIGVTALRM, SIGPROF,
                          SIGIO,   SIGPWR,  SIGSTKFLT, SIGSYS,    SIGABRT,   SIGTRAP,
                          SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,    SIGRTMIN,  SIGRTMAX};
  for (int signalNumber : kSignals) {
    SCOPED_TRACE(std::string("signal ") + strsignal(signalNumber));
    if (!HasHandler(signalNumber, SIG_DFL)) continue;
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

// Standard input may be a console other than the program's own (or the
// program may have none): no job control applies there, and the question
// takes single keys all the same.
TEST(ReadYesNo, TakesSingleKeysFromATerminalThatIsNotTheControllingOne) {
  TerminalChild child;
  ASSERT_TRUE(StartOnOtherTerminal(&child, [] { RunChildPlan(PLAN_ANSWER); }));
  ASSERT_TRUE(WaitForKeyMode(child)) << "the terminal was left in line mode";
  ASSERT_TRUE(WaitForProcessState(child.pid, 'S')) << "the question did not wait";
  ASSERT_TRUE(TypeKeys(child, "xy"));
  int status = 0;
  ASSERT_TRUE(WaitForChild(child.pid, &status)) << "no answer without Enter";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 'Y');
  termios after;
  ASSERT_EQ(tcgetattr(child.slave, &after), 0);
  EXPECT_TRUE(SameSettings(after, child.before));
  EXPECT_EQ(ReadAvailable(child.err), "xy");
  CloseTerminalChild(&child);
}

// SIGCONT, which the question catches, may come while it waits, also when
// nothing stopped it; its wait for a key, in a read or (on an input left
// non-blocking) in poll, goes on.
TEST(ReadYesNo, GoesOnWaitingAfterASigcontWhileItWaits) {
  for (ChildPlan plan : {PLAN_ANSWER, PLAN_NONBLOCKING}) {
    SCOPED_TRACE(plan == PLAN_ANSWER ? "a read" : "poll");
    TerminalChild child;
    ASSERT_TRUE(StartOnTerminal(&child, [plan] { RunChildPlan(plan); }));
    ASSERT_TRUE(WaitForKeyMode(child)) << "the question did not begin";
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(WaitForProcessState(child.pid, 'S')) << "the question did not wait";
      ASSERT_EQ(kill(child.pid, SIGCONT), 0);
    }
    ASSERT_TRUE(WaitForProcessState(child.pid, 'S')) << "the question did not wait on";
    int status = 0;
    EXPECT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "answered by a SIGCONT";
    ASSERT_TRUE(TypeKeys(child, "y"));
    ASSERT_TRUE(WaitForChild(child.pid, &status)) << "no answer";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 'Y');
    CloseTerminalChild(&child);
  }
}

// The program's echo of a key onto a standard error whose reader has gone
// (`2>&1 | head -1`) raises SIGPIPE.
TEST(ReadYesNo, RestoresTheTerminalWhenTheEchoMeetsAClosedPipe) {
  TerminalChild child;
  ASSERT_TRUE(StartOnTerminal(&child, [] { RunChildPlan(PLAN_ANSWER); }));
  ASSERT_TRUE(WaitForKeyMode(child)) << "the question did not begin";
  close(child.err);
  child.err = -1;
  ASSERT_TRUE(TypeKeys(child, "x"));
  int status = 0;
  ASSERT_TRUE(WaitForChild(child.pid, &status)) << "the echo did not fail";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  termios after;
  ASSERT_EQ(tcgetattr(child.slave, &after), 0);
  EXPECT_TRUE(SameSettings(after, child.before));
  CloseTerminalChild(&child);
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

// The job of StartShellWithJob that asks the question.
void AskAsAJob() { RunChildPlan(PLAN_ANSWER); }

// Starts the question as a job under a small shell on the terminal, and
// stops it with Ctrl-Z once it waits.
void StartAndStopTheQuestion(TerminalChild* shell) {
  ASSERT_TRUE(StartShellWithJob(shell, AskAsAJob, false));
  ASSERT_TRUE(WaitForKeyMode(*shell)) << "the question did not begin";
  shell->job = tcgetpgrp(shell->master);
  ASSERT_GT(shell->job, 0);
  ASSERT_TRUE(TypeKeys(*shell, "\x1a"));
  ASSERT_TRUE(ReadErrUntil(shell, "[stopped " + std::to_string(SIGTSTP) + "]"))
      << "Ctrl-Z did not stop the question";
}

// Answers the question, back in key mode in the foreground, with y, and
// checks that it ends with that answer and the terminal as it was.
void AnswerAndCheckTheTerminal(TerminalChild* shell) {
  ASSERT_TRUE(TypeKeys(*shell, "y"));
  int status = 0;
  ASSERT_TRUE(WaitForChild(shell->pid, &status)) << "no answer";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 'Y');
  termios after;
  ASSERT_EQ(tcgetattr(shell->slave, &after), 0);
  EXPECT_TRUE(SameSettings(after, shell->before));
}

// Ctrl-Z during the question stops the program with the terminal as it was;
// `fg` brings key mode back and one key answers. The question runs as a job
// under a small shell in the terminal's session, as from an interactive
// shell: the kernel discards a stop of an orphaned job.
TEST(ReadYesNo, StopsWithTheTerminalRestoredAndWaitsOnWhenContinued) {
  TerminalChild shell;
  ASSERT_NO_FATAL_FAILURE(StartAndStopTheQuestion(&shell));
  termios stopped;
  ASSERT_EQ(tcgetattr(shell.slave, &stopped), 0);
  EXPECT_TRUE(SameSettings(stopped, shell.before)) << "stopped in key mode";
  ASSERT_EQ(write(shell.commands, "f", 1), 1);
  ASSERT_TRUE(WaitForKeyMode(shell)) << "key mode did not return";
  ASSERT_NO_FATAL_FAILURE(AnswerAndCheckTheTerminal(&shell));
  CloseTerminalChild(&shell);
}

// After Ctrl-Z and `bg` the terminal belongs to the shell: the question
// leaves it as it is, and its read stops the job (SIGTTIN) until `fg`,
// which brings key mode back.
TEST(ReadYesNo, LeavesTheTerminalToTheShellWhileInTheBackground) {
  TerminalChild shell;
  ASSERT_NO_FATAL_FAILURE(StartAndStopTheQuestion(&shell));
  ASSERT_EQ(write(shell.commands, "b", 1), 1);
  ASSERT_TRUE(ReadErrUntil(&shell, "[stopped " + std::to_string(SIGTTIN) + "]"))
      << "the question did not stop at its read in the background";
  termios background;
  ASSERT_EQ(tcgetattr(shell.slave, &background), 0);
  EXPECT_TRUE(SameSettings(background, shell.before)) << "key mode set in the background";
  ASSERT_EQ(write(shell.commands, "f", 1), 1);
  ASSERT_TRUE(WaitForKeyMode(shell)) << "key mode did not return in the foreground";
  ASSERT_NO_FATAL_FAILURE(AnswerAndCheckTheTerminal(&shell));
  CloseTerminalChild(&shell);
}

// A run started in the background (`srvtally ... &`) asks while the user
// types at the shell's prompt: what waits to be read is the shell's, and
// the question must not drop it. Its read stops it (SIGTTIN) until `fg`.
TEST(ReadYesNo, LeavesTypeAheadToTheShellWhenStartedInTheBackground) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  TerminalChild shell;
  ASSERT_TRUE(StartShellWithJob(
      &shell,
      [&] {
        close(go[1]);
        char start;
        if (read(go[0], &start, 1) != 1) _exit(126);
        RunChildPlan(PLAN_ANSWER);
      },
      false, true));
  close(go[0]);
  ASSERT_TRUE(TypeKeys(shell, "ls\n"));
  ASSERT_TRUE(WaitForTypedInput(shell, 3)) << "the line did not reach the terminal";
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  ASSERT_TRUE(ReadErrUntil(&shell, "[stopped " + std::to_string(SIGTTIN) + "]"))
      << "the question did not stop at its read in the background";
  EXPECT_EQ(ReadAvailable(shell.slave), "ls\n") << "the shell's line was dropped";
  termios background;
  ASSERT_EQ(tcgetattr(shell.slave, &background), 0);
  EXPECT_TRUE(SameSettings(background, shell.before)) << "key mode set in the background";
  ASSERT_EQ(write(shell.commands, "f", 1), 1);
  ASSERT_TRUE(WaitForKeyMode(shell)) << "key mode did not come in the foreground";
  ASSERT_NO_FATAL_FAILURE(AnswerAndCheckTheTerminal(&shell));
  CloseTerminalChild(&shell);
}

// Stops, each continued at once, from the key on while the question ends:
// however a stop falls, the question leaves the terminal as it was. Each
// stop comes a varying while after the job was continued, so that the job
// moves on in steps of every size; they hit the end of a question by
// chance, so the job asks many questions.
TEST(ReadYesNo, RestoresTheTerminalAfterABurstOfStops) {
  TerminalChild shell;
  ASSERT_TRUE(StartShellWithJob(&shell, [] { RunChildPlan(PLAN_ASK_REPEATEDLY); }, true));
  int status = 0;
  pid_t done = 0;
  auto count = [&](char mark) {
    return std::count(shell.errText.begin(), shell.errText.end(), mark);
  };
  // Reads standard error until the shell has continued the job once more
  // than continued, or the question has ended, or the shell has exited.
  // Returns false if none came within ten seconds.
  auto waitForShell = [&](long continued, int question) {
    for (int i = 0; i < 1000; ++i) {
      pollfd ready = {shell.err, POLLIN, 0};
      if (poll(&ready, 1, 10) == 1) shell.errText += ReadAvailable(shell.err);
      if (count('+') > continued || count(kQuestionEnded) > question) return true;
      done = waitpid(shell.pid, &status, WNOHANG);
      if (done != 0) return true;
    }
    return false;
  };
  std::minstd_rand gaps(17);
  volatile std::uint32_t spinning = 0;
  static_cast<void>(spinning);
  constexpr int kMostStopsPerQuestion = 2000;
  for (int question = 0; question < kRepeatedQuestions && done == 0; ++question) {
    SCOPED_TRACE("question " + std::to_string(question + 1));
    ASSERT_TRUE(WaitForKeyMode(shell)) << "the question did not begin";
    shell.job = tcgetpgrp(shell.master);
    ASSERT_GT(shell.job, 0);
    ASSERT_TRUE(WaitForProcessState(shell.job, 'S')) << "the question did not wait";
    ASSERT_TRUE(TypeKeys(shell, "y"));
    for (int sent = 0; sent < kMostStopsPerQuestion && done == 0; ++sent) {
      if (count(kQuestionEnded) > question) break;
      // From no while up to some ten microseconds, spent spinning.
      std::uint32_t spins = static_cast<std::uint32_t>(gaps() % (1u << (gaps() % 15)));
      for (std::uint32_t spin = 0; spin < spins; ++spin) spinning = spin;
      long continued = count('+');
      // The job may have answered its last question and gone since the
      // count was read.
      if (kill(shell.job, SIGTSTP) != 0) {
        ASSERT_EQ(errno, ESRCH);
        break;
      }
      ASSERT_TRUE(waitForShell(continued, question)) << "the stop was not continued";
    }
    ASSERT_TRUE(done != 0 || waitForShell(count('+') + 1000000, question)) << "no answer";
  }
  if (done == 0) {
    ASSERT_TRUE(WaitForChild(shell.pid, &status)) << "the questions did not end";
  }
  shell.pid = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 'Y') << "a question left the terminal in key mode";
  termios after;
  ASSERT_EQ(tcgetattr(shell.slave, &after), 0);
  EXPECT_TRUE(SameSettings(after, shell.before));
  CloseTerminalChild(&shell);
}

// Starts a child on plan whose standard input is stdinFd and whose standard
// error goes to a pipe. Returns its pid, or -1.
pid_t StartPlainChild(int stdinFd, int* echo, ChildPlan plan = PLAN_ANSWER) {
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
    RunChildPlan(plan);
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

// Another program may leave the shared standard input in O_NONBLOCK: the
// question still waits for its key, on a terminal and on a pipe.
TEST(ReadYesNo, WaitsForTheKeyOnAnInputLeftNonBlocking) {
  {
    SCOPED_TRACE("a terminal");
    TerminalChild child;
    ASSERT_TRUE(StartOnTerminal(&child, [] { RunChildPlan(PLAN_NONBLOCKING); }));
    ASSERT_TRUE(WaitForKeyMode(child)) << "the question did not begin";
    ASSERT_TRUE(WaitForProcessState(child.pid, 'S')) << "the question did not wait";
    ASSERT_TRUE(TypeKeys(child, "xy"));
    int status = 0;
    ASSERT_TRUE(WaitForChild(child.pid, &status)) << "no answer";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 'Y');
    EXPECT_EQ(ReadAvailable(child.err), "xy");
    CloseTerminalChild(&child);
  }
  {
    SCOPED_TRACE("a pipe");
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    int echo = -1;
    pid_t pid = StartPlainChild(keys[0], &echo, PLAN_NONBLOCKING);
    ASSERT_GT(pid, 0);
    close(keys[0]);
    ASSERT_TRUE(WaitForProcessState(pid, 'S')) << "the question did not wait";
    ASSERT_EQ(write(keys[1], "xy", 2), 2);
    close(keys[1]);
    int status = 0;
    ASSERT_TRUE(WaitForChild(pid, &status)) << "no answer";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 'Y');
    EXPECT_EQ(ReadAvailable(echo), "xy");
    close(echo);
  }
}

}  // namespace
