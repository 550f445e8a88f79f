// Key input for the overwrite question. On a terminal, keys arrive one by
// one through non-canonical mode without the terminal's own echo; any other
// standard input is read byte by byte. Either way the program echoes.
#include "driver/key_input.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "common/number_text.h"
#include "common/output_stream.h"

namespace {

// The signals whose default action ends the program (signal(7)), but
// SIGKILL; the real-time signals, which end it too, are added at run time.
// Each is handled during the question only if the program leaves it at its
// default: one it ignores or catches keeps its way.
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU,   SIGXFSZ,
    SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The terminal settings from before the question and those of key mode. A
// signal handler gets nothing but the signal number, so what it needs has to
// live outside any call: this is the question's state at file level. It is
// written only with every signal blocked.
termios savedTerminal;
termios keyModeTerminal;
volatile std::sig_atomic_t terminalFd = -1;
// The question waits: key mode belongs on the terminal whenever the program
// is in the terminal's foreground.
volatile std::sig_atomic_t keyModeWanted = 0;
// Key mode has been set and not undone since.
volatile std::sig_atomic_t keyModeOn = 0;

// The dispositions that were in force before the question, by signal.
struct PreviousHandlers {
  struct sigaction action[NSIG];
  bool replaced[NSIG];
};

// Returns true if the program may set the terminal: it is in the
// terminal's foreground process group, or the terminal is not its
// controlling one, where no job control applies. Async-signal-safe.
bool OwnsTerminal(int fd) {
  pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

// Sets key mode while the question waits and the program owns the terminal;
// from the background it leaves the terminal to the shell, and a read there
// stops the program (SIGTTIN) until it is continued in the foreground.
// Called with every signal blocked (so that a SIGTTOU cannot stop it
// half-way, nor a handler run in between). No result.
void ApplyKeyModeInForeground() {
  if (!keyModeWanted || !OwnsTerminal(terminalFd)) return;
  if (tcsetattr(terminalFd, TCSANOW, &keyModeTerminal) == 0) keyModeOn = 1;
}

// Puts back the settings from before the question if key mode is on, also
// from the background (a stop the program could not see, SIGSTOP, leaves
// key mode on). Called with every signal blocked. No result.
void UndoKeyMode() {
  if (keyModeOn && tcsetattr(terminalFd, TCSANOW, &savedTerminal) == 0) keyModeOn = 0;
}

// Puts the terminal back, then dies of the signal with its default action,
// so that the exit status shows the signal. Only async-signal-safe calls.
void RestoreTerminalAndRaise(int signalNumber) {
  int savedErrno = errno;
  UndoKeyMode();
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
// action; once continued, returns to key mode if the program is in the
// foreground, and lets the question wait on. The kernel drops the stop of
// an orphaned process group, so no SIGCONT may follow: this half does not
// wait for one. Only async-signal-safe calls, every other signal blocked.
void StopWithTerminalRestored(int signalNumber) {
  int savedErrno = errno;
  UndoKeyMode();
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
  ApplyKeyModeInForeground();
  errno = savedErrno;
}

// Returns to key mode when the program is continued in the foreground,
// after any stop: also one by SIGTTIN at a read from the background.
void ReturnToKeyMode(int) {
  int savedErrno = errno;
  ApplyKeyModeInForeground();
  errno = savedErrno;
}

// Sets handler for signalNumber, every signal blocked while it runs, and
// keeps the disposition it replaces in previous; with onlyOverDefault a
// signal that the program ignores or catches is left as it is. No result.
void TakeSignal(int signalNumber, void (*handler)(int), bool onlyOverDefault,
                PreviousHandlers* previous) {
  struct sigaction* before = &previous->action[signalNumber];
  if (sigaction(signalNumber, nullptr, before) != 0) return;
  bool atDefault = !(before->sa_flags & SA_SIGINFO) && before->sa_handler == SIG_DFL;
  if (onlyOverDefault && !atDefault) return;
  struct sigaction taking = {};
  taking.sa_handler = handler;
  taking.sa_flags = SA_RESTART;
  sigfillset(&taking.sa_mask);
  previous->replaced[signalNumber] = sigaction(signalNumber, &taking, nullptr) == 0;
}

// Installs the handlers of key mode: one that restores the terminal for
// every signal that would end the program, the stop of SIGTSTP and the
// return of SIGCONT. A signal ignored on entry (SIGINT in the background,
// say) must not end the program now. No result.
void InstallKeyModeHandlers(PreviousHandlers* previous) {
  for (bool& replaced : previous->replaced) replaced = false;
  for (int signalNumber : kEndingSignals) {
    TakeSignal(signalNumber, RestoreTerminalAndRaise, true, previous);
  }
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    TakeSignal(signalNumber, RestoreTerminalAndRaise, true, previous);
  }
  TakeSignal(SIGTSTP, StopWithTerminalRestored, true, previous);
  TakeSignal(SIGCONT, ReturnToKeyMode, false, previous);
}

// Puts back the dispositions saved by InstallKeyModeHandlers. No result.
void RestorePreviousHandlers(const PreviousHandlers* previous) {
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (previous->replaced[signalNumber]) {
      sigaction(signalNumber, &previous->action[signalNumber], nullptr);
    }
  }
}

// Waits until fd has input, a hang-up or an error, for an input that
// another program left non-blocking. Returns true then, false if poll
// failed.
bool WaitForInput(int fd) {
  for (;;) {
    pollfd ready = {fd, POLLIN, 0};
    int got = poll(&ready, 1, -1);
    if (got > 0) return true;
    if (got < 0 && errno != EINTR) return false;
  }
}

// Reads and echoes bytes until one is Y or N in either case. Returns 'Y' or
// 'N', or 0 at the end of input or on a read error.
char ReadAnswerKeys(int fd) {
  for (;;) {
    char key;
    ssize_t got = read(fd, &key, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitForInput(fd)) continue;
      return 0;
    }
    if (got <= 0) return 0;
    // A failed echo does not change the answer.
    WriteAll(STDERR_FILENO, &key, 1);
    char upper = ToUpperAscii(key);
    if (upper == 'Y' || upper == 'N') return upper;
  }
}

}  // namespace

