// Creating the pseudo-terminal with the child on it. The build picks the
// operating system's file: pseudo_terminal_linux.cc, where vfork lends the
// child ptyhost's memory until its exec, so that nothing is copied and the
// start returns when the child has executed its program; and
// pseudo_terminal_macos.cc, where forkpty copies ptyhost and a pipe tells when
// the child is about to execute. (xnu has no vfork that waits for the exec:
// bsd/kern/syscalls.master makes call 66 vfork only under CONFIG_VFORK, which
// no configuration of xnu sets.)
#ifndef PTYHOST_PSEUDO_TERMINAL_H_
#define PTYHOST_PSEUDO_TERMINAL_H_

#include <sys/ioctl.h>
#include <sys/types.h>

#include "owned_fd.h"

namespace ptyhost {

// Runs in the child before its exec. It may only make system calls: on Linux
// the child still runs in ptyhost's memory.
using PrepareForExec = void (*)();

// Starts argv[0], an absolute path, with `argv` as its argument vector, as the
// leader of a new session and process group on a new pseudo-terminal with the
// platform's default attributes and `window` as its size; the terminal is its
// controlling terminal and its standard input, output and error. In the child,
// `prepare` runs and then the program is executed; a program that cannot be
// executed makes the child exit with kExitExecFailed.
//
// Returns the child's pid, with the master stored in `master`, once the child
// has run `prepare` and is executing its program or has ended: no signal to
// ptyhost runs its handler before then. Returns -1 when neither the terminal
// nor the child could be created.
pid_t StartOnPseudoTerminal(char* const argv[], const winsize& window,
                            PrepareForExec prepare, OwnedFd& master);

// The exit status of a child that could not execute its program.
constexpr int kExitExecFailed = 127;

}  // namespace ptyhost

#endif  // PTYHOST_PSEUDO_TERMINAL_H_
