// The bounded write. O_NONBLOCK would belong to the open file description,
// which the host and its other children share: set for the length of a write,
// it would make their reads and writes fail with EAGAIN meanwhile, and stay set
// if ptyhost were killed in between. A second description can be opened only
// where standard output has a name that leads back to it (output.cc). A timer
// signal instead touches nothing outside ptyhost: SIGALRM, caught without
// SA_RESTART, ends a blocked write, and the kernel returns the count of bytes
// already moved, or EINTR when there were none. Linux: the writers of
// terminals, masters and pipes return what they wrote when a signal is
// pending. macOS: dofilewrite (XNU bsd/kern/sys_generic.c) turns an EINTR or
// ERESTART of a write that moved bytes into their count, and ttwrite
// (bsd/kern/tty.c) and ptcwrite (bsd/kern/tty_dev.c) sleep with PCATCH.
#include "bounded_write.h"

#include <errno.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

namespace ptyhost {
namespace {

// Does nothing: its arrival alone ends the blocked write.
void CutWriteShort(int) {}

// Installed when first needed, so that a standard output that never needs it
// leaves SIGALRM as it was inherited.
void InstallTimerHandler() {
  static bool installed = false;
  if (installed) return;
  struct sigaction action {};
  action.sa_handler = CutWriteShort;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the write must end, not resume
  sigaction(SIGALRM, &action, nullptr);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  // Inherited as blocked, it would never cut a write short.
  sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
  installed = true;
}

void ArmTimer(int limit_ms) {
  const timeval step = {limit_ms / 1000,
                        static_cast<suseconds_t>(limit_ms % 1000) * 1000};
  // It repeats: a signal that comes before the write has begun to wait is
  // spent on nothing, and the next one still ends the write.
  const itimerval timer = {step, step};
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void DisarmTimer() {
  const itimerval none = {};
  setitimer(ITIMER_REAL, &none, nullptr);
}

}  // namespace

ssize_t WriteWithin(int fd, const char* bytes, size_t length, int limit_ms) {
  InstallTimerHandler();
  ArmTimer(std::max(limit_ms, 1));
  const ssize_t written = write(fd, bytes, length);
  const int saved_errno = errno;
  DisarmTimer();
  errno = saved_errno;
  return written;
}

}  // namespace ptyhost