char ReadYesNo(int keyFd) { return ReadAnswer(keyFd) == 'Y' ? 'Y' : 'N'; }

char ReadAnswer(int keyFd) {
  if (keyFd < 0) return 0;
  termios original;
  if (!isatty(keyFd) || tcgetattr(keyFd, &original) != 0) {
    return ReadAnswerKeys(keyFd);
  }
  termios keyMode = original;
  keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;

  // Every change of key mode and of the handlers is made with every signal
  // blocked, so that no handler sees it half-made; a signal that comes
  // meanwhile is delivered once the change is whole.
  sigset_t everySignal;
  sigset_t callersMask;
  sigfillset(&everySignal);
  sigprocmask(SIG_BLOCK, &everySignal, &callersMask);
  savedTerminal = original;
  keyModeTerminal = keyMode;
  terminalFd = keyFd;
  keyModeOn = 0;
  keyModeWanted = 1;
  PreviousHandlers previous;
  InstallKeyModeHandlers(&previous);
  // Should key mode fail, the keys still come, only after Enter.
  ApplyKeyModeInForeground();
  // A key typed before the question was not meant as its answer; in the
  // background the pending input is the shell's.
  if (OwnsTerminal(keyFd)) tcflush(keyFd, TCIFLUSH);
  sigprocmask(SIG_SETMASK, &callersMask, nullptr);

  char answer = ReadAnswerKeys(keyFd);

  // The handlers go first and the terminal is restored last, so that no
  // stop and continue can bring key mode back after it.
  sigprocmask(SIG_BLOCK, &everySignal, nullptr);
  keyModeWanted = 0;
  RestorePreviousHandlers(&previous);
  UndoKeyMode();
  sigprocmask(SIG_SETMASK, &callersMask, nullptr);
  return answer;
}
