// Waiting for descriptors on macOS. Its poll registers each entry with kqueue,
// which refuses a character device whose driver did not opt in to it (every
// one but a pseudo-terminal's two sides): /dev/tty and /dev/console come back
// as POLLNVAL at once, as if not open. select asks the driver itself, so a
// wait that meets such a descriptor is done again with select. (Compile-checked
// on Linux, and run there under a model of macOS's poll.)
#include <fcntl.h>
#include <sys/select.h>

#include "descriptor_wait.h"

namespace ptyhost {
namespace {

constexpr short kDataEvents = POLLIN | POLLRDNORM | POLLPRI | POLLRDBAND;
constexpr short kWriteEvents = POLLOUT | POLLWRNORM | POLLWRBAND;
constexpr int kMicrosecondsPerMillisecond = 1000;
constexpr int kMillisecondsPerSecond = 1000;

// Whether poll refused an open descriptor that select can watch. A descriptor
// that is not open at all stays POLLNVAL.
bool RefusedButOpen(const pollfd* entries, nfds_t count) {
  bool refused = false;
  for (nfds_t i = 0; i < count; ++i) {
    if (entries[i].fd < 0 || !(entries[i].revents & POLLNVAL)) continue;
    if (fcntl(entries[i].fd, F_GETFD) < 0 || entries[i].fd >= FD_SETSIZE) {
      return false;
    }
    refused = true;
  }
  return refused;
}

int WaitWithSelect(pollfd* entries, nfds_t count, int timeout_ms) {
  fd_set readable, writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  int highest = -1;
  for (nfds_t i = 0; i < count; ++i) {
    entries[i].revents = 0;
    const int fd = entries[i].fd;
    if (fd < 0) continue;
    // An entry that asks only for the end is left out: select cannot tell an
    // end from data without reading.
    if (entries[i].events & kDataEvents) FD_SET(fd, &readable);
    if (entries[i].events & kWriteEvents) FD_SET(fd, &writable);
    if (fd > highest) highest = fd;
  }
  timeval limit = {
      timeout_ms / kMillisecondsPerSecond,
      timeout_ms % kMillisecondsPerSecond * kMicrosecondsPerMillisecond};
  const int ready = select(highest + 1, &readable, &writable, nullptr,
                           timeout_ms < 0 ? nullptr : &limit);
  if (ready <= 0) return ready;
  int reported = 0;
  for (nfds_t i = 0; i < count; ++i) {
    const int fd = entries[i].fd;
    if (fd < 0) continue;
    short events = 0;
    // Data or the end: the read that follows tells them apart.
    if (FD_ISSET(fd, &readable)) {
      events |= static_cast<short>(entries[i].events & (POLLIN | POLLRDNORM));
    }
    if (FD_ISSET(fd, &writable)) {
      events |= static_cast<short>(entries[i].events & kWriteEvents);
    }
    entries[i].revents = events;
    if (events != 0) ++reported;
  }
  return reported;
}

}  // namespace

int WaitForDescriptors(pollfd* entries, nfds_t count, int timeout_ms) {
  const int ready = poll(entries, count, timeout_ms);
  // poll returned at once: select gets the whole wait.
  if (ready <= 0 || !RefusedButOpen(entries, count)) return ready;
  return WaitWithSelect(entries, count, timeout_ms);
}

}  // namespace ptyhost
