// macOS has no call that gives the terminal behind a description, so the files
// that choose one are refused by their device: /dev/tty, whose writes go to
// the writer's controlling terminal at the time of each write (cttywrite in
// XNU bsd/kern/tty_tty.c), /dev/console, which sends them to wherever the
// console is redirected (bsd/dev/*/cons.c), and the master side, whose clone
// device (/dev/ptmx, bsd/kern/tty_ptmx.c) creates a new terminal at each open;
// ptsname, which answers for a master alone (TIOCPTYGNAME), tells a master.
// (Compile-checked on Linux; not run on a Mac.)
#include <stdlib.h>
#include <sys/stat.h>

#include "terminal_node.h"

namespace ptyhost {
namespace {

bool SameDevice(const struct stat& node, const char* path) {
  struct stat other;
  return stat(path, &other) == 0 && S_ISCHR(other.st_mode) &&
         other.st_rdev == node.st_rdev;
}

}  // namespace

bool NodeIsItsTerminal(int fd, const struct stat& node) {
  return S_ISCHR(node.st_mode) && !SameDevice(node, "/dev/tty") &&
         !SameDevice(node, "/dev/console") && ptsname(fd) == nullptr;
}

}  // namespace ptyhost
