// A regular file read whole: opened without blocking, checked with fstat, and
// read straight into a buffer of the size the file has, so that a large list
// costs one copy and no regrowth.
#include "platform/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/text_checks.h"
#include "platform/unique_fd.h"

namespace appwarden::platform {

bool ReadRegularFile(const std::string& path, std::size_t limit,
                     std::string& contents, struct stat* opened) {
  if (HoldsNul(path)) return false;
  const UniqueFd fd(
      open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status;
  if (!fd.valid() || fstat(fd.get(), &status) != 0 ||
      !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) > limit) {
    return false;
  }
  // One byte more than the file holds, so that a file that grew is seen to.
  contents.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == contents.size()) {
      // It grew: read on, up to one byte past the limit.
      if (contents.size() > limit) return false;
      contents.resize(std::min(contents.size() * 2, limit + 1));
    }
    const ssize_t count =
        read(fd.get(), contents.data() + used, contents.size() - used);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) break;
    used += static_cast<std::size_t>(count);
  }
  contents.resize(used);
  if (opened != nullptr) *opened = status;
  return true;
}

}  // namespace appwarden::platform
