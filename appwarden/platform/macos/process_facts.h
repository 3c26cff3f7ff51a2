// Facts about one process from the kernel, through libproc: the moment it
// started, which tells it apart from a later process that reuses its id, and so
// whether the process that was seen is still running.
#ifndef APPWARDEN_PLATFORM_MACOS_PROCESS_FACTS_H_
#define APPWARDEN_PLATFORM_MACOS_PROCESS_FACTS_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace appwarden::platform::macos_layer {

// When a process started, as the kernel keeps it (microseconds since 1970).
struct ProcessStart {
  std::uint64_t seconds = 0;
  std::uint64_t microseconds = 0;
  bool operator==(const ProcessStart&) const = default;
};

// The start of the process `pid`. Nothing otherwise, with errno telling why:
// ESRCH when there is no such process or it has exited and only waits to be
// reaped; EPERM when the kernel refuses to describe it (another user's
// process, or a caller in a sandbox), which says nothing of whether it runs.
std::optional<ProcessStart> StartOfProcess(pid_t pid);

// `start` in seconds since 1970, with the microseconds as the fraction.
double SecondsSince1970(const ProcessStart& start);

}  // namespace appwarden::platform::macos_layer

#endif  // APPWARDEN_PLATFORM_MACOS_PROCESS_FACTS_H_
