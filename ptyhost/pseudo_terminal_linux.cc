// The child on a new pseudo-terminal, Linux: openpty, then vfork. vfork copies
// none of ptyhost's memory and suspends ptyhost until the child's exec has
// replaced its memory or the child has ended, so the start returns with the
// child leading its own session, without the page copies and the wake-ups
// that a fork and a pipe would cost.
#include <pty.h>
#include <unistd.h>
#include <utmp.h>

#include "all_signals_blocked.h"
#include "pseudo_terminal.h"

namespace ptyhost {
namespace {

// What forkpty's child does when the terminal cannot become its controlling
// terminal.
constexpr int kExitNoControllingTerminal = 1;

}  // namespace

pid_t StartOnPseudoTerminal(char* const argv[], const winsize& window,
                            PrepareForExec prepare, OwnedFd& master) {
  // openpty takes the size through a pointer to non-const.
  winsize size = window;
  int master_fd = -1;
  int terminal_fd = -1;
  if (openpty(&master_fd, &terminal_fd, nullptr, nullptr, &size) != 0) {
    return -1;
  }
  master.Reset(master_fd);
  OwnedFd terminal(terminal_fd);
  pid_t pid;
  {
    // The child shares ptyhost's memory until its exec: no handler may run
    // in it, and none runs in ptyhost before the child can be signalled.
    const AllSignalsBlocked blocked;
    pid = vfork();
    if (pid == 0) {
      // Only system calls from here on, and no return.
      close(master_fd);
      if (login_tty(terminal_fd) != 0) _exit(kExitNoControllingTerminal);
      prepare();
      execv(argv[0], argv);
      _exit(kExitExecFailed);
    }
  }
  if (pid < 0) master.Close();
  return pid;
}

}  // namespace ptyhost
