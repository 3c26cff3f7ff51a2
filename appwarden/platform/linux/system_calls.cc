// System-call wrappers of the Linux layer: pidfds, small /proc reads and links.
#include "system_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace appwarden::platform::linux_layer {

UniqueFd OpenPidFd(pid_t pid) {
  if (pid <= 0) return UniqueFd();
  // glibc 2.36 declares pidfd_open in <sys/pidfd.h> without an extern "C"
  // guard; the system call itself is all that is needed. Pidfds are
  // close-on-exec by default.
  return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

bool SendSignalThroughPidFd(int pid_fd, int signal) {
  return syscall(SYS_pidfd_send_signal, pid_fd, signal, nullptr, 0) == 0;
}

bool PidFdProcessExited(int pid_fd, int wait_ms) {
  // A process that cannot be watched (no pidfd could be had) counts as gone:
  // nothing done through it could reach it anyway.
  if (pid_fd < 0) return true;
  pollfd entry = {pid_fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, wait_ms);
  } while (ready < 0 && errno == EINTR);
  // A pidfd becomes readable when its process exits; an error counts as gone
  // too.
  return ready != 0;
}

std::optional<std::string> ReadSmallFile(int directory_fd,
                                         const std::string& path,
                                         std::size_t limit) {
  UniqueFd fd(
      openat(directory_fd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  std::string contents;
  char buffer[4096];
  while (contents.size() < limit) {
    const ssize_t count = read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  if (contents.size() > limit) contents.resize(limit);
  return contents;
}

std::optional<std::string_view> ReadLink(int directory_fd,
                                         const std::string& path,
                                         LinkBuffer& buffer) {
  const ssize_t length =
      readlinkat(directory_fd, path.c_str(), buffer.data(), buffer.size());
  if (length < 0 || static_cast<std::size_t>(length) >= buffer.size())
    return std::nullopt;
  return std::string_view(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace appwarden::platform::linux_layer
