// openpty on Linux, where <pty.h> declares it.
#include <fcntl.h>
#include <pty.h>

#include "pseudo_terminal.h"

namespace testing_support {

bool OpenPseudoTerminal(int* master, int* terminal) {
  if (openpty(master, terminal, nullptr, nullptr, nullptr) != 0) return false;
  fcntl(*master, F_SETFD, FD_CLOEXEC);
  fcntl(*terminal, F_SETFD, FD_CLOEXEC);
  return true;
}

}  // namespace testing_support
