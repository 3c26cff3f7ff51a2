// Creating the pseudo-terminal with the child on it. The build picks the
// operating system's file, since the header that declares forkpty differs:
// pseudo_terminal_linux.cc (<pty.h>) or pseudo_terminal_macos.cc (<util.h>).
#ifndef PTYHOST_PSEUDO_TERMINAL_H_
#define PTYHOST_PSEUDO_TERMINAL_H_

#include <sys/ioctl.h>
#include <sys/types.h>

#include "owned_fd.h"

namespace ptyhost {

// forkpty with the platform's default terminal attributes and `window` as the
// initial size: in the child returns 0, in the parent the child's pid with the
// master stored in `master`, and -1 when nothing could be created.
pid_t ForkOnPseudoTerminal(OwnedFd& master, const winsize& window);

}  // namespace ptyhost

#endif  // PTYHOST_PSEUDO_TERMINAL_H_
