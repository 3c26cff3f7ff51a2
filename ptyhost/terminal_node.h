// Whether the name of a terminal leads back to it. Some device files choose a
// terminal when they are opened or written, not once for all: the controlling
// terminal (/dev/tty), the console, the master side's clone device. Standard
// output opened through one of them may be a terminal other than the one that
// opening the same name again gives ptyhost. The build picks the operating
// system's implementation: terminal_node_linux.cc or terminal_node_macos.cc.
#ifndef PTYHOST_TERMINAL_NODE_H_
#define PTYHOST_TERMINAL_NODE_H_

#include <sys/stat.h>

namespace ptyhost {

// True when `node` (fstat of `fd`) is a device file that always names the one
// terminal that `fd` writes to, so that opening it again gives that terminal.
// False for the files that choose a terminal, and when it cannot be told.
bool NodeIsItsTerminal(int fd, const struct stat& node);

}  // namespace ptyhost

#endif  // PTYHOST_TERMINAL_NODE_H_
