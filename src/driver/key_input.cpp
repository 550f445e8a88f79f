// Key input for the overwrite question. On a terminal, keys arrive one by
// one through non-canonical mode without the terminal's own echo; any other
// standard input is read byte by byte. Either way the program echoes.
#include "driver/key_input.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "common/number_text.h"
#include "common/output_stream.h"

namespace {

// The signals that end the program during the question, and the one that
// stops it; each is handled only while the question waits.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int kHandledSignalCount =
    static_cast<int>(sizeof kHandledSignals / sizeof kHandledSignals[0]);

// The terminal settings from before the question and those of key mode. A
// signal handler gets nothing but the signal number, so the settings it
// must put back have to live outside any call: this is the program's one
// piece of file-level state. Both are written before the handlers are
// installed, and the handlers use them only while terminalSaved says so.
termios savedTerminal;
termios keyModeTerminal;
volatile std::sig_atomic_t terminalFd = -1;
volatile std::sig_atomic_t terminalSaved = 0;

// The dispositions that were in force before the question.
struct PreviousHandlers {
  struct sigaction action[kHandledSignalCount];
  bool replaced[kHandledSignalCount];
};

// Puts the terminal back, then dies of the signal with its default action,
// so that the exit status shows the signal. Only async-signal-safe calls.
void RestoreTerminalAndRaise(int signalNumber) {
  int savedErrno = errno;
  if (terminalSaved) tcsetattr(terminalFd, TCSANOW, &savedTerminal);
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signalNumber, &standard, nullptr);
  // The signal is blocked inside its own handler: raised now, it waits
  // until the unblocking delivers it.
  raise(signalNumber);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signalNumber);
  sigprocmask(SIG_UNBLOCK, &self, nullptr);
  errno = savedErrno;
}

// Puts the terminal back and stops the program by SIGTSTP's default
// action; once continued, returns to key mode and lets the question wait
// on. Only async-signal-safe calls.
void StopWithTerminalRestored(int signalNumber) {
  int savedErrno = errno;
  if (terminalSaved) tcsetattr(terminalFd, TCSANOW, &savedTerminal);
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction stopping;
  sigaction(signalNumber, &standard, &stopping);
  raise(signalNumber);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signalNumber);
  sigprocmask(SIG_UNBLOCK, &self, nullptr);  // the program stops here
  sigprocmask(SIG_BLOCK, &self, nullptr);
  sigaction(signalNumber, &stopping, nullptr);
  if (terminalSaved) tcsetattr(terminalFd, TCSANOW, &keyModeTerminal);
  errno = savedErrno;
}

// Installs the restoring handlers for every handled signal that is not
// ignored: a program started with SIGINT ignored (in the background, say)
// must not die of one now. No result.
void InstallRestoringHandlers(PreviousHandlers* previous) {
  for (int i = 0; i < kHandledSignalCount; ++i) {
    previous->replaced[i] = false;
    if (sigaction(kHandledSignals[i], nullptr, &previous->action[i]) != 0) {
      continue;
    }
    if (previous->action[i].sa_handler == SIG_IGN) continue;
    struct sigaction restoring = {};
    restoring.sa_handler =
        kHandledSignals[i] == SIGTSTP ? StopWithTerminalRestored : RestoreTerminalAndRaise;
    sigfillset(&restoring.sa_mask);
    previous->replaced[i] = sigaction(kHandledSignals[i], &restoring, nullptr) == 0;
  }
}

// Puts back the dispositions saved by InstallRestoringHandlers. No result.
void RestorePreviousHandlers(const PreviousHandlers* previous) {
  for (int i = 0; i < kHandledSignalCount; ++i) {
    if (previous->replaced[i]) {
      sigaction(kHandledSignals[i], &previous->action[i], nullptr);
    }
  }
}

// Sets the terminal fd. Returns 0, or -1 if it failed.
int SetTerminal(int fd, const termios* settings) {
  while (tcsetattr(fd, TCSANOW, settings) != 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

// Reads and echoes bytes until one is Y or N in either case. Returns 'Y' or
// 'N'; 'N' also at the end of input or on a read error.
char ReadAnswerKeys(int fd) {
  for (;;) {
    char key;
    ssize_t got = read(fd, &key, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 'N';
    // A failed echo does not change the answer.
    WriteAll(STDERR_FILENO, &key, 1);
    char upper = ToUpperAscii(key);
    if (upper == 'Y' || upper == 'N') return upper;
  }
}

}  // namespace

char ReadYesNo(int keyFd) {
  if (keyFd < 0) return 'N';
  termios original;
  if (!isatty(keyFd) || tcgetattr(keyFd, &original) != 0) {
    return ReadAnswerKeys(keyFd);
  }
  termios keyMode = original;
  keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  savedTerminal = original;
  keyModeTerminal = keyMode;
  terminalFd = keyFd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminalSaved = 1;
  PreviousHandlers previous;
  InstallRestoringHandlers(&previous);

  // Should key mode fail, the keys still come, only after Enter.
  SetTerminal(keyFd, &keyMode);
  // A key typed before the question was not meant as its answer.
  tcflush(keyFd, TCIFLUSH);
  char answer = ReadAnswerKeys(keyFd);

  SetTerminal(keyFd, &original);
  RestorePreviousHandlers(&previous);
  terminalSaved = 0;
  return answer;
}
