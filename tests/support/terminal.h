// Test support: a child process on the slave side of a fresh
// pseudo-terminal, as a program started from a console, with its standard
// error on a pipe so that the program's own echo can be told from the
// terminal's.
#ifndef SRVTALLY_TESTS_SUPPORT_TERMINAL_H_
#define SRVTALLY_TESTS_SUPPORT_TERMINAL_H_

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

struct TerminalChild {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;     // kept open by the test to read the settings later
  int err = -1;       // reading end of the child's standard error
  int commands = -1;  // writing end of a shell's commands (StartShellWithJob)
  pid_t job = -1;     // a shell's job, once the test has learnt it
  termios before = {};  // the settings before the child ran
  std::string errText;  // what ReadErrUntil has read so far
};

// Forks a child whose controlling terminal, standard input and standard
// output are the slave, and runs body in it (body must not return).
// Returns true on success.
bool StartOnTerminal(TerminalChild* child, const std::function<void()>& body);

// As StartOnTerminal, but the child is in a session without a controlling
// terminal, as a program whose standard input is another console than its
// own. Returns true on success.
bool StartOnOtherTerminal(TerminalChild* child, const std::function<void()>& body);

// Starts, on a fresh terminal, a small job-control shell that runs body (which
// must not return) as an interactive shell runs a command: as a job in a
// process group of its own, in the foreground, or with inBackground in the
// background (`command &`), the shell keeping the terminal. Each time the
// job stops, the shell takes the terminal back, writes "[stopped N]\n" (N
// the signal) on standard error and reads a command from child->commands:
// 'b' continues the job in the background, 'f' in the foreground. With
// continueAtOnce it reads none: it continues every stop in the foreground
// at once and then writes "+" on standard error. The shell exits with the
// job's exit status, or 100 when a signal ended the job. Returns true on
// success.
bool StartShellWithJob(TerminalChild* child, const std::function<void()>& body,
                       bool continueAtOnce, bool inBackground = false);

// Starts the built srvtally in dir with args on a terminal. Returns true on
// success.
bool StartSrvtallyOnTerminal(TerminalChild* child, const std::string& dir,
                             const std::vector<std::string>& args);

// Kills the child (and a shell's job) if it still runs and closes the
// descriptors. No result.
void CloseTerminalChild(TerminalChild* child);

// Returns true if both settings agree in every flag and control character.
bool SameSettings(const termios& a, const termios& b);

// Waits at most ten seconds until the terminal is in key mode (not
// canonical) and its foreground process sleeps, that is a question waits
// in its read. Returns true when it does.
bool WaitForKeyMode(const TerminalChild& child);

// Reads the child's standard error into errText until it holds text, for at
// most ten seconds. Returns true when it does.
bool ReadErrUntil(TerminalChild* child, const std::string& text);

// Returns everything readable on fd at this moment, without waiting.
std::string ReadAvailable(int fd);

// Types keys on the terminal. Returns true when all were written.
bool TypeKeys(const TerminalChild& child, const std::string& keys);

// Waits at most ten seconds until at least count bytes typed wait on the
// terminal to be read (in line mode: bytes of whole lines). Returns true
// when they do.
bool WaitForTypedInput(const TerminalChild& child, int count);

// Waits at most ten seconds until process pid is in state (a letter of
// /proc/pid/stat: 'S' sleeping, 'T' stopped). Returns true when it is.
bool WaitForProcessState(pid_t pid, char state);

#endif  // SRVTALLY_TESTS_SUPPORT_TERMINAL_H_
