// macOS has no write that skips waiting without changing the descriptor's
// flags: callers poll for room first. (Compile-checked on Linux; not run on a
// Mac.)
#include <errno.h>

#include "write_if_room.h"

namespace ptyhost {

ssize_t WriteIfRoom(int, const char*, size_t) {
  errno = EOPNOTSUPP;
  return -1;
}

}  // namespace ptyhost
