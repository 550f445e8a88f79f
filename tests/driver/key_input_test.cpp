// Tests for the key input of the overwrite question: on a real
// pseudo-terminal (key mode, echo, restored settings, ending signals) and on
// standard input that is not a terminal (end of input, read errors).
#include "driver/key_input.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/run_program.h"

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
      char answer = ReadYesNo();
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
  _exit(ReadYesNo());
}

// Returns everything readable on fd within the next moment, without
// waiting for more.
std::string ReadAvailable(int fd) {
  std::string text;
  char buffer[256];
  while (true) {
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, 0) != 1 || !(ready.revents & POLLIN)) break;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Returns true if both settings agree in every flag and control character.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A child on the slave side of a pseudo-terminal, as a program started from
// a console: the terminal is its controlling terminal on fds 0 and 1, and
// its standard error goes to a pipe so that the echo can be read apart from
// whatever the terminal itself would echo. The test keeps the slave open
// too, to look at its settings after the child is gone.
struct TerminalChild {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;
  int echo = -1;  // reading end of the child's standard error
  termios before = {};
};

// Starts the child. Returns true on success.
bool StartTerminalChild(ChildPlan plan, TerminalChild* child) {
  if (openpty(&child->master, &child->slave, nullptr, nullptr, nullptr) != 0) {
    return false;
  }
  if (tcgetattr(child->slave, &child->before) != 0) return false;
  int errorPipe[2];
  if (pipe(errorPipe) != 0) return false;
  child->pid = fork();
  if (child->pid < 0) return false;
  if (child->pid == 0) {
    close(child->master);
    close(errorPipe[0]);
    setsid();
    ioctl(child->slave, TIOCSCTTY, 0);
    dup2(child->slave, STDIN_FILENO);
    dup2(child->slave, STDOUT_FILENO);
    dup2(errorPipe[1], STDERR_FILENO);
    close(child->slave);
    close(errorPipe[1]);
    RunChildPlan(plan);
  }
  close(errorPipe[1]);
  child->echo = errorPipe[0];
  return true;
}

void CloseTerminalChild(TerminalChild* child) {
  if (child->pid > 0) {
    int status;
    if (waitpid(child->pid, &status, WNOHANG) == 0) {
      kill(child->pid, SIGKILL);
      waitpid(child->pid, &status, 0);
    }
  }
  if (child->master >= 0) close(child->master);
  if (child->slave >= 0) close(child->slave);
  if (child->echo >= 0) close(child->echo);
}

// Waits at most ten seconds until the terminal is in key mode, that is the
// question has begun. Returns true when it is.
bool WaitForKeyMode(const TerminalChild& child) {
  for (int i = 0; i < 10000; ++i) {
    termios now;
    if (tcgetattr(child.slave, &now) == 0 && !(now.c_lflag & ICANON)) {
      return true;
    }
    usleep(1000);
  }
  return false;
}

// Waits at most ten seconds until the child sleeps (in its read). Returns
// true when it does.
bool WaitForSleep(pid_t pid) {
  std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 10000; ++i) {
    std::ifstream in(statPath);
    std::string stat((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
    std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() &&
        stat[close + 2] == 'S') {
      return true;
    }
    usleep(1000);
  }
  return false;
}

bool TypeKeys(const TerminalChild& child, const std::string& keys) {
  return write(child.master, keys.data(), keys.size()) ==
         static_cast<ssize_t>(keys.size());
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
    ASSERT_TRUE(StartTerminalChild(PLAN_ANSWER, &child));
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
    EXPECT_EQ(ReadAvailable(child.echo), c.echo);
    EXPECT_EQ(ReadAvailable(child.master), "") << "the terminal echoed";
    CloseTerminalChild(&child);
  }
}

TEST(ReadYesNo, RestoresTheTerminalWhenASignalEndsTheProgram) {
  const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int signalNumber : kSignals) {
    SCOPED_TRACE(std::string("signal ") + strsignal(signalNumber));
    TerminalChild child;
    ASSERT_TRUE(StartTerminalChild(PLAN_ANSWER, &child));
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
  ASSERT_TRUE(StartTerminalChild(PLAN_KEEP_HANDLERS, &child));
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
  ASSERT_TRUE(StartTerminalChild(PLAN_IGNORE_SIGINT, &child));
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
  ASSERT_TRUE(StartTerminalChild(PLAN_CATCH_SIGUSR1, &child));
  ASSERT_TRUE(WaitForKeyMode(child)) << "the question did not begin";
  ASSERT_TRUE(WaitForSleep(child.pid)) << "the child did not block";
  ASSERT_EQ(kill(child.pid, SIGUSR1), 0);
  ASSERT_TRUE(WaitForSleep(child.pid)) << "the child did not block again";
  ASSERT_TRUE(TypeKeys(child, "y"));
  int status = 0;
  ASSERT_TRUE(WaitForChild(child.pid, &status)) << "no answer";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 'Y');
  CloseTerminalChild(&child);
}

TEST(ReadYesNo, AnswersNWhenTheTerminalHangsUp) {
  TerminalChild child;
  ASSERT_TRUE(StartTerminalChild(PLAN_IGNORE_SIGHUP, &child));
  ASSERT_TRUE(WaitForKeyMode(child)) << "the question did not begin";
  close(child.master);
  child.master = -1;
  int status = 0;
  ASSERT_TRUE(WaitForChild(child.pid, &status)) << "the question spun on";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 'N');
  CloseTerminalChild(&child);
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
