// openpty on macOS, where <util.h> declares it (there is no <pty.h>).
#include <fcntl.h>
#include <util.h>

#include "pseudo_terminal.h"

namespace testing_support {

bool OpenPseudoTerminal(int* master, int* terminal) {
  if (openpty(master, terminal, nullptr, nullptr, nullptr) != 0) return false;
  fcntl(*master, F_SETFD, FD_CLOEXEC);
  fcntl(*terminal, F_SETFD, FD_CLOEXEC);
  return true;
}

}  // namespace testing_support
