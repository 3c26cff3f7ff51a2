// Linux binds a description to its terminal when it is opened, and TIOCGDEV
// gives that terminal's device number whatever file was opened: /dev/tty,
// /dev/tty0, /dev/console and /dev/ptmx report a device other than their own.
// The device number alone does not tell terminals of two devpts instances
// apart; the caller compares the files themselves (device and inode) as well.
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "terminal_node.h"

namespace ptyhost {

bool NodeIsItsTerminal(int fd, const struct stat& node) {
  unsigned int terminal = 0;
  return S_ISCHR(node.st_mode) && ioctl(fd, TIOCGDEV, &terminal) == 0 &&
         terminal == node.st_rdev;
}

}  // namespace ptyhost
