// forkpty on Linux, where <pty.h> declares it.
#include <pty.h>

#include "pseudo_terminal.h"

namespace ptyhost {

pid_t ForkOnPseudoTerminal(const winsize& window, OwnedFd& master) {
  // forkpty takes the size through a pointer to non-const.
  winsize size = window;
  return forkpty(master.Address(), nullptr, nullptr, &size);
}

}  // namespace ptyhost
