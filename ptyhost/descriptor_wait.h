// Waiting for events on descriptors, as poll does, on descriptors of every
// kind. The build picks the operating system's implementation:
// descriptor_wait_linux.cc (poll watches them all) or descriptor_wait_macos.cc
// (poll refuses some character devices, /dev/tty among them, which select
// watches).
#ifndef PTYHOST_DESCRIPTOR_WAIT_H_
#define PTYHOST_DESCRIPTOR_WAIT_H_

#include <poll.h>

namespace ptyhost {

// poll(entries, count, timeout_ms), but an open descriptor that the system's
// poll cannot watch is watched all the same instead of being reported as
// POLLNVAL. In such a wait, readable descriptors report POLLIN (or
// POLLRDNORM) for data and for their end alike, which the read that follows
// tells apart, and an entry that asks only for POLLHUP is looked at by poll
// between slices of at most 50 ms. Returns what poll returns: the number of
// entries with events, 0 on timeout, -1 with errno (EINTR for a signal).
int WaitForDescriptors(pollfd* entries, nfds_t count, int timeout_ms);

}  // namespace ptyhost

#endif  // PTYHOST_DESCRIPTOR_WAIT_H_
