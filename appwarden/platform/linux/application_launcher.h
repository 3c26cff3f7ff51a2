// Opening an application on Linux, as NSWorkspace's open request does: the
// application that already runs from the bundle, or its main executable
// started as a new process (a session of its own, standard streams on
// /dev/null, working directory "/", the caller's environment), reported later
// from another thread.
#ifndef APPWARDEN_PLATFORM_LINUX_APPLICATION_LAUNCHER_H_
#define APPWARDEN_PLATFORM_LINUX_APPLICATION_LAUNCHER_H_

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "workspace_events.h"

namespace appwarden::platform::linux_layer {

struct LaunchResult {
  pid_t pid = -1;  // the new process, when error is 0
  int error = 0;   // 0, or the errno of the failed spawn
};

// Spawns `executable` with argv[0] set to its path and `added_environment`
// added to the caller's environment. The call returns once the program was
// executed or failed to be.
LaunchResult LaunchExecutable(
    const std::string& executable,
    const std::map<std::string, std::string>& added_environment);

// Asks for the bundle at `bundle_path` to be opened and returns at once. On a
// thread of its own: unless `configuration` asks for a new instance, an
// application of the user already running from that bundle (canonical paths
// equal) is the outcome; otherwise the bundle's main executable is started.
// `completion` gets the running application or an error number (no
// executable, spawn failure), then `events` is notified. Without a thread to
// be had, the failure is reported at once, the same way.
void RequestOpen(const std::shared_ptr<WorkspaceEvents>& events,
                 const std::string& bundle_path,
                 const OpenConfiguration& configuration,
                 OpenCompletionHandler completion);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_APPLICATION_LAUNCHER_H_
