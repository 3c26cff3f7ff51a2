/* macOS's poll on Linux, loaded into ptyhost with LD_PRELOAD: what each entry
 * reports follows poll_nocancel and poll_callback of Apple's published kernel
 * source (XNU, bsd/kern/sys_generic.c), which turn each entry into kqueue
 * registrations:
 *  - An entry whose events hold no read bit (POLLIN, POLLRDNORM, POLLPRI,
 *    POLLRDBAND, or POLLHUP, which registers the read filter) and no write bit
 *    (POLLOUT, POLLWRNORM, POLLWRBAND) registers nothing and never reports
 *    anything, a hang-up included. Linux reports POLLHUP and POLLERR always.
 *  - A hang-up is the filter's EOF: POLLHUP, never together with POLLOUT, and
 *    with every read bit that was asked for, whether data is left or not.
 *  - A character device that is not a terminal cannot be registered
 *    (filt_specattach, bsd/miscfs/specfs/spec_vnops.c, refuses a device
 *    without kqueue support unless NOTE_LOWAT is asked for, which poll never
 *    does): the entry reports POLLNVAL and poll returns at once.
 * The model takes itself out of the environment, so that only ptyhost, not
 * the programs that it starts, runs under it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
  kReadBits = POLLIN | POLLRDNORM | POLLPRI | POLLRDBAND | POLLHUP,
  kWriteBits = POLLOUT | POLLWRNORM | POLLWRBAND,
  /* The most entries that ptyhost polls at once. */
  kMaxEntries = 8,
};

__attribute__((constructor)) static void LeaveTheEnvironment(void) {
  unsetenv("LD_PRELOAD");
}

static int IsDeviceWithoutKqueue(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && !isatty(fd);
}

int poll(struct pollfd *fds, nfds_t count, int timeout) {
  static int (*linux_poll)(struct pollfd *, nfds_t, int);
  /* The conversion that POSIX gives for dlsym's result. */
  if (linux_poll == NULL) *(void **)&linux_poll = dlsym(RTLD_NEXT, "poll");
  if (count > kMaxEntries) return linux_poll(fds, count, timeout);
  struct pollfd asked[kMaxEntries];
  int refused = 0;
  for (nfds_t i = 0; i < count; ++i) {
    asked[i] = fds[i];
    asked[i].revents = 0;
    fds[i].revents = 0;
    const short events = fds[i].events;
    if (fds[i].fd < 0 || !(events & (kReadBits | kWriteBits))) {
      asked[i].fd = -1;
    } else if (IsDeviceWithoutKqueue(fds[i].fd)) {
      asked[i].fd = -1;
      fds[i].revents = POLLNVAL;
      ++refused;
    }
  }
  const int result = linux_poll(asked, count, refused > 0 ? 0 : timeout);
  if (result < 0) return result;
  int reported = refused;
  for (nfds_t i = 0; i < count; ++i) {
    if (asked[i].fd < 0) continue;
    const short events = fds[i].events;
    short revents = 0;
    const short read_bits = POLLIN | POLLRDNORM | POLLPRI | POLLRDBAND;
    if (asked[i].revents & (POLLHUP | POLLERR)) revents |= POLLHUP;
    if (events & kReadBits) {
      revents |= events & read_bits &
                 ((revents & POLLHUP) ? read_bits : asked[i].revents);
    }
    if ((events & kWriteBits) && !(revents & POLLHUP)) {
      revents |= asked[i].revents & events & kWriteBits;
    }
    fds[i].revents = revents;
    if (revents != 0) ++reported;
  }
  return reported;
}
