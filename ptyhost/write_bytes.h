// Writing a whole buffer to a descriptor that may be non-blocking, giving up as
// soon as the session is stopping.
#ifndef PTYHOST_WRITE_BYTES_H_
#define PTYHOST_WRITE_BYTES_H_

#include <cstddef>
#include <functional>

namespace ptyhost {

// How long one wait for a full descriptor to take more lasts before the write
// is retried.
constexpr int kWritableWaitMs = 100;

// Writes all `length` bytes to `fd`. Returns true once all were written (at
// once, without a write, when `length` is 0). Returns false when a write
// returns 0, fails with an error other than EINTR or EAGAIN, or fails with
// either of those while `stopping` is set. A full descriptor is waited for in
// steps of kWritableWaitMs for as long as it takes.
bool writeBytes(int fd, const char* bytes, size_t length);

// The same, except that while `fd` is full the wait is `wait_for_room`, which
// returns false to give the write up. It lets a caller do other work, such as
// draining whatever the reader of `fd` is blocked on, instead of only waiting.
bool writeBytes(int fd, const char* bytes, size_t length,
                const std::function<bool()>& wait_for_room);

}  // namespace ptyhost

#endif  // PTYHOST_WRITE_BYTES_H_
