// Writing to a descriptor that may block (standard output is left in the mode
// the host gave it) without ever waiting. The build picks the operating
// system's implementation: write_if_room_linux.cc (pwritev2 with RWF_NOWAIT) or
// write_if_room_macos.cc (no such call).
#ifndef PTYHOST_WRITE_IF_ROOM_H_
#define PTYHOST_WRITE_IF_ROOM_H_

#include <sys/types.h>

#include <cstddef>

namespace ptyhost {

// Writes as much of `bytes` to `fd` as fits at once and returns the count.
// Returns -1 with errno EAGAIN when nothing fits, with EOPNOTSUPP (or ENOSYS)
// when the descriptor or the system cannot write without waiting this way, and
// with the write's own errno on any other failure.
ssize_t WriteIfRoom(int fd, const char* bytes, size_t length);

}  // namespace ptyhost

#endif  // PTYHOST_WRITE_IF_ROOM_H_
