// writeBytes: the one loop that writes relayed output and typed input.
#include "write_bytes.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "stop_flag.h"

namespace ptyhost {

bool writeBytes(int fd, const char* bytes, size_t length) {
  return writeBytes(fd, bytes, length, [fd] {
    // Whatever the poll says, the next write tells whether room was made.
    pollfd writable = {fd, POLLOUT, 0};
    poll(&writable, 1, kWritableWaitMs);
    return true;
  });
}

bool writeBytes(int fd, const char* bytes, size_t length,
                const std::function<bool()>& wait_for_room) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<size_t>(written);
      continue;
    }
    if (written == 0) return false;
    if (errno == EINTR && stopping == 0) continue;
    if (errno == EAGAIN && stopping == 0) {
      if (!wait_for_room()) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace ptyhost
