// forkpty on macOS, where <util.h> declares it (there is no <pty.h>).
// Compile-checked on Linux, and run there over a stand-in <util.h>
// (tests/macos_rules); not run on a Mac.
#include <util.h>

#include "pseudo_terminal.h"

namespace ptyhost {

pid_t ForkOnPseudoTerminal(const winsize& window, OwnedFd& master) {
  // forkpty takes the size through a pointer to non-const.
  winsize size = window;
  return forkpty(master.Address(), nullptr, nullptr, &size);
}

}  // namespace ptyhost
