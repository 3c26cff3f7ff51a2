// Filling closed standard descriptors before anything else is opened.
#include "standard_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace ptyhost {

bool ReserveStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is taken, and the lower ones are open by now.
    const int opened = open("/dev/null", O_RDONLY);
    if (opened == fd) continue;
    if (opened >= 0) close(opened);
    return false;
  }
  return true;
}

}  // namespace ptyhost
