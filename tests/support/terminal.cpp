// A pseudo-terminal for the tests of the overwrite question.
#include "support/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Starts body on a fresh terminal as StartOnTerminal does, the terminal the
// child's controlling one only when controlling is true. Returns true on
// success.
bool StartOnFreshTerminal(TerminalChild* child, const std::function<void()>& body,
                          bool controlling) {
  if (openpty(&child->master, &child->slave, nullptr, nullptr, nullptr) != 0) return false;
  if (tcgetattr(child->slave, &child->before) != 0) return false;
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) return false;
  child->pid = fork();
  if (child->pid < 0) return false;
  if (child->pid == 0) {
    close(child->master);
    // A test started in the background of a shell without job control
    // inherits SIGINT and SIGQUIT ignored; the child starts as from a
    // terminal, and a body that wants them ignored says so itself.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    setsid();
    // A descriptor taken over, not opened, never makes a controlling terminal.
    if (controlling) ioctl(child->slave, TIOCSCTTY, 0);
    dup2(child->slave, STDIN_FILENO);
    dup2(child->slave, STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    close(child->slave);
    // Standard error alone holds the pipe, so that the test can close it.
    close(errPipe[0]);
    close(errPipe[1]);
    body();
    _exit(125);
  }
  close(errPipe[1]);
  child->err = errPipe[0];
  return true;
}

// The shell of StartShellWithJob, running in the terminal's session leader.
// Never returns.
[[noreturn]] void RunShell(const std::function<void()>& body, int commands,
                           bool continueAtOnce, bool inBackground) {
  int ready[2];
  if (pipe(ready) != 0) _exit(126);
  pid_t job = fork();
  if (job < 0) _exit(126);
  if (job == 0) {
    close(ready[1]);
    close(commands);
    setpgid(0, 0);
    char start;
    if (read(ready[0], &start, 1) != 1) _exit(126);
    close(ready[0]);
    body();
    _exit(125);
  }
  close(ready[0]);
  setpgid(job, job);
  signal(SIGTTOU, SIG_IGN);
  if (!inBackground) tcsetpgrp(STDIN_FILENO, job);
  if (write(ready[1], "g", 1) != 1) _exit(126);
  close(ready[1]);
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      _exit(101);
    }
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) _exit(100);
    if (!WIFSTOPPED(status)) continue;
    if (continueAtOnce) {
      kill(-job, SIGCONT);
      if (write(STDERR_FILENO, "+", 1) != 1) _exit(102);
      continue;
    }
    tcsetpgrp(STDIN_FILENO, getpgrp());
    std::string report = "[stopped " + std::to_string(WSTOPSIG(status)) + "]\n";
    if (write(STDERR_FILENO, report.data(), report.size()) < 0) _exit(102);
    char command;
    if (read(commands, &command, 1) != 1) _exit(102);
    if (command == 'f') tcsetpgrp(STDIN_FILENO, job);
    kill(-job, SIGCONT);
  }
}

}  // namespace

bool StartOnTerminal(TerminalChild* child, const std::function<void()>& body) {
  return StartOnFreshTerminal(child, body, true);
}

bool StartOnOtherTerminal(TerminalChild* child, const std::function<void()>& body) {
  return StartOnFreshTerminal(child, body, false);
}

bool StartShellWithJob(TerminalChild* child, const std::function<void()>& body,
                       bool continueAtOnce, bool inBackground) {
  int commands[2];
  if (pipe2(commands, O_CLOEXEC) != 0) return false;
  child->commands = commands[1];
  bool started = StartOnTerminal(child, [&] {
    close(commands[1]);
    RunShell(body, commands[0], continueAtOnce, inBackground);
  });
  close(commands[0]);
  return started;
}

bool StartSrvtallyOnTerminal(TerminalChild* child, const std::string& dir,
                             const std::vector<std::string>& args) {
  return StartOnTerminal(child, [&] {
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(SRVTALLY_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(SRVTALLY_BINARY, argv.data());
    _exit(127);
  });
}

void CloseTerminalChild(TerminalChild* child) {
  if (child->pid > 0) {
    int status;
    if (waitpid(child->pid, &status, WNOHANG) == 0) {
      // The shell still runs, so its job, if any, has not been reaped.
      if (child->job > 0) kill(-child->job, SIGKILL);
      kill(child->pid, SIGKILL);
      waitpid(child->pid, &status, 0);
    }
  }
  for (int fd : {child->master, child->slave, child->err, child->commands}) {
    if (fd >= 0) close(fd);
  }
  child->pid = child->job = -1;
  child->master = child->slave = child->err = child->commands = -1;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool WaitForKeyMode(const TerminalChild& child) {
  for (int i = 0; i < 10000; ++i) {
    termios now;
    if (tcgetattr(child.slave, &now) == 0 && !(now.c_lflag & ICANON)) {
      // Key mode is set before the keys typed ahead are dropped: a key is
      // meant as an answer only once the question waits in its read.
      const pid_t foreground = tcgetpgrp(child.master);
      return foreground <= 0 || WaitForProcessState(foreground, 'S');
    }
    usleep(1000);
  }
  return false;
}

bool ReadErrUntil(TerminalChild* child, const std::string& text) {
  for (int i = 0; i < 1000; ++i) {
    if (child->errText.find(text) != std::string::npos) return true;
    pollfd ready = {child->err, POLLIN, 0};
    if (poll(&ready, 1, 10) == 1) {
      char buffer[256];
      ssize_t got = read(child->err, buffer, sizeof buffer);
      if (got > 0) child->errText.append(buffer, static_cast<std::size_t>(got));
      if (got == 0) break;
    }
  }
  return child->errText.find(text) != std::string::npos;
}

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

bool TypeKeys(const TerminalChild& child, const std::string& keys) {
  return write(child.master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

bool WaitForTypedInput(const TerminalChild& child, int count) {
  for (int i = 0; i < 10000; ++i) {
    int waiting = 0;
    if (ioctl(child.slave, FIONREAD, &waiting) == 0 && waiting >= count) return true;
    usleep(1000);
  }
  return false;
}

bool WaitForProcessState(pid_t pid, char state) {
  const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 10000; ++i) {
    std::ifstream in(statPath);
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == state) {
      return true;
    }
    usleep(1000);
  }
  return false;
}
