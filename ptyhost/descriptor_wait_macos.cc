// Waiting for descriptors on macOS. Its poll registers each entry with kqueue,
// which refuses a character device whose driver did not opt in to it (every
// one but a pseudo-terminal's two sides): /dev/tty and /dev/console come back
// as POLLNVAL at once, as if not open. select asks the driver itself, so a
// wait that meets such a descriptor is done again with select. (Compile-checked
// on Linux, and run there under a model of macOS's poll.)
#include <fcntl.h>
#include <sys/select.h>

#include <algorithm>

#include "descriptor_wait.h"

namespace ptyhost {
namespace {

constexpr short kDataEvents = POLLIN | POLLRDNORM | POLLPRI | POLLRDBAND;
constexpr short kWriteEvents = POLLOUT | POLLWRNORM | POLLWRBAND;
constexpr int kMicrosecondsPerMillisecond = 1000;
constexpr int kMillisecondsPerSecond = 1000;
// How often a wait done with select looks for the end of a descriptor that it
// watches only for its end.
constexpr int kEndCheckSliceMs = 50;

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

constexpr short kEndEvents = POLLHUP | POLLERR;

// Asks poll alone, without waiting, about each entry that asks only for the
// end: select cannot tell an end from data without reading, and putting such a
// descriptor in the readable set would end every slice at once while data
// waits unread. An entry that poll refuses too is left unwatched.
int ReportEnds(pollfd* entries, nfds_t count) {
  int reported = 0;
  for (nfds_t i = 0; i < count; ++i) {
    if (entries[i].fd < 0 ||
        (entries[i].events & (kDataEvents | kWriteEvents)) != 0) {
      continue;
    }
    pollfd alone = {entries[i].fd, entries[i].events, 0};
    if (poll(&alone, 1, 0) <= 0 || (alone.revents & POLLNVAL)) continue;
    entries[i].revents = static_cast<short>(alone.revents & kEndEvents);
    if (entries[i].revents != 0) ++reported;
  }
  return reported;
}

// One select of at most `timeout_ms` over the entries that ask for data or
// room; the number of entries it reported.
int SelectOnce(pollfd* entries, nfds_t count, int timeout_ms) {
  fd_set readable, writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  int highest = -1;
  for (nfds_t i = 0; i < count; ++i) {
    const int fd = entries[i].fd;
    if (fd < 0) continue;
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

// select in slices, with the entries that ask only for the end looked at by
// poll between them, so that an end is seen within a slice.
int WaitWithSelect(pollfd* entries, nfds_t count, int timeout_ms) {
  int remaining_ms = timeout_ms;
  for (;;) {
    for (nfds_t i = 0; i < count; ++i) entries[i].revents = 0;
    const int ends = ReportEnds(entries, count);
    if (ends > 0) return ends;
    const int slice_ms = remaining_ms < 0
                             ? kEndCheckSliceMs
                             : std::min(remaining_ms, kEndCheckSliceMs);
    const int ready = SelectOnce(entries, count, slice_ms);
    if (ready != 0) return ready;
    if (remaining_ms >= 0) {
      remaining_ms -= slice_ms;
      if (remaining_ms <= 0) return 0;
    }
  }
}

}  // namespace

int WaitForDescriptors(pollfd* entries, nfds_t count, int timeout_ms) {
  const int ready = poll(entries, count, timeout_ms);
  // poll returned at once: select gets the whole wait.
  if (ready <= 0 || !RefusedButOpen(entries, count)) return ready;
  return WaitWithSelect(entries, count, timeout_ms);
}

}  // namespace ptyhost
