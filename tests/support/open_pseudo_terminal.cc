// posix_openpt and the terminal it names.
#include "open_pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace testing_support {

bool OpenPseudoTerminal(int* master, int* terminal) {
  const int opened = posix_openpt(O_RDWR | O_NOCTTY);
  if (opened < 0) return false;
  const char* name = nullptr;
  int side = -1;
  // The order matters: the terminal can be opened by name only after unlockpt. The first failing
  // step skips the rest, and at that point the master is the only descriptor to close.
  if (grantpt(opened) != 0 || unlockpt(opened) != 0 ||
      (name = ptsname(opened)) == nullptr ||
      (side = open(name, O_RDWR | O_NOCTTY)) < 0) {
    close(opened);
    return false;
  }
  fcntl(opened, F_SETFD, FD_CLOEXEC);
  fcntl(side, F_SETFD, FD_CLOEXEC);
  *master = opened;
  *terminal = side;
  return true;
}

}  // namespace testing_support
