// Writing without waiting on Linux: RWF_NOWAIT makes one write non-blocking
// without touching the descriptor's flags, which it shares with the host.
// Pipes take it; terminals and some other files refuse it with EOPNOTSUPP.
#include <errno.h>
#include <sys/uio.h>

#include "write_if_room.h"

namespace ptyhost {

ssize_t WriteIfRoom(int fd, const char* bytes, size_t length) {
  iovec piece = {const_cast<char*>(bytes), length};
  // Offset -1: at the file's current position, as write does.
  return pwritev2(fd, &piece, 1, -1, RWF_NOWAIT);
}

}  // namespace ptyhost
