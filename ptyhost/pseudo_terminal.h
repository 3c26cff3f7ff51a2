// Creating the pseudo-terminal with a child process on it: forkpty, whose
// header the build picks with the operating system's file
// (pseudo_terminal_linux.cc: <pty.h>; pseudo_terminal_macos.cc: <util.h>).
#ifndef PTYHOST_PSEUDO_TERMINAL_H_
#define PTYHOST_PSEUDO_TERMINAL_H_

#include <sys/ioctl.h>
#include <sys/types.h>

#include "owned_fd.h"

namespace ptyhost {

// Creates a new pseudo-terminal of size `window`, with the platform's default
// attributes, and a copy of ptyhost that leads a new session and process
// group whose controlling terminal and standard streams are the terminal.
// Returns as fork does: 0 in the copy, its pid in ptyhost, with the master
// stored in `master`, or -1 when neither could be created.
pid_t ForkOnPseudoTerminal(const winsize& window, OwnedFd& master);

}  // namespace ptyhost

#endif  // PTYHOST_PSEUDO_TERMINAL_H_
