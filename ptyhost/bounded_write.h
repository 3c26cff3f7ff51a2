// A plain write that a timer cuts short: for a standard output that has no way
// to be written without waiting (a terminal that cannot be opened again, a
// terminal's master side, a pipe on macOS), so that a write that finds too
// little room returns what it wrote instead of waiting for a reader.
#ifndef PTYHOST_BOUNDED_WRITE_H_
#define PTYHOST_BOUNDED_WRITE_H_

#include <sys/types.h>

#include <cstddef>

namespace ptyhost {

// Writes `bytes` to `fd` with a plain write that waits at most about
// `limit_ms` milliseconds (at least 1): the count written, even when the wait
// was cut short after part of them, or -1 with errno (EINTR when the time ran
// out, or a signal came, before anything was written). The descriptor's flags,
// which the host shares, are left as they are.
ssize_t WriteWithin(int fd, const char* bytes, size_t length, int limit_ms);

}  // namespace ptyhost

#endif  // PTYHOST_BOUNDED_WRITE_H_
