// A pipe whose two ends are closed on exec, made with pipe and fcntl, since
// macOS has no pipe2. Tests start their children from one thread at a time, so
// no exec can come between the two calls.
#ifndef TESTS_SUPPORT_CLOEXEC_PIPE_H_
#define TESTS_SUPPORT_CLOEXEC_PIPE_H_

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

// Fills `fds` as pipe does. False when it failed, with nothing left open: a
// pipe that it opened is closed again and both entries of `fds` set to -1.
inline bool OpenCloseOnExecPipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  if (fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 &&
      fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0) {
    return true;
  }
  close(fds[0]);
  close(fds[1]);
  fds[0] = fds[1] = -1;
  return false;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_CLOEXEC_PIPE_H_
