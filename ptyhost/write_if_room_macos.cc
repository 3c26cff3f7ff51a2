// macOS has no write that skips waiting without changing the descriptor's
// flags, so this one always refuses: the output then writes with send and
// MSG_DONTWAIT to a socket, through a non-blocking description of its own to a
// terminal, and otherwise waits for room first (output.cc).
#include <errno.h>

#include "write_if_room.h"

namespace ptyhost {

ssize_t WriteIfRoom(int, const char*, size_t) {
  errno = EOPNOTSUPP;
  return -1;
}

}  // namespace ptyhost
