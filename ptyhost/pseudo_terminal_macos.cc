// The child on a new pseudo-terminal, macOS: forkpty, where <util.h> declares
// it (there is no <pty.h>). The child is a copy of ptyhost, and ptyhost waits
// until the child is about to execute its program: the child closes its end
// of a pipe then, and ptyhost reads the end of file. Compile-checked on Linux,
// and run there over a stand-in <util.h> (tests/macos_rules); not run on a Mac.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <util.h>

#include "all_signals_blocked.h"
#include "pseudo_terminal.h"

namespace ptyhost {
namespace {

// Waits until nobody holds the writing end of the pipe whose reading end is
// `fd` any longer. Nothing is ever written into it.
void WaitForEndOfFile(int fd) {
  char byte;
  while (read(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

pid_t StartOnPseudoTerminal(char* const argv[], const winsize& window,
                            PrepareForExec prepare, OwnedFd& master) {
  int ready_pipe[2];
  // pipe and then FD_CLOEXEC, since macOS has no pipe2; ptyhost has one
  // thread, so no other fork can come in between. Close-on-exec, so that no
  // program ever holds the pipe.
  if (pipe(ready_pipe) != 0) return -1;
  OwnedFd ready_read(ready_pipe[0]);
  OwnedFd ready_write(ready_pipe[1]);
  if (fcntl(ready_read.get(), F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(ready_write.get(), F_SETFD, FD_CLOEXEC) != 0) {
    return -1;
  }
  // Until the child has reset its handlers, a signal would run its inherited
  // copy of ptyhost's; until it leads its own group, signals to the group
  // reach nobody and closing the master breaks its terminal set-up.
  const AllSignalsBlocked blocked;
  // forkpty takes the size through a pointer to non-const.
  winsize size = window;
  const pid_t pid = forkpty(master.Address(), nullptr, nullptr, &size);
  if (pid == 0) {
    prepare();
    // Closed before the exec rather than by it: ptyhost need not wait while
    // the program loads.
    ready_write.Close();
    execv(argv[0], argv);
    _exit(kExitExecFailed);
  }
  ready_write.Close();
  if (pid > 0) WaitForEndOfFile(ready_read.get());
  return pid;
}

}  // namespace ptyhost
