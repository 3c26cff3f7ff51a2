// Thin wrappers of the system calls and file reads that the Linux layer makes.
// Each returns a value or nothing and leaves errno as the call set it.
#ifndef APPWARDEN_PLATFORM_LINUX_SYSTEM_CALLS_H_
#define APPWARDEN_PLATFORM_LINUX_SYSTEM_CALLS_H_

#include <limits.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace appwarden::platform::linux_layer {

// A pidfd for the process `pid`, or an invalid descriptor (no such process, or
// a thread that does not lead its process).
UniqueFd OpenPidFd(pid_t pid);

// Sends `signal` to the very process of `pid_fd`: true when it was delivered.
bool SendSignalThroughPidFd(int pid_fd, int signal);

// True once the process of `pid_fd` has exited (it may still be a zombie),
// waiting up to `wait_ms` milliseconds for that.
bool PidFdProcessExited(int pid_fd, int wait_ms = 0);

// The whole contents of the file at `path`, relative to `directory_fd` unless
// absolute, read up to `limit` bytes; nothing when it cannot be opened or read.
// Meant for /proc files, which are read in one pass.
std::optional<std::string> ReadSmallFile(int directory_fd,
                                         const std::string& path,
                                         std::size_t limit);

// Room for the target of any link, and one byte more to tell a longer one.
using LinkBuffer = std::array<char, PATH_MAX + 1>;

// The target of the symbolic link `path` (relative to `directory_fd` unless
// absolute), read into `buffer`, or nothing. The caller's buffer, as the
// listing of processes reads one link a process and most are too long for a
// string's own storage.
std::optional<std::string_view> ReadLink(int directory_fd,
                                         const std::string& path,
                                         LinkBuffer& buffer);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_SYSTEM_CALLS_H_
