/* macOS's poll on Linux, loaded into ptyhost with LD_PRELOAD: what each entry
 * reports follows poll_nocancel and poll_callback of Apple's published kernel
 * source (XNU, bsd/kern/sys_generic.c), which turn each entry into kqueue
 * registrations (EV_ADD | EV_ONESHOT | EV_POLL) of a read filter and a write
 * filter:
 *  - An entry whose events hold no read bit (POLLIN, POLLRDNORM, POLLPRI,
 *    POLLRDBAND, or POLLHUP, which registers the read filter) and no write bit
 *    (POLLOUT, POLLWRNORM, POLLWRBAND) registers nothing and never reports
 *    anything, a hang-up included. Linux reports POLLHUP and POLLERR always.
 *  - An entry that cannot be registered reports POLLNVAL, and poll then
 *    returns at once with what is pending (KEVENT_FLAG_IMMEDIATE): a
 *    descriptor that is not open, and a character device whose driver did not
 *    opt in to kqueue. spec_kqfilter (bsd/miscfs/specfs/spec_vnops.c) marks
 *    the knote of a device with CDEVSW_SELECT_KQUEUE, and filt_specattach
 *    refuses any other device unless NOTE_LOWAT is asked for, which poll never
 *    does. Only the drivers that call cdevsw_setkqueueok opt in: the pty
 *    master and slave (bsd/kern/tty_ptmx.c), the old pty driver
 *    (bsd/kern/tty_pty.c) and oslog (bsd/miscfs/devfs/devfs_vfsops.c). So
 *    /dev/tty, /dev/console and /dev/null report POLLNVAL, a pseudo-terminal's
 *    two sides do not.
 *  - A hang-up is the filter's EOF (poll_callback): POLLHUP, never together
 *    with POLLOUT, and with every read bit that was asked for, whether data is
 *    left or not. Data without a hang-up reports POLLIN and POLLRDNORM where
 *    asked for.
 *  - Registrations are one-shot: a filter that fires is delivered once and
 *    dropped (knote_process, bsd/kern/kern_event.c). When it had nothing to
 *    report (the read filter of an entry that asks only for POLLHUP, when data
 *    arrives), poll_callback counts no output, kqueue_scan waits on, and the
 *    entry's filter stays dropped until the next call: a hang-up that follows
 *    within the same call is not seen.
 * The model takes itself out of the environment, so that only ptyhost, not
 * the programs that it starts, runs under it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

enum {
  kReadBits = POLLIN | POLLRDNORM | POLLPRI | POLLRDBAND | POLLHUP,
  kWriteBits = POLLOUT | POLLWRNORM | POLLWRBAND,
  kDataBits = POLLIN | POLLRDNORM,
  kHangUpReadBits = POLLIN | POLLRDNORM | POLLPRI | POLLRDBAND,
  /* The most entries that ptyhost polls at once. */
  kMaxEntries = 8,
};

__attribute__((constructor)) static void LeaveTheEnvironment(void) {
  unsetenv("LD_PRELOAD");
}

/* The drivers that called cdevsw_setkqueueok, as Linux numbers the same
 * devices: the pseudo-terminal multiplexer (5, 2) and its terminals (majors
 * 136 to 143), and the old BSD pseudo-terminals' masters (2) and slaves (3). */
static int DriverOptedInToKqueue(dev_t device) {
  const unsigned int major_number = major(device);
  return (major_number == 5 && minor(device) == 2) ||
         (major_number >= 136 && major_number <= 143) || major_number == 2 ||
         major_number == 3;
}

/* kevent_register's EV_ERROR: a descriptor that is not open, or a device
 * that filt_specattach refuses. */
static int CannotRegister(int fd) {
  struct stat status;
  if (fcntl(fd, F_GETFD) < 0) return 1;
  return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) &&
         !DriverOptedInToKqueue(status.st_rdev);
}

static long long NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* What poll_callback makes of the filters of one entry that fired, from what
 * Linux reports for the descriptor. Clears *watch_read when the read filter
 * fired with nothing to report: its one-shot registration is gone. */
static short Report(short events, short linux_revents, int *watch_read,
                    int watch_write) {
  const int hang_up = (linux_revents & (POLLHUP | POLLERR)) != 0;
  const int read_fired = *watch_read && (hang_up || (linux_revents & POLLIN));
  const int write_fired = watch_write && (hang_up || (linux_revents & POLLOUT));
  short revents = 0;
  if ((read_fired || write_fired) && hang_up) revents |= POLLHUP;
  if (read_fired) {
    const short added = events & (hang_up ? kHangUpReadBits : kDataBits);
    revents |= added;
    if (added == 0 && !hang_up) *watch_read = 0;
  }
  if (write_fired && !hang_up) revents |= events & kWriteBits;
  return revents;
}

int poll(struct pollfd *fds, nfds_t count, int timeout) {
  static int (*linux_poll)(struct pollfd *, nfds_t, int);
  /* The conversion that POSIX gives for dlsym's result. */
  if (linux_poll == NULL) *(void **)&linux_poll = dlsym(RTLD_NEXT, "poll");
  if (count > kMaxEntries) return linux_poll(fds, count, timeout);
  struct pollfd asked[kMaxEntries];
  int watch_read[kMaxEntries], watch_write[kMaxEntries];
  int refused = 0;
  for (nfds_t i = 0; i < count; ++i) {
    const short events = fds[i].events;
    fds[i].revents = 0;
    watch_read[i] = fds[i].fd >= 0 && (events & kReadBits);
    watch_write[i] = fds[i].fd >= 0 && (events & kWriteBits);
    if ((watch_read[i] || watch_write[i]) && CannotRegister(fds[i].fd)) {
      watch_read[i] = watch_write[i] = 0;
      fds[i].revents = POLLNVAL;
      ++refused;
    }
  }
  const long long deadline = timeout > 0 ? NowMs() + timeout : 0;
  for (;;) {
    for (nfds_t i = 0; i < count; ++i) {
      asked[i].fd = watch_read[i] || watch_write[i] ? fds[i].fd : -1;
      asked[i].events = (short)((watch_read[i] ? POLLIN : 0) |
                                (watch_write[i] ? POLLOUT : 0));
      asked[i].revents = 0;
    }
    int wait_ms = timeout;
    if (refused > 0) {
      wait_ms = 0;
    } else if (timeout > 0) {
      const long long left = deadline - NowMs();
      wait_ms = left > 0 ? (int)left : 0;
    }
    const int result = linux_poll(asked, count, wait_ms);
    if (result < 0) return result;
    int reported = refused;
    for (nfds_t i = 0; i < count; ++i) {
      if (asked[i].fd < 0 || asked[i].revents == 0) continue;
      /* Closed by another thread meanwhile: knote_fdclose drops its knotes. */
      if (asked[i].revents & POLLNVAL) {
        watch_read[i] = watch_write[i] = 0;
        continue;
      }
      fds[i].revents = Report(fds[i].events, asked[i].revents, &watch_read[i],
                              watch_write[i]);
      if (fds[i].revents != 0) ++reported;
    }
    /* kqueue_scan returns with outputs, at its deadline, or at once when an
     * entry was refused; otherwise it waits on. */
    if (reported > 0 || wait_ms == 0) return reported;
  }
}
