// Running applications on Linux: processes of the caller's user whose
// executable lies in a bundle's Contents/MacOS folder. Each object holds a
// pidfd opened before anything else was read about its process, so whatever it
// reports or does concerns that very process.
#ifndef APPWARDEN_PLATFORM_LINUX_RUNNING_APPLICATION_H_
#define APPWARDEN_PLATFORM_LINUX_RUNNING_APPLICATION_H_

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/unique_fd.h"
#include "workspace_events.h"

namespace appwarden::platform::linux_layer {

// The running application with process id `pid`, or nothing when there is no
// such process, `pid` names a thread rather than a process, the process belongs
// to another user, or its executable does not lie in a bundle.
std::unique_ptr<RunningApplication> ApplicationWithProcessIdentifier(
    pid_t pid, const std::shared_ptr<WorkspaceEvents>& events);

// Every running application of the caller's user, in ascending pid order. For
// processes that are not applications only the owner and the executable link
// are read.
std::vector<std::unique_ptr<RunningApplication>> AllRunningApplications(
    const std::shared_ptr<WorkspaceEvents>& events);

// The application of a process this program has just started from
// `bundle_path`, held through `pid_fd`. It exists even when the process has
// already exited again.
std::unique_ptr<RunningApplication> LaunchedApplication(
    pid_t pid, UniqueFd pid_fd, std::string bundle_path,
    const std::shared_ptr<WorkspaceEvents>& events);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_RUNNING_APPLICATION_H_
