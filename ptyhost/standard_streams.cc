// Filling closed standard descriptors before anything else is opened.
#include "standard_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "owned_fd.h"

namespace ptyhost {

bool ReserveStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is taken, and the lower ones are open by now.
    OwnedFd opened(open("/dev/null", O_RDONLY));
    if (opened.get() != fd) return false;
    // Kept open for the whole run, as the closed stream's stand-in.
    opened.Release();
  }
  return true;
}

}  // namespace ptyhost
